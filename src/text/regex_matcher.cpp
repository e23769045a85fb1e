// The matcher over PCRE2: compiled to machine code where the library can,
// interpreted where it can't.
#include "text/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

namespace vesk::text {

struct compiled_pattern {
    pcre2_code* code = nullptr;
    // Holds the one match the search asks for, and for the interpreter the
    // backtracking frames it keeps for the next line.
    pcre2_match_data* match_data = nullptr;
    // Only when compiled to machine code: a stack for it that may grow past
    // the library's default 32 KiB, so that an expression which backtracks
    // deeply still matches rather than failing for want of stack.
    pcre2_jit_stack* jit_stack = nullptr;
    pcre2_match_context* match_context = nullptr;
    // Whether the machine code may be run directly, past pcre2_match: not
    // when the expression opens with settings such as (*NOTEMPTY), which
    // only pcre2_match reads out of the pattern and applies.
    bool direct_machine_code = false;
    // The first try of a watched match, under a low limit. Only where
    // matches are interpreted: the same expression with a callout before
    // each of its items, for the second try, and its context.
    pcre2_match_context* bounded_context = nullptr;
    pcre2_code* watched_code = nullptr;
    pcre2_match_context* watched_context = nullptr;
};

namespace {

constexpr PCRE2_SIZE jit_stack_start_bytes = 32 * 1024;
constexpr PCRE2_SIZE jit_stack_max_bytes = 1024 * 1024;

// Compiles to machine code where the library can, with its own stack.
// Without both, pcre2_match serves: it interprets, or runs the machine code
// on the library's default stack.
void prepare_machine_code(compiled_pattern& p)
{
    // A pattern that opts out with (*NO_JIT) "compiles" to no code at all.
    std::size_t jit_bytes = 0;
    if (pcre2_jit_compile(p.code, PCRE2_JIT_COMPLETE) != 0
        || pcre2_pattern_info(p.code, PCRE2_INFO_JITSIZE, &jit_bytes) != 0 || jit_bytes == 0) {
        return;
    }
    p.jit_stack = pcre2_jit_stack_create(jit_stack_start_bytes, jit_stack_max_bytes, nullptr);
    p.match_context = pcre2_match_context_create(nullptr);
    if (!p.jit_stack || !p.match_context) {
        pcre2_jit_stack_free(p.jit_stack);
        pcre2_match_context_free(p.match_context);
        p.jit_stack = nullptr;
        p.match_context = nullptr;
        return;
    }
    pcre2_jit_stack_assign(p.match_context, nullptr, p.jit_stack);
}

// The steps (backtracking points, counted as the library counts them for
// its limit) that a match may take before it counts as costly: some
// hundreds of microseconds with machine code, a millisecond and a half
// interpreted; far more than any line takes but one that backtracks
// without end.
constexpr std::uint32_t unwatched_steps = 100000;
// Callouts between two looks at the watch: some tens of microseconds.
constexpr std::uint32_t callouts_between_looks = 1024;

// Readies the first, bounded, try of a watched match, and where matches
// are interpreted the watched second one. Without them every watched match
// is a plain one.
void prepare_watch(compiled_pattern& p, const char* text)
{
    p.bounded_context = pcre2_match_context_create(nullptr);
    if (!p.bounded_context) {
        return;
    }
    (void)pcre2_set_match_limit(p.bounded_context, unwatched_steps);
    if (p.match_context) {
        pcre2_jit_stack_assign(p.bounded_context, nullptr, p.jit_stack);
        return;
    }
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    p.watched_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED,
                                   PCRE2_NEVER_UTF | PCRE2_AUTO_CALLOUT, &error_code, &error_offset, nullptr);
    p.watched_context = pcre2_match_context_create(nullptr);
    if (!p.watched_code || !p.watched_context) {
        pcre2_code_free(p.watched_code);
        pcre2_match_context_free(p.watched_context);
        p.watched_code = nullptr;
        p.watched_context = nullptr;
    }
}

struct watch_state {
    match_watch& watch;
    std::uint32_t callouts = 0;
};

int on_callout(pcre2_callout_block*, void* data)
{
    auto& state = *static_cast<watch_state*>(data);
    if (++state.callouts % callouts_between_looks != 0) {
        return 0;
    }
    return state.watch.give_up() ? PCRE2_ERROR_CALLOUT : 0;
}

// Matches line with the limits and the machine code stack of context; what
// pcre2_match returns. pcre2_match runs the machine code too where there is
// some.
int run_match(const compiled_pattern& p, std::string_view line, pcre2_match_context* context)
{
    const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    return p.direct_machine_code ? pcre2_jit_match(p.code, subject, line.size(), 0, 0, p.match_data, context)
                                 : pcre2_match(p.code, subject, line.size(), 0, 0, p.match_data, context);
}

}  // namespace

compiled_pattern* compile_pattern(const char* text, int)
{
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    // Lines are bytes, whatever they hold: an expression that asks for UTF
    // mode with (*UTF) is illegal, as matching invalid UTF-8 in that mode
    // (which the machine code does not check for) is undefined.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED,
                                     PCRE2_NEVER_UTF, &error_code, &error_offset, nullptr);
    if (!code) {
        return nullptr;
    }
    auto* p = new (std::nothrow) compiled_pattern;
    pcre2_match_data* match_data = pcre2_match_data_create(1, nullptr);
    if (!p || !match_data) {
        delete p;
        pcre2_match_data_free(match_data);
        pcre2_code_free(code);
        return nullptr;
    }
    p->code = code;
    p->match_data = match_data;
    prepare_machine_code(*p);
    prepare_watch(*p, text);
    // Start-of-pattern settings can stand only at the very start.
    p->direct_machine_code = p->match_context && std::string_view(text).substr(0, 2) != "(*";
    return p;
}

bool match_pattern(std::string_view line, compiled_pattern* compiled, int)
{
    return run_match(*compiled, line, compiled->match_context) >= 0;
}

match_verdict match_pattern_watched(std::string_view line, compiled_pattern* compiled, match_watch& watch)
{
    if (!compiled->bounded_context) {
        return {match_pattern(line, compiled, 0) ? match_result::match : match_result::none, false};
    }
    const int first = run_match(*compiled, line, compiled->bounded_context);
    if (first != PCRE2_ERROR_MATCHLIMIT) {
        return {first >= 0 ? match_result::match : match_result::none, false};
    }
    // Costly: tried again from the start under the usual limit (which the
    // callouts don't count against), watched where that is interpreted.
    if (!compiled->watched_code) {
        return {match_pattern(line, compiled, 0) ? match_result::match : match_result::none, true};
    }
    watch_state state{watch};
    (void)pcre2_set_callout(compiled->watched_context, on_callout, &state);
    const int again = pcre2_match(compiled->watched_code, reinterpret_cast<PCRE2_SPTR>(line.data()),
                                  line.size(), 0, 0, compiled->match_data, compiled->watched_context);
    if (again == PCRE2_ERROR_CALLOUT) {
        return {match_result::given_up, true};
    }
    return {again >= 0 ? match_result::match : match_result::none, true};
}

std::optional<required_text> required_text_of_pattern(const char* text, compiled_pattern* compiled)
{
    // Options that leave the syntax as the text is read (inline "(*...)"
    // settings show here too, and "^" in front as anchored).
    constexpr std::uint32_t same_syntax =
        PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_FIRSTLINE | PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP
        | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_DOTALL
        | PCRE2_DOLLAR_ENDONLY | PCRE2_MULTILINE | PCRE2_UNGREEDY | PCRE2_NO_AUTO_CAPTURE
        | PCRE2_NO_AUTO_POSSESS | PCRE2_NO_DOTSTAR_ANCHOR | PCRE2_NO_START_OPTIMIZE;
    std::uint32_t options = 0, extra_options = 0;
    if (pcre2_pattern_info(compiled->code, PCRE2_INFO_ALLOPTIONS, &options) != 0
        || pcre2_pattern_info(compiled->code, PCRE2_INFO_EXTRAOPTIONS, &extra_options) != 0
        || (options & ~same_syntax) != 0 || extra_options != 0) {
        return std::nullopt;
    }
    return required_text_of(text, {.caseless = (options & PCRE2_CASELESS) != 0,
                                   .unicode = (options & (PCRE2_UTF | PCRE2_UCP)) != 0});
}

void free_pattern(compiled_pattern* compiled)
{
    if (!compiled) {
        return;
    }
    pcre2_match_context_free(compiled->watched_context);
    pcre2_match_context_free(compiled->bounded_context);
    pcre2_code_free(compiled->watched_code);
    pcre2_match_context_free(compiled->match_context);
    pcre2_jit_stack_free(compiled->jit_stack);
    pcre2_match_data_free(compiled->match_data);
    pcre2_code_free(compiled->code);
    delete compiled;
}

}  // namespace vesk::text

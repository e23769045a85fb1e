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
    // Start-of-pattern settings can stand only at the very start.
    p->direct_machine_code = p->match_context && std::string_view(text).substr(0, 2) != "(*";
    return p;
}

bool match_pattern(std::string_view line, compiled_pattern* compiled, int)
{
    const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    // pcre2_match runs the machine code too where there is some, on the
    // stack the context names.
    const int rc = compiled->direct_machine_code
                       ? pcre2_jit_match(compiled->code, subject, line.size(), 0, 0, compiled->match_data,
                                         compiled->match_context)
                       : pcre2_match(compiled->code, subject, line.size(), 0, 0, compiled->match_data,
                                     compiled->match_context);
    return rc >= 0;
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
    pcre2_match_context_free(compiled->match_context);
    pcre2_jit_stack_free(compiled->jit_stack);
    pcre2_match_data_free(compiled->match_data);
    pcre2_code_free(compiled->code);
    delete compiled;
}

}  // namespace vesk::text

// The matcher over PCRE2: compiled to machine code where the library can,
// interpreted where it can't.
#include "platform/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <new>

namespace vesk::platform {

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
    return p;
}

bool match_pattern(std::string_view line, compiled_pattern* compiled, int)
{
    const auto subject = reinterpret_cast<PCRE2_SPTR>(line.data());
    const int rc = compiled->match_context
        ? pcre2_jit_match(compiled->code, subject, line.size(), 0, 0, compiled->match_data,
                          compiled->match_context)
        : pcre2_match(compiled->code, subject, line.size(), 0, 0, compiled->match_data, nullptr);
    return rc >= 0;
}

std::optional<plain_text> plain_text_of(const char* expression)
{
    plain_text plain{};
    std::string_view rest(expression);
    if (rest.substr(0, 4) == "(?i)") {
        plain.caseless = true;
        rest.remove_prefix(4);
    }
    const auto is_alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // Never special outside a character class, without the extended option.
    constexpr std::string_view plain_punctuation = " -_=:,;'\"/<>@#%&!~`";
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '\\') {
            // An escaped letter or digit is a class or an assertion; escaped
            // punctuation stands for itself.
            if (++i == rest.size()) {
                return std::nullopt;
            }
            c = rest[i];
            if (is_alnum(c) || c < 0x21 || c > 0x7E) {
                return std::nullopt;
            }
        } else if (!is_alnum(c) && plain_punctuation.find(c) == std::string_view::npos) {
            return std::nullopt;
        }
        if (plain.size == sizeof plain.bytes) {
            return std::nullopt;
        }
        plain.bytes[plain.size++] = c;
    }
    if (plain.size == 0) {
        return std::nullopt;
    }
    return plain;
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

}  // namespace vesk::platform

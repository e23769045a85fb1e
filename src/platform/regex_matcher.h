// The regular-expression matcher the search uses: Perl-compatible
// expressions, matched byte by byte against one line at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk::platform {

// An expression ready to match, with everything a match needs made once so
// that matching a line allocates nothing.
struct compiled_pattern;

// Compiles the NUL-terminated expression text; nullptr when it is not a
// legal expression (or memory ran out). An expression that would match
// UTF-8 characters rather than bytes, (*UTF), is not legal. flags is ignored; callers pass 0.
// Every pattern returned must be given to free_pattern once.
[[nodiscard]] compiled_pattern* compile_pattern(const char* text, int flags);

// Whether line contains a match. The line is searched as given, NUL bytes
// and a final newline included; "$" matches before a final newline and at
// the end. A match that fails for a limit of the matcher (a runaway
// backtrack) counts as none. flags is ignored; callers pass 0.
[[nodiscard]] bool match_pattern(std::string_view line, compiled_pattern* compiled, int flags);

// An expression that is nothing but text: a line matches it exactly when
// the line holds that text (ASCII letters of either case when caseless).
struct plain_text {
    char bytes[128];
    std::size_t size;
    bool caseless;
    std::string_view text() const { return {bytes, size}; }
};

// The text of an expression made only of letters, digits, blanks, the
// punctuation that has no meaning in an expression and escaped punctuation,
// with an optional "(?i)" in front; none for any other expression.
[[nodiscard]] std::optional<plain_text> plain_text_of(const char* expression);

// Releases a pattern from compile_pattern; nullptr is ignored.
void free_pattern(compiled_pattern* compiled);

}  // namespace vesk::platform

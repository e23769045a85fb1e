// The regular-expression matcher the search uses: Perl-compatible
// expressions, matched byte by byte against one line at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/required_text.h"

namespace vesk::text {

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

// The text every line that the compiled expression matches holds, read out
// of its text (see required_text_of); none when the options it was compiled
// with read that text otherwise than as the usual syntax, or fold letters
// as Unicode does.
[[nodiscard]] std::optional<required_text> required_text_of_pattern(const char* text,
                                                                    compiled_pattern* compiled);

// Releases a pattern from compile_pattern; nullptr is ignored.
void free_pattern(compiled_pattern* compiled);

}  // namespace vesk::text

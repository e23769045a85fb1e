// The regular-expression matcher the search uses: Perl-compatible
// expressions, matched byte by byte against one line at a time.
#pragma once

#include <string_view>

namespace vesk::platform {

// An expression ready to match, with everything a match needs made once so
// that matching a line allocates nothing.
struct compiled_pattern;

// Compiles the NUL-terminated expression text; nullptr when it is not a
// legal expression (or memory ran out). flags is ignored; callers pass 0.
// Every pattern returned must be given to free_pattern once.
[[nodiscard]] compiled_pattern* compile_pattern(const char* text, int flags);

// Whether line contains a match. The line is searched as given, NUL bytes
// and a final newline included; "$" matches before a final newline and at
// the end. A match that fails for a limit of the matcher (a runaway
// backtrack) counts as none. flags is ignored; callers pass 0.
[[nodiscard]] bool match_pattern(std::string_view line, compiled_pattern* compiled, int flags);

// Releases a pattern from compile_pattern; nullptr is ignored.
void free_pattern(compiled_pattern* compiled);

}  // namespace vesk::platform

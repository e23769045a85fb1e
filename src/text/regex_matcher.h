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
// UTF-8 characters rather than bytes, (*UTF), is not legal. Every pattern
// returned must be given to free_pattern once.
// flags is ignored, callers pass 0: it stays, as the matcher's interface
// has always had it, for options no caller has yet.
[[nodiscard]] compiled_pattern* compile_pattern(const char* text, int flags);

// Whether line contains a match. The line is searched as given, NUL bytes
// and a final newline included; "$" matches before a final newline and at
// the end. A match that fails for a limit of the matcher (a runaway
// backtrack) counts as none. flags is ignored, as compile_pattern's is.
[[nodiscard]] bool match_pattern(std::string_view line, compiled_pattern* compiled, int flags);

// What a match that runs long asks now and then.
class match_watch {
public:
    // Whether to give the line up, undecided (a key was hit, and the search
    // stops at this line anyway).
    virtual bool give_up() = 0;

protected:
    ~match_watch() = default;
};
enum class match_result { none, match, given_up };
struct match_verdict {
    match_result found;
    // The match took more than a few hundred microseconds, as one that
    // backtracks far does: whoever waits for the keyboard should look now.
    bool costly;
};

// match_pattern, with a bound on the work done unseen: a match is tried
// first under a low limit, and one that reaches it is costly and run again
// under the usual limit. Where matches are interpreted (an expression that
// opts out of machine code with (*NO_JIT), or that the library can't
// compile to it) that second run is watched: watch is asked every thousand
// steps or so, and the match ends, undecided, when it says so. Machine code
// is not watched: it takes a line to the usual limit in tens of
// milliseconds. A match not given up decides as match_pattern does.
[[nodiscard]] match_verdict match_pattern_watched(std::string_view line, compiled_pattern* compiled,
                                                  match_watch& watch);

// The text every line that the compiled expression matches holds, read out
// of its text (see required_text_of); none when the options it was compiled
// with read that text otherwise than as the usual syntax, or fold letters
// as Unicode does.
[[nodiscard]] std::optional<required_text> required_text_of_pattern(const char* text,
                                                                    compiled_pattern* compiled);

// Releases a pattern from compile_pattern; nullptr is ignored.
void free_pattern(compiled_pattern* compiled);

}  // namespace vesk::text

// The command "/": searching forward for a line that matches a regular
// expression.
#pragma once

#include "paging/viewer_state.h"
#include "text/regex_matcher.h"

namespace vesk {

// Asks for an expression after a "/" prompt (a blank entry takes the
// previous one, kept in last_pattern) and reads on silently from the line
// after the last one read until a line matches, a key is hit, or the input
// ends, showing the percentage as it goes. Then the page shown begins with
// the line read last. An illegal expression is reported on standard output
// and nothing is read. Either way the expression becomes last_pattern.
void search_forward(viewer_state& s);

// The read of search_forward: reads on silently until a line matches the
// compiled expression, a key is hit or the input ends. text, when given, is
// what every matching line holds: only lines that may hold it are matched.
// Leaves the line read last as the newest recorded. True when a key stopped
// it, or a read that a key or an error cut short.
bool read_to_match(viewer_state& s, text::compiled_pattern* compiled, const text::required_text* text);

}  // namespace vesk

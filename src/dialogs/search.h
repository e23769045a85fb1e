// The command "/": searching forward for a line that matches a regular
// expression.
#pragma once

#include "paging/viewer_state.h"

namespace vesk {

// Asks for an expression after a "/" prompt (a blank entry takes the
// previous one, kept in last_pattern) and reads on silently from the line
// after the last one read until a line matches, a key is hit, or the input
// ends, showing the percentage as it goes. Then the page shown begins with
// the line read last. An illegal expression is reported on standard output
// and nothing is read. Either way the expression becomes last_pattern.
void search_forward(viewer_state& s);

}  // namespace vesk

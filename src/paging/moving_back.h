// Going back by pages over the recorded line starts, rewinding, and the
// report of the top and bottom byte offsets: the commands b, r and o.
#pragma once

#include "paging/line_reader.h"
#include "paging/viewer_state.h"

namespace vesk {

// Lines popped per page going back: a page shown plus the line before it.
constexpr int back_step_lines = page_lines + 1;

// Shows, under a double rule, the page that begins with the recorded line
// 23 × pages + 23 places back (the newest is the first); from byte 0 when
// fewer are recorded. pages is 0 or above. line_number goes down by the
// lines popped and never below 0 before the page is read. When the input
// can't go back there (see seek_back), false, and nothing is shown, popped
// or counted.
bool go_back(viewer_state& s, int pages);

// Shows the first page again from byte 0, whatever the starting offset, with
// the record emptied and line_number back at 0; or, when the input can't go
// back there, leaves all as it was.
void rewind_file(viewer_state& s);

// Prints "Top line = %ld, Bottom line = %ld": the byte offsets of the 23rd
// newest recorded line (the oldest when fewer, 0 when none) and the newest.
void report_offsets(viewer_state& s);

}  // namespace vesk

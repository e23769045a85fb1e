// Moving forward without the pause after each page: skipping a line unseen,
// running to the end, and scrolling until a key is hit (s, e and ESC).
#pragma once

#include "paging/viewer_state.h"

namespace vesk {

// Erases the status line, reads one line silently (counted and recorded)
// and leaves its percentage on the status line, the cursor at its start.
void skip_line(viewer_state& s);

// Erases the status line and reads silently to the end of the input, with
// the percentage on the status line, until a key is hit (and discarded).
// Every line read is counted and recorded, so going back works from where
// the run stopped.
void run_to_end(viewer_state& s);

// Prints line after line until the end of the input or a key is hit (the
// key is discarded).
void scroll_until_key(viewer_state& s);

}  // namespace vesk

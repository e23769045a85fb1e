// The status prompt, the repeat count and the command table's repeat loop.
#pragma once

#include "paging/viewer_state.h"

namespace vesk {

// Shows the status line, reads an optional count and a command key, and
// erases the line again. Leaves repeat_count at 1 or above (at most 32767).
// Ctrl-C as the command ends the process with status 1; so does an end
// asked for before (see end_if_asked).
char read_command(viewer_state& s);

// Carries out the command key with repeat_count as its row's count_rule
// says: repeated that many times, handed to it, or dropped. at_end is true
// at the prompt after the end-of-file banner. Returns whether the file is
// finished. An end asked for during a command ends the process after it,
// before any more repeats.
bool dispatch_command(viewer_state& s, char key, bool at_end);

// Ends the process as asked, when the keyboard has an end asked for: a key
// or an event that came deep in a wait or a read (see
// keyboard::request_end).
void end_if_asked(const console& con);

}  // namespace vesk

// Running another program and coming back to the page.
#pragma once

#include "paging/viewer_state.h"
#include "platform/program_start.h"

namespace vesk {

// Starts name with the argument text args and waits; false when it can't be
// started, a failure when the terminal can't be taken back. The platform's
// start_program, or a stand-in in tests.
using program_starter = text::result<bool> (*)(const platform::program_seams& seams, const char* name,
                                               const char* args, int stdin_fd);

// Asks for a program name and its argument text (a blank entry takes the
// last ones again), runs it, and waits for a key. A failure, told, when the
// pager's raw mode can't be set again afterwards: nothing more is done.
// The name is the dialog's own of old; the program is run without a shell.
text::status shell_escape(viewer_state& s, program_starter start);

// The command: closes the file (a named input that can't seek stays open),
// runs the dialog, reopens the file and redraws the page from 23 lines
// above the last line shown. Returns done:
// true when the file can't be opened again; a failure when the pager can't
// go on (shell_escape's), which the caller ends the pager for. While
// programs are turned off it only rings the bell and says so; the view
// stays as it was.
text::result<bool> run_program(viewer_state& s, bool at_end, program_starter start);

}  // namespace vesk

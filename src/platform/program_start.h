// Starting another program and waiting for it, with the terminal handed over.
//
// The program gets the pager's environment with CMDLINE set to the empty
// string, no descriptors beyond 0, 1 and 2, default signal dispositions and
// an empty signal mask. While it runs the terminal is in the mode the pager
// found it in; afterwards the pager's mode is set again, and descriptors 0
// to 2 are made blocking again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/output.h"
#include "platform/terminal.h"

namespace vesk::platform {

// Splits a command tail into words the way a DOS program's start-up does:
// at blanks and tabs, with double quotes grouping words and being removed.
// No globbing, no variables, no escapes.
std::vector<std::string> split_command_tail(std::string_view tail);

// What a program run is handed by the pager.
struct program_seams {
    console_output* out = nullptr;  // flushed before the program starts
    terminal* term = nullptr;  // handed over and taken back; may be nullptr
};

// Runs the program name (found along PATH unless it holds a '/') with the
// words of args and stdin_fd as its standard input, and waits for it to
// end. Returns whether it could be started (its status is not read); the
// failure when the pager's raw mode can't be set again afterwards, the
// terminal then left as the program left it.
text::result<bool> start_program(const program_seams& seams, const char* name, const char* args,
                                 int stdin_fd);

}  // namespace vesk::platform

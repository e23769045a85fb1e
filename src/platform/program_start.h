// Starting another program and waiting for it, with the terminal handed over.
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

// Runs the program name, found along PATH unless it contains a '/', with
// argument zero the name and then the words of args, and waits for it to
// end. It gets the pager's environment with CMDLINE set to the empty string,
// stdin_fd as its standard input, no other descriptors beyond 0, 1 and 2,
// default signal dispositions and an empty signal mask. The terminal is put
// back in the mode the pager found it in while the program runs, and the
// pager's mode is set again afterwards, and descriptors 0 to 2 are made
// blocking again. Returns -1 when the program can't be
// started, 0 otherwise: its exit status is not looked at.
int start_program(const program_seams& seams, const char* name, const char* args, int stdin_fd);

}  // namespace vesk::platform

// The command line: vesk [+<num>] [file...]
#pragma once

#include <cstdint>

#include "console/console.h"

namespace vesk {

// The number after a '+': blanks and tabs skipped, one optional sign, then
// decimal digits up to the first other character. No digits give 0; the value
// wraps modulo 2^64 rather than failing.
std::int64_t parse_start_offset(const char* text);

// Writes the usage text and the command box to standard error and ends the
// process with status 1.
[[noreturn]] void show_usage(console& con);

// What the command line asks for: the starting offset, and where the file
// names begin in argv (argc when there are none: the standard input).
struct command_line {
    std::int64_t start_offset = 0;
    int first_file = 1;
};

// Reads the command line. A first argument that begins with '-' shows the
// usage text, and so does naming no file when the standard input is a
// terminal, which can't be both the text and the keyboard. A first argument
// that begins with '+' is the starting offset, told on standard output.
command_line read_command_line(console& con, int argc, char** argv);

}  // namespace vesk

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

}  // namespace vesk

// The ways the process ends, each with the terminal put back as it was
// found: an ordinary end, and an end because standard output is gone.
#pragma once

namespace vesk::platform {

// Flushes standard output, restores the terminal's mode, and exits.
[[noreturn]] void end_process(int status);

// Standard output can't be written (its reader went away): restores the
// terminal's mode and exits with status 1, flushing nothing.
[[noreturn]] void output_lost();

}  // namespace vesk::platform

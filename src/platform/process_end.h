// The ways the process ends, each with the terminal put back as it was
// found: an ordinary end, and an end because standard output is gone.
#pragma once

namespace vesk::platform {

// What an end does before the process exits, each set by the part that
// holds it: writing out what is held for the standard output, and putting
// the terminal's mode back. Either may be left unset.
void at_end_flush_with(void (*flush_out)());
void at_end_restore_with(void (*restore_mode)());

// Flushes standard output, restores the terminal's mode, and exits.
[[noreturn]] void end_process(int status);

// Standard output can't be written (its reader went away): restores the
// terminal's mode and exits with status 1, flushing nothing.
[[noreturn]] void output_lost();

}  // namespace vesk::platform

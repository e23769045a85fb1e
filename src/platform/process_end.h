// The ways the process ends, each with the terminal put back as it was
// found: an ordinary end, and an end because standard output is gone.
#pragma once

#include "platform/end_request.h"
#include "text/result.h"

namespace vesk::platform {

// What an end does before the process exits, each set by the part that
// holds it: writing out what is held for the standard output, and putting
// the terminal's mode back. Either may be left unset.
// The flush says whether standard output is still there: when it is gone the
// end is output_lost()'s.
void at_end_flush_with(bool (*flush_out)());
void at_end_restore_with(text::status (*restore_mode)());

// A file that must not outlive the process (a copy of the input whose name
// could not be removed when it was made): it is removed at every way out,
// signals that end the process included, and an end that can't remove it
// says so, naming it. At most a few at a time; the path is copied.
void remove_at_end(const char* path);
// Removes such a file now, and forgets it when that works; otherwise it is
// still removed at the end.
void remove_left_file(const char* path);
// Removes each such file, as a signal handler may.
void remove_files_left();

// Flushes standard output, restores the terminal's mode, removes the files
// left, and exits. A mode that can't be put back, or a file that can't be
// removed, is told on standard error, and an end that would have had status
// 0 then has status 1.
[[noreturn]] void end_process(int status);

// How a failed read is told, by an input's messages and by the end below:
// what can't be read (%s, its name), and why (%s, the reason).
inline constexpr char read_failed_message[] = "vesk: can't read %s: %s\n";

// Ends as end_process does, after saying on standard error, on a line of
// its own, that what can't be read, and why.
[[noreturn]] void end_process_telling(int status, text::failure why, const char* what);

// Standard output can't be written (its reader went away): restores the
// terminal's mode, removes the files left and exits with status 1, flushing
// nothing.
[[noreturn]] void output_lost();

// Ends as r asks: by output_lost(), end_process_telling() or end_process().
[[noreturn]] void end_as_requested(const end_request& r);

}  // namespace vesk::platform

// Opening the input to page: a named file, or the standard input.
//
// Input that can't seek (a pipe, a FIFO, a character device, a file under
// /proc that refuses pread) is copied as it is read into an unlinked
// temporary file (or one whose name is removed at every way out, where it
// can't be unlinked at once), in $TMPDIR when that names a directory and in
// /tmp otherwise, and reads and seeks are served from the copy, so going back works on it as on a file. When no copy can be made the
// input is read forward only and a seek back is refused. The copy stops
// growing before its file system has less than 5% free, at the file size
// limit, or when a write fails; the bytes it holds can still be gone back to.
#pragma once

#include <memory>
#include <string>

#include "platform/glyphs.h"
#include "platform/input_waiter.h"
#include "platform/output.h"
#include "platform/spool_bound.h"
#include "text/result.h"
#include "text/text_stream.h"

namespace vesk::platform {

// How every message names the standard input.
inline constexpr const char standard_input_name[] = "(standard input)";

// What an input is handed by whoever opens it.
struct input_seams {
    // What a read waits with when the input has nothing yet, the keyboard
    // heard meanwhile; nullptr: the read just blocks.
    input_waiter* waiter = nullptr;
    // Flushed before such a wait, so that what was shown is on the screen;
    // the input's messages go to its standard error. nullptr: nothing is
    // flushed, and the messages are dropped.
    console_output* out = nullptr;
    // What the messages' names are shown in (see shown_name).
    charset cs = charset::ascii;
};

// How a message names an input: its name shown as shown_name shows it, or
// for the standard input (nullptr) standard_input_name.
std::string input_name(const char* name, charset cs);

// Opens a named file read-only; the failure when it can't be opened or is a
// directory (EISDIR). Its length is the size of a regular file, -1 for
// anything else.
[[nodiscard]] text::result<std::unique_ptr<text::text_stream>> open_named(const char* name,
                                                                          const input_seams& seams);

// The standard input as a stream, spooled when it can't seek; a failure when
// it is a directory (EISDIR) or open for writing only (EBADF).
[[nodiscard]] text::result<std::unique_ptr<text::text_stream>> open_standard_input(const input_seams& seams);

struct spool_options {
    // Where the copy is made (and then nowhere else); as above when nullptr.
    const char* temp_dir = nullptr;
    // What the spool's bound asks of the system; the spool file's own when
    // nullptr. Not owned.
    spool_space* space = nullptr;
    // What it waits with and writes its messages to.
    input_seams seams;
    // The input's name in those messages; nullptr for the standard input.
    const char* name = nullptr;
};

// Spools a source that can't seek (fd is read, never closed by the source
// unless owns_fd). Its messages, each written once: no copy that can be
// made (where, and why), at once; a read that fails ("vesk: can't read
// NAME: " and the reason); the spool that stops growing (how many of the
// first bytes can be read again); a move back into those bytes after
// reading past them (paging on stops where they end); and a read, after
// going back, of what follows them (later ones sound the bell). Exposed
// for tests.
[[nodiscard]] std::unique_ptr<text::byte_source> make_spool_source(int fd, bool owns_fd,
                                                                   const spool_options& options);
[[nodiscard]] std::unique_ptr<text::byte_source> make_spool_source(int fd, bool owns_fd,
                                                                   const char* temp_dir = nullptr);

}  // namespace vesk::platform

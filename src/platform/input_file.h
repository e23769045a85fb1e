// Opening the input to page: a named file, or the standard input.
//
// Input that can't seek (a pipe, a FIFO, a character device) is copied as it
// is read into an unlinked temporary file, in $TMPDIR when that names a
// directory and in /tmp otherwise, and reads and seeks are served from the
// copy, so going back works on it as on a file. When no copy can be made the
// input is read forward only and a seek back is refused.
#pragma once

#include <memory>

#include "platform/text_stream.h"

namespace vesk::platform {

// Why open_named gave nothing: the file can't be opened (missing,
// unreadable, a directory), or the process has no file descriptor left.
enum class open_failure { cannot_open, no_descriptor_left };

// Opens a named file read-only; nullptr when it can't be opened or is a
// directory, with the reason in why when given. Its length is the size of a
// regular file, -1 for anything else.
[[nodiscard]] std::unique_ptr<text_stream> open_named(const char* name,
                                                      open_failure* why = nullptr);

// The standard input as a stream, spooled when it can't seek.
[[nodiscard]] std::unique_ptr<text_stream> open_standard_input();

// Spools a source that can't seek (fd is read, never closed by the source
// unless owns_fd). The copy is made in temp_dir when one is given (and then
// nowhere else), otherwise as above. Exposed for tests.
[[nodiscard]] std::unique_ptr<byte_source> make_spool_source(int fd, bool owns_fd,
                                                             const char* temp_dir = nullptr);

}  // namespace vesk::platform

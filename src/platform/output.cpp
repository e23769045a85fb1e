// Standard output and standard error, gathered and written in order.
#include "platform/output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_end.h"
#include "platform/retry.h"

namespace vesk::platform {

namespace {

// Whether fd can take a write now (or has failed, which the write reports).
bool has_room(int fd)
{
    pollfd room{fd, POLLOUT, 0};
    // The zero timeout asks without waiting. Only 0 means no room, so a poll that itself fails
    // also lets the write go ahead.
    return retry_interrupted([&] { return ::poll(&room, 1, 0); }) != 0;
}

}  // namespace

text::result<std::size_t> write_all(int fd, const char* bytes, std::size_t size, room_waiter* waiter)
{
    std::size_t written = 0;
    while (written < size) {
        std::size_t chunk = size - written;
        if (waiter) {
            if (!has_room(fd) && !waiter->wait_writable(fd)) {
                return {written, text::failure{text::key_ended_wait, "poll"}};
            }
            // A larger write could block in the kernel once a pipe fills, where the waiter is not
            // consulted. With a PIPE_BUF of 4096, 10000 bytes take at least three rounds, each
            // checking for room first.
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes + written, chunk); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone sharing fd made it non-blocking: wait for room.
            pollfd room{fd, POLLOUT, 0};
            (void)retry_interrupted([&] { return ::poll(&room, 1, -1); });
            continue;
        }
        if (n <= 0) {
            // A write of nothing would only come again.
            return {written, text::failure{n < 0 ? errno : ENOSPC, "write"}};
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

void write_formatted(console_output& out, bool to_err, const char* format, std::va_list args)
{
    std::va_list again;
    // The first vsnprintf uses args up, so a second pass needs its own copy.
    va_copy(again, args);
    char buf[1024];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    std::unique_ptr<char[]> longer;
    const char* text = buf;
    // n leaves out the terminating zero: 1023 characters still fit in buf, 1024 do not.
    if (n >= static_cast<int>(sizeof buf)) {
        longer.reset(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
        if (longer && std::vsnprintf(longer.get(), static_cast<std::size_t>(n) + 1, format, again) == n) {
            text = longer.get();
        }
    }
    va_end(again);
    if (n <= 0) {
        return;
    }
    // When text still points at buf although n is 1024 or more, the longer copy failed: n = 3000
    // is then written as 1023 characters.
    const std::size_t size = text == buf ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1)
                                         : static_cast<std::size_t>(n);
    to_err ? out.write_err({text, size}) : out.write_out({text, size});
}

void write_message(int fd, const char* format, ...)
{
    char message[PATH_MAX + 256];
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n > 0) {
        (void)write_all(fd, message, std::min(static_cast<std::size_t>(n), sizeof message - 1));
    }
}

void make_blocking(int fd)
{
    const int flags = retry_interrupted([fd] { return ::fcntl(fd, F_GETFL); });
    // F_SETFL replaces the whole set of status flags, so the others are passed back unchanged.
    if (flags >= 0 && (flags & O_NONBLOCK)) {
        (void)retry_interrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
    }
}

namespace {

// Whether a and b are one terminal: bytes written to either land in the same
// place, whatever offsets or flags their descriptions have.
bool same_terminal(int a, int b)
{
    struct stat sa, sb;
    // Device numbers are compared, so two separately opened descriptors of one terminal match.
    // Only a needs the isatty test, since b must then be the same character device.
    return ::isatty(a) && retry_interrupted([&] { return ::fstat(a, &sa); }) == 0
           && retry_interrupted([&] { return ::fstat(b, &sb); }) == 0 && S_ISCHR(sa.st_mode)
           && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace

// With one terminal both streams use the same descriptor number, so alternating between them
// forces no flush, and a failed write of either counts as losing standard output.
fd_output::fd_output(int out_fd, int err_fd)
    : out_fd_(out_fd), err_fd_(same_terminal(out_fd, err_fd) ? out_fd : err_fd), message_fd_(err_fd)
{}

void fd_output::out_failed(int error)
{
    if (error == text::key_ended_wait) {
        return;  // an end is asked for, and nothing more is written
    }
    lost_ = true;
    // A reader that went away is no news to the one who sent it away.
    if (error != EPIPE) {
        write_message(message_fd_, "vesk: can't write the standard output: %s\n", std::strerror(error));
    }
    if (waiter_) {
        waiter_->lose_output();
    }
}

void fd_output::write_to(int fd, std::string_view bytes)
{
    if (lost_ || (end_ && end_->pending())) [[unlikely]] {
        return;
    }
    // With 16000 bytes held, 384 are free: 500 more for the same descriptor send the held ones
    // first and are then gathered.
    if (fd != held_fd_ || bytes.size() > capacity - used_) {
        flush_out();
        // Bytes that would fill the buffer alone skip it; the flush above keeps them in order.
        if (bytes.size() >= capacity) {
            if (const text::status written = write_through(fd, bytes.data(), bytes.size()); !written) {
                out_failed(written.error());
            }
            return;
        }
    }
    held_fd_ = fd;
    std::memcpy(buf_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

text::status fd_output::write_through(int fd, const char* bytes, std::size_t size) const
{
    const text::result<std::size_t> written = write_all(fd, bytes, size, waiter_);
    // A failure on the other descriptor is turned into success here, so out_failed is reached only
    // for the first.
    return written || fd != out_fd_ ? text::status() : text::status(written.why());
}

void fd_output::flush_out()
{
    if (used_ == 0) {
        return;
    }
    const std::size_t size = used_;
    // Emptied before the write, so bytes whose write fails are dropped and not sent again by a
    // later flush.
    used_ = 0;
    if (const text::status written = write_through(held_fd_, buf_, size); !written) {
        out_failed(written.error());
    }
}

fd_output& standard_streams()
{
    static fd_output streams;
    // The comma gives the static a value, so the registration runs once, at the first call. The
    // lambda calls standard_streams() only when it is run later, by which time this initialisation
    // must be over: entering it again from within would be undefined.
    static const bool flushed_at_end = (at_end_flush_with([] {
        standard_streams().flush_out();
        return !standard_streams().lost();
    }), true);
    (void)flushed_at_end;
    return streams;
}

}  // namespace vesk::platform

// The pager's two output streams: standard output (the text, the status line,
// echoes) and standard error (the box, messages, the banner).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

#include "platform/end_request.h"
#include "text/result.h"

namespace vesk::platform {

// What a write waits with when its descriptor has no room (a pipe whose
// reader is slow, or stopped): the keyboard, heard meanwhile.
struct room_waiter {
    virtual ~room_waiter() = default;
    // Blocks until fd can take a write, or has failed, and then returns
    // true. Meanwhile Ctrl-C asks to end with status 1, and q with status
    // 0; other keys are kept for later. False, at once, while an end is
    // asked for: the write is called off.
    [[nodiscard]] virtual bool wait_writable(int fd) = 0;
    // Where it keeps the end asked for, if it does: once one is, nothing
    // more is written.
    virtual const pending_end* end_kept() const { return nullptr; }
    // Standard output can't be written: asks to end as output_lost() does.
    virtual void lose_output() {}
};

struct console_output {
    virtual ~console_output() = default;
    // Both may be held until flush_out(); callers flush before every key
    // read and every wait. The two keep their order on the screen.
    virtual void write_out(std::string_view bytes) = 0;
    virtual void write_err(std::string_view bytes) = 0;
    virtual void flush_out() = 0;
};

// Two file descriptors, standard output and standard error unless told
// otherwise. What is written is gathered in one fixed buffer, for one of the
// two at a time: writing to the other sends it first, so that the order
// stays. When both are the same terminal, what goes to either is gathered
// as one and written to the first: the screen shows the same. A write to
// the first that fails says so, unless its reader went away: "vesk: can't
// write the standard output: " and the reason on the second, if that can
// be written; from then on nothing more is written, lost() is true, and the
// room waiter is asked to end. A standard error that can't be written is no
// reason to stop paging. With a room waiter, a write that would wait for
// room waits with it instead, the keyboard heard; while it has an end asked
// for, what more is written is dropped, and what is held stays for the end
// to flush.
class fd_output final : public console_output {
public:
    explicit fd_output(int out_fd = 1, int err_fd = 2);
    void write_out(std::string_view bytes) override { write_to(out_fd_, bytes); }
    void write_err(std::string_view bytes) override { write_to(err_fd_, bytes); }
    void flush_out() override;
    // Not owned; nullptr: writes just block.
    void set_room_waiter(room_waiter* waiter)
    {
        waiter_ = waiter;
        end_ = waiter ? waiter->end_kept() : nullptr;
    }
    // Whether a write of the first descriptor has failed.
    bool lost() const { return lost_; }

private:
    void write_to(int fd, std::string_view bytes);
    // Writes bytes at once; a failure only when the first descriptor failed.
    text::status write_through(int fd, const char* bytes, std::size_t size) const;
    // The first descriptor failed with error (or its write was called off,
    // key_ended_wait): tells why, and writes nothing more.
    void out_failed(int error);

    static constexpr std::size_t capacity = 16 * 1024;
    int out_fd_, err_fd_;  // err_fd_ is out_fd_ for one terminal
    int message_fd_;  // the second as given, for the first one's failure
    room_waiter* waiter_ = nullptr;
    const pending_end* end_ = nullptr;  // the waiter's
    bool lost_ = false;
    int held_fd_ = -1;  // whose bytes buf_ holds
    char buf_[capacity];
    std::size_t used_ = 0;
};

// Formats a printf-style message whole, however long (a file name may be),
// and writes it on out's standard output, or its standard error when to_err.
// Only when no memory is left for a long one is it cut, at 1 KiB.
void write_formatted(console_output& out, bool to_err, const char* format, std::va_list args);

// Formats a printf-style message and writes it to fd at once, cut at
// PATH_MAX + 256 bytes: for what can't wait for, or has lost, the standard
// streams (the end's messages, the standard output's failure).
void write_message(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The process's standard streams.
fd_output& standard_streams();

// Writes all of bytes to fd, again after EINTR and short writes, and
// waiting for room when fd is non-blocking; how many it wrote, all of them
// unless it failed (and then as many as it wrote before). With a waiter,
// fd is asked whether it has room before each write of at most PIPE_BUF
// bytes (what a pipe with any room takes at once), and waited for with the
// waiter when it has none. When the waiter calls the write off, the
// failure is key_ended_wait.
text::result<std::size_t> write_all(int fd, const char* bytes, std::size_t size,
                                    room_waiter* waiter = nullptr);

// Clears O_NONBLOCK on fd, which a program that shared it may have set.
void make_blocking(int fd);

}  // namespace vesk::platform

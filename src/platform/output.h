// The pager's two output streams: standard output (the text, the status line,
// echoes) and standard error (the box, messages, the banner).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

namespace vesk::platform {

struct console_output {
    virtual ~console_output() = default;
    // May be held until flush_out(); callers flush before every key read.
    virtual void write_out(std::string_view bytes) = 0;
    // Written at once, after whatever standard output holds, so that the two
    // keep their order on the screen.
    virtual void write_err(std::string_view bytes) = 0;
    virtual void flush_out() = 0;
};

// File descriptors 1 and 2. Standard output is gathered in a fixed buffer.
// A write that fails (the reader of a pipe went away) ends the process with
// status 1, the terminal restored.
class fd_output final : public console_output {
public:
    void write_out(std::string_view bytes) override;
    void write_err(std::string_view bytes) override;
    void flush_out() override;

private:
    static constexpr std::size_t capacity = 16 * 1024;
    char buf_[capacity];
    std::size_t used_ = 0;
};

// Formats a printf-style message whole, however long (a file name may be),
// and writes it on out's standard output, or its standard error when to_err.
// Only when no memory is left for a long one is it cut, at 1 KiB.
void write_formatted(console_output& out, bool to_err, const char* format, std::va_list args);

// The process's standard streams.
fd_output& standard_streams();

// Writes all of bytes to fd, again after EINTR and short writes, and
// waiting for room when fd is non-blocking; false on error.
[[nodiscard]] bool write_all(int fd, const char* bytes, std::size_t size);

// Clears O_NONBLOCK on fd, which a program that shared it may have set.
void make_blocking(int fd);

}  // namespace vesk::platform

// Byte sources over file descriptors: a file read where it lies, and a pipe
// spooled into an unlinked temporary file so that it can be read again.
#define _FILE_OFFSET_BITS 64

#include "platform/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/output.h"
#include "platform/terminal.h"

namespace vesk::platform {
namespace {

// Reads at offset_bytes, again after EINTR, and moves offset_bytes past what
// was read; the number read, 0 at the end, -1 on an error.
std::int64_t read_at(int fd, char* dst, std::size_t size, std::int64_t& offset_bytes)
{
    ssize_t got;
    do {
        got = ::pread(fd, dst, size, static_cast<off_t>(offset_bytes));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    offset_bytes += got;
    return got;
}

// A read of fd that would block lets the terminal take the keys typed
// meanwhile (and Ctrl-C end the process) and shows what is waiting to be
// shown. False when a key ended the wait instead.
bool wait_for_input(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready != 0)
        return true;
    if (auto* t = active_terminal()) {
        standard_streams().flush_out();
        return t->wait_readable(fd);
    }
    return true;
}

// A file that can be read at any offset: a regular file or a block device.
// A file that is not always ready (a kernel log read as root) is waited on
// as a pipe is.
class file_source final : public byte_source {
public:
    file_source(int fd, bool owns_fd) : fd_(fd), owns_fd_(owns_fd) {}
    ~file_source() override
    {
        if (owns_fd_)
            ::close(fd_);
    }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    std::int64_t read_bytes(char* dst, std::size_t size) override
    {
        if (!wait_for_input(fd_))
            return interrupted;
        return read_at(fd_, dst, size, offset_bytes_);
    }

    bool seek_to(std::int64_t offset_bytes) override
    {
        if (offset_bytes < 0)
            return false;
        offset_bytes_ = offset_bytes;
        return true;
    }

    bool always_goes_back() const override { return true; }

    std::int64_t length_bytes() override
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        return st.st_size;
    }

private:
    int fd_;
    bool owns_fd_;
    std::int64_t offset_bytes_ = 0;
};

// Input that can't seek. What has been taken from it is kept in a spool file
// (spool_fd_) and read back from there; without one it is read forward only.
class spool_source final : public byte_source {
public:
    spool_source(int in_fd, bool owns_fd, int spool_fd)
        : in_fd_(in_fd), owns_fd_(owns_fd), spool_fd_(spool_fd)
    {
#ifdef F_SETPIPE_SZ
        // A pipe hands out at most what it holds per read; a larger one
        // means fewer reads and spool writes. Not a pipe: nothing happens.
        ::fcntl(in_fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    }
    ~spool_source() override
    {
        if (spool_fd_ >= 0)
            ::close(spool_fd_);
        if (owns_fd_)
            ::close(in_fd_);
    }
    spool_source(const spool_source&) = delete;
    spool_source& operator=(const spool_source&) = delete;

    std::int64_t read_bytes(char* dst, std::size_t size) override
    {
        if (offset_bytes_ > taken_bytes_) {
            if (const int taken = take_up_to(offset_bytes_); taken < 0)
                return taken;
            if (offset_bytes_ > taken_bytes_)
                return 0;
        }
        if (offset_bytes_ < taken_bytes_)
            return read_spool(dst, size);
        const std::int64_t got = take(dst, size);
        if (got > 0)
            offset_bytes_ += got;
        return got;
    }

    bool seek_to(std::int64_t offset_bytes) override
    {
        if (offset_bytes < 0 || (spool_fd_ < 0 && offset_bytes < offset_bytes_))
            return false;
        offset_bytes_ = offset_bytes;
        // A failure or the end met on the way is met again by the next read.
        if (offset_bytes_ > taken_bytes_)
            static_cast<void>(take_up_to(offset_bytes_));
        return true;
    }

    bool always_goes_back() const override { return false; }

    std::int64_t length_bytes() override { return -1; }

private:
    std::int64_t read_spool(char* dst, std::size_t size)
    {
        const std::int64_t spooled = taken_bytes_ - offset_bytes_;
        if (static_cast<std::uint64_t>(spooled) < size)
            size = static_cast<std::size_t>(spooled);
        return read_at(spool_fd_, dst, size, offset_bytes_);
    }

    // Takes the next bytes from the input into dst and adds them to the
    // spool; the number taken, 0 at the end, -1 on an error, interrupted
    // when a key ended the wait for them.
    std::int64_t take(char* dst, std::size_t size)
    {
        if (!wait_for_input(in_fd_))
            return interrupted;
        ssize_t got;
        do {
            got = ::read(in_fd_, dst, size);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return got < 0 ? -1 : 0;
        if (spool_fd_ >= 0 && !write_all(spool_fd_, dst, static_cast<std::size_t>(got))) {
            // The spool is given up (a full disk): from here on forward only.
            ::close(spool_fd_);
            spool_fd_ = -1;
        }
        taken_bytes_ += got;
        return got;
    }

    // Takes input, into the spool or nowhere, until target bytes have been
    // taken; 0 when the end came first, -1 on an error, interrupted as
    // take() is, 1 otherwise.
    int take_up_to(std::int64_t target)
    {
        char scratch[64 * 1024];
        while (taken_bytes_ < target) {
            const std::int64_t left = target - taken_bytes_;
            const std::size_t size = left < static_cast<std::int64_t>(sizeof scratch)
                                         ? static_cast<std::size_t>(left)
                                         : sizeof scratch;
            const std::int64_t got = take(scratch, size);
            if (got <= 0)
                return static_cast<int>(got);
        }
        return 1;
    }

    int in_fd_;
    bool owns_fd_;
    int spool_fd_;
    std::int64_t taken_bytes_ = 0;   // taken from the input (and spooled)
    std::int64_t offset_bytes_ = 0;  // the next byte to hand out
};

std::string default_spool_dir()
{
    const char* dir = std::getenv("TMPDIR");
    struct stat st;
    if (dir != nullptr && *dir != '\0' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
        return dir;
    return "/tmp";
}

// An unlinked file of mode 0600 in dir, open for reading and writing; -1
// when none can be made.
int make_spool_file(const std::string& dir)
{
#ifdef O_TMPFILE
    const int anonymous = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (anonymous >= 0)
        return anonymous;
#endif
    std::string path = dir + "/vesk-spool-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str());
    return fd;
}

bool can_seek(const struct stat& st)
{
    return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

}  // namespace

std::unique_ptr<byte_source> make_spool_source(int fd, bool owns_fd, const char* temp_dir)
{
    const int spool_fd = make_spool_file(temp_dir != nullptr ? std::string(temp_dir)
                                                             : default_spool_dir());
    return std::make_unique<spool_source>(fd, owns_fd, spool_fd);
}

std::unique_ptr<text_stream> open_named(const char* name, open_failure* why)
{
    // Without O_NONBLOCK, opening a FIFO waits in the kernel for a writer,
    // deaf to the keyboard; with it the open returns at once, and the first
    // read waits for the writer's text the way every read of a pipe does,
    // with Ctrl-C heard.
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (why)
            *why = errno == EMFILE || errno == ENFILE ? open_failure::no_descriptor_left
                                                      : open_failure::cannot_open;
        return nullptr;
    }
    if (why)
        *why = open_failure::cannot_open;
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (can_seek(st))
        return std::make_unique<text_stream>(std::make_unique<file_source>(fd, true));
    return std::make_unique<text_stream>(make_spool_source(fd, true));
}

std::unique_ptr<text_stream> open_standard_input()
{
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0 || !can_seek(st))
        return std::make_unique<text_stream>(make_spool_source(STDIN_FILENO, false));
    auto stream =
        std::make_unique<text_stream>(std::make_unique<file_source>(STDIN_FILENO, false));
    // Positions are offsets in the file, and reading begins where the
    // standard input was left.
    const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (start > 0)
        static_cast<void>(stream->seek(start));
    return stream;
}

}  // namespace vesk::platform

// Byte sources over file descriptors: a file read where it lies, and a pipe
// spooled into an unlinked temporary file so that it can be read again.
#include "platform/input_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "platform/output.h"
#include "platform/process_end.h"
#include "platform/retry.h"
#include "platform/spool_bound.h"

// Files past 2 GiB need a 64-bit off_t, which the build asks for everywhere.
static_assert(sizeof(off_t) == 8, "off_t is not 64 bits wide: build with -D_FILE_OFFSET_BITS=64");

namespace vesk::platform {
namespace {

// The messages about one input, each written once at most, shared by every
// source that reads it.
class input_notices {
public:
    input_notices(const char* name, const input_seams& seams)
        : name_(input_name(name, seams.cs)), cs_(seams.cs), out_(seams.out)
    {}

    // "vesk: can't read NAME: " and the reason, errno's.
    void read_failed(int error)
    {
        if (!told_read_failed_) {
            say(read_failed_message, prose_name(), std::strerror(error));
        }
        told_read_failed_ = true;
    }
    // The spool has stopped growing at kept_bytes.
    void spool_stopped(std::int64_t kept_bytes)
    {
        say("vesk: no room to keep more of %s: only its first %lld bytes can be read again\n", prose_name(),
            static_cast<long long>(kept_bytes));
    }
    // No copy can be made in dir, for errno's error.
    void no_copy(const std::string& dir, int error)
    {
        say("vesk: can't keep a copy of %s in %s: %s: going back will not work\n", prose_name(),
            shown_name(dir, cs_).c_str(), std::strerror(error));
    }
    // What follows the kept bytes was needed again after going back: said
    // once, and every time after that the bell sounds.
    void past_what_is_kept(std::int64_t kept_bytes)
    {
        if (told_past_kept_) {
            say("\a");
            return;
        }
        say("vesk: can't read %s again past its first %lld bytes\n", prose_name(),
            static_cast<long long>(kept_bytes));
        told_past_kept_ = true;
    }
    // A move back into the kept bytes after reading past them: from there,
    // paging on stops where they end.
    void paged_only_to(std::int64_t kept_bytes)
    {
        if (!told_paged_only_to_) {
            say("vesk: from here on, %s can't be paged past byte %lld\n", prose_name(),
                static_cast<long long>(kept_bytes));
        }
        told_paged_only_to_ = true;
    }

private:
    const char* prose_name() const { return name_.c_str(); }

    void say(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (out_ == nullptr) {
            return;
        }
        std::va_list args;
        va_start(args, format);
        write_formatted(*out_, true, format, args);
        va_end(args);
    }

    std::string name_;  // as the messages show it
    charset cs_;
    console_output* out_;
    bool told_read_failed_ = false;
    bool told_past_kept_ = false;
    bool told_paged_only_to_ = false;
};

using text::failure;
using text::result;

// Reads at offset_bytes and moves offset_bytes past what was read; the
// number read, 0 at the end.
result<std::size_t> read_at(int fd, char* dst, std::size_t size, std::int64_t& offset_bytes)
{
    const ssize_t got =
        retry_interrupted([&] { return ::pread(fd, dst, size, static_cast<off_t>(offset_bytes)); });
    if (got < 0) {
        return failure{errno, "pread"};
    }
    offset_bytes += got;
    return static_cast<std::size_t>(got);
}

// A read of fd that would block shows what is waiting to be shown and waits
// with the seams' waiter, which takes the keys typed meanwhile. False when
// a key ended the wait instead.
bool wait_for_input(int fd, const input_seams& seams)
{
    if (seams.waiter == nullptr) {
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (retry_interrupted([&] { return ::poll(&p, 1, 0); }) != 0) {
        return true;
    }
    if (seams.out != nullptr) {
        seams.out->flush_out();
    }
    return seams.waiter->wait_readable(fd);
}

// Whether reading fd, of status st, may wait for something other than the
// disk, as a kernel log read as root waits for the next message: unless it
// is a block device, or a regular file on a file system whose files are
// always ready (what the disk holds, or memory).
bool may_keep_waiting(int fd, const struct stat& st)
{
    if (S_ISBLK(st.st_mode)) {
        return false;
    }
    struct statfs fs;
    if (!S_ISREG(st.st_mode) || retry_interrupted([&] { return ::fstatfs(fd, &fs); }) != 0) {
        return true;
    }
    // ext2 to ext4 share one number; ZFS's is not among the kernel's.
    constexpr unsigned long zfs_super_magic = 0x2FC12FC1;
    constexpr unsigned long always_ready[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC,       BTRFS_SUPER_MAGIC,
                                              TMPFS_MAGIC,      OVERLAYFS_SUPER_MAGIC, F2FS_SUPER_MAGIC,
                                              zfs_super_magic};
    const auto type = static_cast<unsigned long>(fs.f_type);
    return std::find(std::begin(always_ready), std::end(always_ready), type) == std::end(always_ready);
}

// A file that can be read at any offset: a regular file or a block device.
// A file that is not always ready (a kernel log read as root) is waited on
// as a pipe is; one that always is, is not asked whether it is before each
// read.
class file_source final : public text::byte_source {
public:
    // st is fd's status, as the caller found it; its failed reads are told
    // through notices.
    file_source(int fd, const struct stat& st, bool owns_fd, std::shared_ptr<input_notices> notices,
                const input_seams& seams)
        : fd_(fd),
          owns_fd_(owns_fd),
          waits_(may_keep_waiting(fd, st)),
          seams_(seams),
          notices_(std::move(notices))
    {}
    ~file_source() override
    {
        if (owns_fd_) {
            ::close(fd_);
        }
    }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    result<std::size_t> read_bytes(char* dst, std::size_t size) override
    {
        if (waits_ && !wait_for_input(fd_, seams_)) {
            return failure{text::key_ended_wait, "poll"};
        }
        result<std::size_t> got = read_at(fd_, dst, size, offset_bytes_);
        if (!got) {
            notices_->read_failed(got.error());
        }
        return got;
    }

    bool seek_to(std::int64_t offset_bytes) override
    {
        if (offset_bytes < 0) {
            return false;
        }
        offset_bytes_ = offset_bytes;
        return true;
    }

    bool always_rereadable() const override { return true; }

    std::int64_t length_bytes() override
    {
        struct stat st;
        if (retry_interrupted([&] { return ::fstat(fd_, &st); }) != 0 || !S_ISREG(st.st_mode)) {
            return -1;
        }
        return st.st_size;
    }

private:
    int fd_;
    bool owns_fd_;
    bool waits_;
    input_seams seams_;
    std::shared_ptr<input_notices> notices_;
    std::int64_t offset_bytes_ = 0;
};

// The spool's file: its descriptor (-1: none), and its name when that could
// not be removed at once, to be removed at every way out.
struct spool_file {
    int fd = -1;
    std::string left_name;
};

// Input that can't seek. What has been taken from it is kept in a spool file
// (spool_fd_) and read back from there; without one it is read forward only.
// The spool stops growing at its bound, or when a write fails: what it holds
// is still read back, the input is read on forward, and what was taken
// after it can't be read again.
class spool_source final : public text::byte_source {
public:
    spool_source(int in_fd, bool owns_fd, spool_file spool, const spool_options& options)
        : in_fd_(in_fd),
          owns_fd_(owns_fd),
          spool_fd_(spool.fd),
          left_name_(std::move(spool.left_name)),
          own_space_(spool_fd_),
          bound_(options.space ? *options.space : own_space_),
          seams_(options.seams),
          notices_(std::make_shared<input_notices>(options.name, options.seams))
    {
#ifdef F_SETPIPE_SZ
        // A pipe hands out at most what it holds per read; a larger one
        // means fewer reads and spool writes. Not a pipe: nothing happens.
        (void)retry_interrupted([this] { return ::fcntl(in_fd_, F_SETPIPE_SZ, 1 << 20); });
#endif
    }
    ~spool_source() override
    {
        if (spool_fd_ >= 0) {
            ::close(spool_fd_);
        }
        if (!left_name_.empty()) {
            remove_left_file(left_name_.c_str());
        }
        if (owns_fd_) {
            ::close(in_fd_);
        }
    }
    spool_source(const spool_source&) = delete;
    spool_source& operator=(const spool_source&) = delete;

    result<std::size_t> read_bytes(char* dst, std::size_t size) override
    {
        if (offset_bytes_ > taken_bytes_) {
            if (const result<bool> taken = take_up_to(offset_bytes_); !taken) {
                return taken.why();
            }
            if (offset_bytes_ > taken_bytes_) {
                return 0;
            }
        }
        if (offset_bytes_ < kept_bytes_) {
            return read_spool(dst, size);
        }
        if (offset_bytes_ < taken_bytes_) {
            notices_->past_what_is_kept(kept_bytes_);
            return failure{ESPIPE, "read"};
        }
        result<std::size_t> got = take(dst, size);
        if (got) {
            offset_bytes_ += static_cast<std::int64_t>(got.value());
        }
        return got;
    }

    bool seek_to(std::int64_t offset_bytes) override
    {
        // What was taken but not kept is gone.
        if (offset_bytes < 0 || (offset_bytes >= kept_bytes_ && offset_bytes < taken_bytes_)) {
            return false;
        }
        offset_bytes_ = offset_bytes;
        if (offset_bytes_ < kept_bytes_ && taken_bytes_ > kept_bytes_) {
            notices_->paged_only_to(kept_bytes_);
        }
        // A failure or the end met on the way is met again by the next read.
        if (offset_bytes_ > taken_bytes_) {
            static_cast<void>(take_up_to(offset_bytes_));
        }
        return true;
    }

    bool always_rereadable() const override
    {
        return false;
    }

    std::int64_t rereadable_before() const override
    {
        return spool_fd_ >= 0 ? kept_bytes_ : 0;
    }

    // The spool file read as a file, which ends where the copy does; its
    // failures are told with the spool's own, each once.
    std::unique_ptr<text::byte_source> copy_reader() const override
    {
        struct stat st;
        if (spool_fd_ < 0 || retry_interrupted([&] { return ::fstat(spool_fd_, &st); }) != 0) {
            return nullptr;
        }
        input_seams seams;
        seams.out = seams_.out;
        seams.cs = seams_.cs;
        return std::make_unique<file_source>(spool_fd_, st, false, notices_, seams);
    }

    std::int64_t length_bytes() override
    {
        return -1;
    }

    bool told_why_not_rereadable() const override
    {
        return told_no_copy_;
    }

    // Says, once, that no copy could be made in dir, and why.
    void tell_no_copy(const std::string& dir, int error)
    {
        notices_->no_copy(dir, error);
        told_no_copy_ = true;
    }

private:
    // Reads the copy at the offset; a failure is told as a failed read of
    // the input is.
    result<std::size_t> read_spool(char* dst, std::size_t size)
    {
        const std::int64_t spooled = kept_bytes_ - offset_bytes_;
        if (static_cast<std::uint64_t>(spooled) < size) {
            size = static_cast<std::size_t>(spooled);
        }
        result<std::size_t> got = read_at(spool_fd_, dst, size, offset_bytes_);
        if (!got) {
            notices_->read_failed(got.error());
        }
        return got;
    }

    // Takes the next bytes from the input into dst and adds them to the
    // spool; the number taken, 0 at the end, or the failure (key_ended_wait
    // when a key ended the wait for them). While the spool grows no more is
    // taken than it has room for, so that all it holds can be read on from.
    result<std::size_t> take(char* dst, std::size_t size)
    {
        bool keeping = spool_fd_ >= 0 && !stopped_;
        if (keeping) {
            const std::size_t room = bound_.room(static_cast<std::uint64_t>(kept_bytes_), size);
            if (room == 0) {
                stop();
                keeping = false;
            } else {
                size = room;
            }
        }
        if (!wait_for_input(in_fd_, seams_)) {
            return failure{text::key_ended_wait, "poll"};
        }
        const ssize_t got = retry_interrupted([&] { return ::read(in_fd_, dst, size); });
        if (got < 0) {
            const failure why{errno, "read"};
            notices_->read_failed(why.error);
            return why;
        }
        if (got > 0) {
            if (keeping) {
                keep(dst, static_cast<std::size_t>(got));
            }
            taken_bytes_ += got;
        }
        return static_cast<std::size_t>(got);
    }

    // Appends bytes to the spool. What a write that fails part way wrote is
    // kept; the spool then grows no more (a full disk, the file size limit).
    void keep(const char* bytes, std::size_t size)
    {
        const result<std::size_t> written = write_all(spool_fd_, bytes, size);
        kept_bytes_ += static_cast<std::int64_t>(written.value());
        bound_.wrote(written.value());
        if (!written) {
            stop();
        }
    }

    void stop()
    {
        stopped_ = true;
        notices_->spool_stopped(kept_bytes_);
    }

    // Takes input, into the spool or nowhere, until target bytes have been
    // taken; false when the end came first, or the failure as take() gives it.
    result<bool> take_up_to(std::int64_t target)
    {
        char scratch[64 * 1024];
        while (taken_bytes_ < target) {
            const std::int64_t left = target - taken_bytes_;
            const std::size_t size = left < static_cast<std::int64_t>(sizeof scratch)
                                         ? static_cast<std::size_t>(left)
                                         : sizeof scratch;
            const result<std::size_t> got = take(scratch, size);
            if (!got) {
                return got.why();
            }
            if (got.value() == 0) {
                return false;
            }
        }
        return true;
    }

    int in_fd_;
    bool owns_fd_;
    int spool_fd_;
    std::string left_name_;  // the copy's name, when it could not be removed
    fd_spool_space own_space_;
    spool_bound bound_;
    input_seams seams_;
    std::shared_ptr<input_notices> notices_;
    bool stopped_ = false;  // the spool grows no more
    bool told_no_copy_ = false;
    std::int64_t taken_bytes_ = 0;  // taken from the input
    std::int64_t kept_bytes_ = 0;  // the first bytes taken, in the spool
    std::int64_t offset_bytes_ = 0;  // the next byte to hand out
};

std::string default_spool_dir()
{
    const char* dir = std::getenv("TMPDIR");
    struct stat st;
    if (dir != nullptr && *dir != '\0' && retry_interrupted([&] { return ::stat(dir, &st); }) == 0
        && S_ISDIR(st.st_mode)) {
        return dir;
    }
    return "/tmp";
}

// A file of mode 0600 in dir, open for reading and writing, with no name
// or with one that is removed at every way out.
result<spool_file> make_spool_file(const std::string& dir)
{
#ifdef O_TMPFILE
    const int anonymous =
        retry_interrupted([&] { return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (anonymous >= 0) {
        return spool_file{anonymous, {}};
    }
#endif
    spool_file made;
    std::string path = dir + "/vesk-spool-XXXXXX";
    made.fd = retry_interrupted([&] { return ::mkostemp(path.data(), O_CLOEXEC); });
    if (made.fd < 0) {
        return failure{errno, "mkostemp"};
    }
    if (retry_interrupted([&] { return ::unlink(path.c_str()); }) != 0) {
        made.left_name = std::move(path);
        remove_at_end(made.left_name.c_str());
    }
    return made;
}

// Whether fd can be read at any offset: a regular file or a block device
// that takes pread (some files under /proc don't).
bool can_seek(int fd, const struct stat& st)
{
    char none;
    return (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
           && retry_interrupted([&] { return ::pread(fd, &none, 0, 0); }) == 0;
}

}  // namespace

std::string input_name(const char* name, charset cs)
{
    return name ? shown_name(name, cs) : standard_input_name;
}

std::unique_ptr<text::byte_source> make_spool_source(int fd, bool owns_fd, const spool_options& options)
{
    const std::string dir = options.temp_dir != nullptr ? std::string(options.temp_dir) : default_spool_dir();
    result<spool_file> spool = make_spool_file(dir);
    auto source = std::make_unique<spool_source>(fd, owns_fd, std::move(spool.value()), options);
    if (!spool) {
        source->tell_no_copy(dir, spool.error());
    }
    return source;
}

std::unique_ptr<text::byte_source> make_spool_source(int fd, bool owns_fd, const char* temp_dir)
{
    spool_options options;
    options.temp_dir = temp_dir;
    return make_spool_source(fd, owns_fd, options);
}

result<std::unique_ptr<text::text_stream>> open_named(const char* name, const input_seams& seams)
{
    // Without O_NONBLOCK, opening a FIFO waits in the kernel for a writer,
    // deaf to the keyboard; with it the open returns at once, and the first
    // read waits for the writer's text the way every read of a pipe does,
    // with Ctrl-C heard.
    const int fd = retry_interrupted([&] { return ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        return failure{errno, "open"};
    }
    struct stat st;
    const auto refused = [fd](failure why) {
        ::close(fd);
        return why;
    };
    if (retry_interrupted([&] { return ::fstat(fd, &st); }) != 0) {
        return refused({errno, "fstat"});
    }
    if (S_ISDIR(st.st_mode)) {
        return refused({EISDIR, "open"});
    }
    const int flags = retry_interrupted([&] { return ::fcntl(fd, F_GETFL); });
    if (flags < 0 || retry_interrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) != 0) {
        return refused({errno, "fcntl"});
    }
    if (can_seek(fd, st)) {
        return std::make_unique<text::text_stream>(
            std::make_unique<file_source>(fd, st, true, std::make_shared<input_notices>(name, seams), seams));
    }
    spool_options options;
    options.name = name;
    options.seams = seams;
    return std::make_unique<text::text_stream>(make_spool_source(fd, true, options));
}

result<std::unique_ptr<text::text_stream>> open_standard_input(const input_seams& seams)
{
    // A directory or a descriptor open for writing only can't be read, as a
    // named one can't be opened.
    struct stat st;
    const bool known = retry_interrupted([&] { return ::fstat(STDIN_FILENO, &st); }) == 0;
    const int flags = retry_interrupted([] { return ::fcntl(STDIN_FILENO, F_GETFL); });
    if (known && S_ISDIR(st.st_mode)) {
        return failure{EISDIR, "fstat"};
    }
    if (flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) {
        return failure{EBADF, "fcntl"};
    }
    if (!known || !can_seek(STDIN_FILENO, st)) {
        spool_options options;
        options.seams = seams;
        return std::make_unique<text::text_stream>(make_spool_source(STDIN_FILENO, false, options));
    }
    auto stream = std::make_unique<text::text_stream>(std::make_unique<file_source>(
        STDIN_FILENO, st, false, std::make_shared<input_notices>(nullptr, seams), seams));
    // Positions are offsets in the file, and reading begins where the
    // standard input was left.
    const off_t start = retry_interrupted([] { return ::lseek(STDIN_FILENO, 0, SEEK_CUR); });
    if (start > 0) {
        static_cast<void>(stream->seek(start));
    }
    return stream;
}

}  // namespace vesk::platform

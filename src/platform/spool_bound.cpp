// The spool's bound: the file system's free space and the file size limit.
#include "platform/spool_bound.h"

#include <sys/resource.h>

#include <algorithm>

#include "platform/retry.h"

namespace vesk::platform {

bool fd_spool_space::file_system(struct statvfs& out)
{
    return retry_interrupted([&] { return ::fstatvfs(fd_, &out); }) == 0;
}

std::uint64_t fd_spool_space::file_size_limit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    return limit.rlim_cur;
}

namespace {

// The bytes that may be written before less than the reserve is left free
// for an unprivileged user.
std::uint64_t room_of(const struct statvfs& fs)
{
    const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    const std::uint64_t reserve_blocks =
        (static_cast<std::uint64_t>(fs.f_blocks) * spool_bound::reserve_percent + 99) / 100;
    const std::uint64_t available = fs.f_bavail;
    return available > reserve_blocks ? (available - reserve_blocks) * block : 0;
}

}  // namespace

std::size_t spool_bound::room(std::uint64_t spooled_bytes, std::size_t wanted)
{
    if (!checked_ || since_check_bytes_ >= check_every_bytes) {
        struct statvfs fs;
        // A file system of no size (a tmpfs without one) has no bound to give.
        room_bytes_ = space_.file_system(fs) && fs.f_blocks != 0 ? room_of(fs) : UINT64_MAX;
        // A limit lowered between two checks makes a write fail short,
        // which stops the spool all the same.
        file_size_limit_ = space_.file_size_limit();
        since_check_bytes_ = 0;
        checked_ = true;
    }
    const std::uint64_t limit = file_size_limit_;
    const std::uint64_t under_limit = limit > spooled_bytes ? limit - spooled_bytes : 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>({wanted, room_bytes_, under_limit}));
}

void spool_bound::wrote(std::size_t bytes)
{
    room_bytes_ -= std::min<std::uint64_t>(room_bytes_, bytes);
    since_check_bytes_ += bytes;
}

}  // namespace vesk::platform

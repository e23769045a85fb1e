// How much more the spool of a pipe may grow: it must leave 5% of its file
// system free, and stay within the file size limit of the process.
#pragma once

#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>

namespace vesk::platform {

// What the bound asks of the system about the spool file.
struct spool_space {
    virtual ~spool_space() = default;
    // The spool's file system as fstatvfs reports it; false when that fails.
    virtual bool file_system(struct statvfs& out) = 0;
    // The largest file this process may write, in bytes (RLIMIT_FSIZE);
    // UINT64_MAX when there is no limit.
    virtual std::uint64_t file_size_limit() = 0;
};

// The real thing for the spool file fd (not owned).
class fd_spool_space final : public spool_space {
public:
    explicit fd_spool_space(int fd) : fd_(fd) {}
    bool file_system(struct statvfs& out) override;
    std::uint64_t file_size_limit() override;

private:
    int fd_;
};

class spool_bound {
public:
    // The file system is asked again after this many bytes have been written.
    static constexpr std::uint64_t check_every_bytes = std::uint64_t{1} << 20;
    // The share of the file system's blocks the spool never writes into.
    static constexpr std::uint64_t reserve_percent = 5;

    explicit spool_bound(spool_space& space) : space_(space) {}

    // How many of wanted bytes may be appended to a spool of spooled_bytes;
    // 0 when it must grow no more. Asks the file system and the file size
    // limit at the first call and then once check_every_bytes have been
    // written since it last asked; in between the room it gave is counted
    // down. A file system that can't be
    // asked, or tells no size, bounds nothing.
    [[nodiscard]] std::size_t room(std::uint64_t spooled_bytes, std::size_t wanted);
    // Counts bytes written, for the room and for the next check.
    void wrote(std::size_t bytes);

private:
    spool_space& space_;
    bool checked_ = false;
    std::uint64_t room_bytes_ = 0;  // left of the file system's room
    std::uint64_t file_size_limit_ = UINT64_MAX;
    std::uint64_t since_check_bytes_ = 0;  // written since the last check
};

}  // namespace vesk::platform

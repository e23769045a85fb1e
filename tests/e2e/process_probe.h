// What /proc tells of a running program: its memory, its open files, and
// the size of the files it holds open after they were unlinked (a spool).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vesk::e2e {

// A "Vm..:   1234 kB" figure of /proc/PID/status in KiB; -1 when missing.
inline std::int64_t status_kib(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// The bytes the program has read so far, from /proc/PID/io; -1 when unknown.
inline std::int64_t bytes_read(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    long long rchar = -1;
    if (!(in >> field >> rchar) || field != "rchar:") {
        return -1;
    }
    return rchar;
}

// How many file descriptors the program has open.
inline int open_fd_count(pid_t pid)
{
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

// The bytes in the regular files the program holds open with no name left.
inline std::int64_t unlinked_file_bytes(pid_t pid)
{
    std::error_code ec;
    std::int64_t total = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        struct stat st;
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
            total += st.st_size;
        }
    }
    return total;
}

// The flags of the program's file descriptor fd (O_NONBLOCK and the like),
// from /proc/PID/fdinfo; -1 when it has no such descriptor.
inline long fd_flags(pid_t pid, int fd)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 8);
        }
    }
    return -1;
}

// What the program's descriptor fd is open on (as /proc/PID/fd shows it);
// empty when it has no such descriptor.
inline std::string fd_path(pid_t pid, int fd)
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
}

// The program's descriptor open on path (as /proc/PID/fd shows it), or -1.
inline int fd_open_on(pid_t pid, const std::string& path)
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(it->path(), link_ec) == path) {
            return std::atoi(it->path().filename().c_str());
        }
    }
    return -1;
}

}  // namespace vesk::e2e

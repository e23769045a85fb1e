// A tmpfs of 64 KiB on a directory, in a mount namespace of its own: a file
// system with next to no room, gone with the process that mounted it.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vesk::e2e {

// Mounts it for this process (a child about to start the program): only
// async-signal-safe calls. It takes root, or a user namespace. flags are
// mount(2)'s: MS_RDONLY makes a file system where nothing can be written.
inline bool mount_tiny_tmpfs(const char* dir, unsigned long flags = 0)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && mount("tmpfs", dir, "tmpfs", flags, "size=64k") == 0;
}

// Whether a child may mount it.
inline bool can_mount_tiny_tmpfs(const std::string& dir, unsigned long flags = 0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(mount_tiny_tmpfs(dir.c_str(), flags) ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vesk::e2e

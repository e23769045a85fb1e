// A program writing into a FIFO, killed and reaped at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace vesk::e2e {

class fifo_writer {
public:
    // Starts argv (looked up along PATH) with its standard output on fifo,
    // opened for reading and writing so that neither end waits.
    fifo_writer(const std::string& fifo, std::vector<std::string> argv) : args_(std::move(argv))
    {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        std::vector<char*> pointers;
        for (std::string& arg : args_) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        if (fd < 0 || posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
            ADD_FAILURE() << "can't start " << args_[0];
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~fifo_writer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;

private:
    std::vector<std::string> args_;
    pid_t pid_ = -1;
};

}  // namespace vesk::e2e

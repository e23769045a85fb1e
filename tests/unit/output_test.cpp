#include "platform/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace vesk::platform {
namespace {

// Someone else made the descriptor non-blocking and the pipe is full: the
// write waits for the reader to make room instead of failing.
TEST(write_all, waits_for_room_on_a_full_non_blocking_pipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string chunk(4096, 'x');
    std::size_t filled = 0;
    while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
        filled += chunk.size();
    }
    ASSERT_EQ(errno, EAGAIN);

    std::size_t read_back = 0;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
            read_back += static_cast<std::size_t>(n);
        }
    });
    const std::string more(1 << 20, 'y');
    EXPECT_TRUE(write_all(fds[1], more.data(), more.size()));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(read_back, filled + more.size());
}

// A write that stops part way says how much it wrote, and why it stopped:
// the spool keeps what was written. Past the file size limit (in a child,
// whose limit is its own) and to a pipe with no reader.
TEST(write_all, a_write_that_fails_says_how_much_it_wrote)
{
    char name[] = "/tmp/vesk_write_all_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit small{10000, 10000};
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string bytes(25000, 'x');
        const text::result<std::size_t> written = ::setrlimit(RLIMIT_FSIZE, &small) == 0
                                                      ? write_all(fd, bytes.data(), bytes.size())
                                                      : text::result<std::size_t>(0);
        _exit(!written && written.error() == EFBIG && written.value() == 10000 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fd);
    ::unlink(name);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ::close(fds[0]);
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    const text::result<std::size_t> gone = write_all(fds[1], "text", 4);
    std::signal(SIGPIPE, old);
    ::close(fds[1]);
    EXPECT_FALSE(gone);
    EXPECT_EQ(gone.error(), EPIPE);
    EXPECT_EQ(gone.value(), 0u);
    EXPECT_STREQ(gone.doing(), "write");
}

// A write with a room waiter never blocks in the kernel: where the pipe is
// full it waits with the waiter (here, the reader, which then takes what
// the pipe holds), and every byte arrives in order.
TEST(write_all, waits_for_room_with_the_waiter)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct reading_waiter final : room_waiter {
        explicit reading_waiter(int fd) : read_fd(fd) {}
        bool wait_writable(int fd) override
        {
            ++waits;
            pollfd room{fd, POLLOUT, 0};
            EXPECT_EQ(poll(&room, 1, 0), 0) << "asked to wait while there was room";
            char buf[65536];
            const ssize_t n = ::read(read_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            }
            return true;
        }
        int read_fd;
        int waits = 0;
        std::string got;
    } waiter(fds[0]);
    std::string bytes;
    for (int i = 0; bytes.size() < (1 << 20); ++i) {
        bytes += std::to_string(i) + "\n";
    }
    EXPECT_TRUE(write_all(fds[1], bytes.data(), bytes.size(), &waiter));
    ::close(fds[1]);
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        waiter.got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    EXPECT_GT(waiter.waits, 0);
    EXPECT_EQ(waiter.got, bytes);
}

// What has reached the reader's end so far, without waiting for more.
std::string arrived(int fd)
{
    std::string got;
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) {
            return got;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// Both streams go to one place, a pipe or a terminal, and what has newly
// arrived there is looked at after each write: the bytes of either are
// held, and sent before the other's, so they arrive in the order written;
// a terminal's are held together until the flush.
TEST(fd_output, holds_both_streams_and_keeps_their_order)
{
    struct step {
        bool to_err;
        const char* text;
        const char* new_by_pipe;
        const char* new_by_terminal;
    };
    const std::vector<step> steps = {
        {false, "a", "", ""},   {true, "b", "a", ""}, {true, "c", "", ""},
        {false, "d", "bc", ""}, {true, "e", "d", ""},
    };
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
        int reader, writer;
        if (terminal) {
            ASSERT_EQ(openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
        } else {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            reader = fds[0];
            writer = fds[1];
        }
        const int second = dup(writer);
        {
            fd_output out(writer, second);
            for (const step& st : steps) {
                st.to_err ? out.write_err(st.text) : out.write_out(st.text);
                EXPECT_EQ(arrived(reader), terminal ? st.new_by_terminal : st.new_by_pipe)
                    << "after " << st.text;
            }
            out.flush_out();
            EXPECT_EQ(arrived(reader), terminal ? "abcde" : "e");
        }
        ::close(second);
        ::close(writer);
        ::close(reader);
    }
}

}  // namespace
}  // namespace vesk::platform

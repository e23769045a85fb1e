#include "platform/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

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

}  // namespace
}  // namespace vesk::platform

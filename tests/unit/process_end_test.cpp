#include "platform/process_end.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vesk::platform {
namespace {

// What a child that ran body printed on its standard error, and its status.
struct ended {
    std::string err;
    int status = -1;
};

template <class body_fn>
ended in_child(body_fn body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        body();
        _exit(99);
    }
    ::close(fds[1]);
    ended e;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        e.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return e;
}

std::string scratch_file()
{
    char name[] = "/tmp/vesk_left_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    return name;
}

// A copy whose name could not be removed at once never outlives the
// process: removed when its source goes (and then forgotten), or at the
// end; a name that can't be removed even then is told, and the end that
// would have had status 0 has status 1.
TEST(process_end, a_file_left_is_removed_at_the_end_or_named)
{
    const std::string later = scratch_file();
    const ended at_end = in_child([&] {
        remove_at_end(later.c_str());
        end_process(0);
    });
    EXPECT_EQ(at_end.status, 0);
    EXPECT_EQ(at_end.err, "");
    EXPECT_NE(::access(later.c_str(), F_OK), 0) << later << " is still there";

    const std::string now = scratch_file();
    const ended at_once = in_child([&] {
        remove_at_end(now.c_str());
        remove_left_file(now.c_str());
        // Made again: forgotten, it is not removed at the end.
        std::FILE* again = std::fopen(now.c_str(), "w");
        std::fclose(again);
        end_process(0);
    });
    EXPECT_EQ(at_once.status, 0);
    EXPECT_EQ(::access(now.c_str(), F_OK), 0);
    ::unlink(now.c_str());

    // Not even root can remove a file of /proc.
    const ended never = in_child([] {
        remove_at_end("/proc/version");
        end_process(0);
    });
    EXPECT_EQ(never.status, 1);
    EXPECT_EQ(never.err.rfind("vesk: can't remove /proc/version, the copy of the input kept there: ", 0), 0u)
        << never.err;
}

// A terminal mode that can't be put back at the end is told, with why, and
// the end's status is 1.
TEST(process_end, a_mode_that_cant_be_put_back_is_told)
{
    const ended e = in_child([] {
        at_end_restore_with([] { return text::status(text::failure{EIO, "tcsetattr"}); });
        end_process(0);
    });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "vesk: can't put the terminal back in its mode (tcsetattr): Input/output error\n");
}

}  // namespace
}  // namespace vesk::platform

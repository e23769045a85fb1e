// Faults from outside while the pager runs: deadly signals, a terminal that
// hangs up, a standard output whose reader goes away. Each way out leaves the
// terminal in the mode it had before the pager started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// Where the pager is when the fault comes.
struct moment {
    const char* what;
    std::function<session_options(const scratch_dir&)> options;
    // Brings the running pager to that moment.
    std::function<testing::AssertionResult(pty_session&)> reach;
};

// A mode no program would set by chance, so that putting back "a sane mode"
// can't pass for putting back the one found.
void unusual_mode(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    mode.c_iflag |= IXANY;
    mode.c_cc[VKILL] = 0x0B;
    mode.c_cc[VMIN] = 3;
}

session_options file_of_lines(const scratch_dir& dir)
{
    session_options options;
    options.args = {dir.write("text.txt", numbered_lines(0, 100))};
    options.initial_mode = unusual_mode;
    return options;
}

session_options piped_lines(const scratch_dir&)
{
    session_options options;
    options.initial_mode = unusual_mode;
    return options;
}

// At the status prompt of a file.
const moment at_the_prompt{"at the prompt", file_of_lines,
                           [](pty_session& s) { return s.wait_until_reading(); }};

// `e` has read all that came through the pipe and waits for more.
const moment during_e{"during e", piped_lines, [](pty_session& s) {
                          s.feed_input(numbered_lines(0, 100));
                          if (auto r = s.wait_until_reading(); !r) {
                              return r;
                          }
                          s.send("e");
                          return s.wait_until_waiting_for_input();
                      }};

// The first page waits for lines that the pipe has not brought yet.
const moment on_a_slow_pipe{"while a read waits on a slow pipe", piped_lines, [](pty_session& s) {
                                s.feed_input(numbered_lines(0, 5));
                                if (auto r = s.wait_for_out(numbered_lines(0, 5)); !r) {
                                    return r;
                                }
                                return s.wait_until_waiting_for_input();
                            }};

TEST(faults, deadly_signal_restores_the_terminal_and_ends_by_that_signal)
{
    for (const moment& m : {at_the_prompt, during_e}) {
        // The last ones end the process by default though few programs
        // think of them.
        for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGIO, SIGPWR, SIGSTKFLT,
                              SIGRTMIN, SIGRTMAX}) {
            SCOPED_TRACE(std::string(m.what) + ", " + strsignal(sig));
            scratch_dir dir;
            pty_session s(m.options(dir));
            ASSERT_TRUE(m.reach(s));
            const std::size_t out_before = s.out().size(), err_before = s.err().size();
            s.send_signal(sig);
            const exit_result r = s.wait_exit();
            EXPECT_TRUE(r.killed_by(sig)) << r.describe();
            EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
            EXPECT_EQ(s.out().substr(out_before), "");
            EXPECT_EQ(s.err().substr(err_before), "");
        }
    }
}

// The hang-up sends SIGHUP; under nohup, where it is ignored, the terminal's
// reads fail instead. Either way the pager ends instead of spinning on a
// terminal that is gone.
TEST(faults, hang_up_ends_the_pager)
{
    for (const moment& m : {at_the_prompt, during_e, on_a_slow_pipe}) {
        for (const bool nohup : {false, true}) {
            SCOPED_TRACE(std::string(m.what) + (nohup ? ", SIGHUP ignored" : ""));
            scratch_dir dir;
            session_options options = m.options(dir);
            if (nohup) {
                options.before_exec = [] { signal(SIGHUP, SIG_IGN); };
            }
            pty_session s(options);
            ASSERT_TRUE(m.reach(s));
            s.hang_up();
            const exit_result r = s.wait_exit();
            if (nohup) {
                EXPECT_TRUE(r.exited_with(1)) << r.describe();
            } else {
                EXPECT_TRUE(r.killed_by(SIGHUP) || r.exited_with(1)) << r.describe();
            }
        }
    }
}

// Stopped from outside and continued, the pager sets its raw mode again,
// however the shell left the terminal meanwhile; Ctrl-C is then a key.
TEST(faults, raw_mode_comes_back_after_a_stop_and_continue)
{
    for (const moment& m : {at_the_prompt, during_e}) {
        SCOPED_TRACE(m.what);
        scratch_dir dir;
        pty_session s(m.options(dir));
        ASSERT_TRUE(m.reach(s));
        const termios raw = s.terminal_mode();
        s.send_signal(SIGSTOP);
        ASSERT_TRUE(s.wait_stopped());
        s.set_terminal_mode(s.mode_at_start());
        s.send_signal(SIGCONT);
        ASSERT_TRUE(
            s.wait_for("the raw mode", [&] { return mode_difference(raw, s.terminal_mode()).empty(); }));
        s.send("\x03");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(1)) << r.describe();
        EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
    }
}

// The reader of standard output goes away while ESC scrolls a pipe: the next
// page written fails, and the pager ends with status 1 instead of dying of
// SIGPIPE with the terminal raw.
TEST(faults, standard_output_lost_while_scrolling_ends_with_status_1)
{
    scratch_dir dir;
    pty_session s(piped_lines(dir));
    s.feed_input(numbered_lines(0, 30));
    ASSERT_TRUE(s.wait_until_reading());
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_out(numbered_lines(22, 8)));
    ASSERT_TRUE(s.wait_until_waiting_for_input());
    s.close_output();
    s.feed_input(numbered_lines(30, 5000));
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(1)) << r.describe();
    EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
}

// A standard output that can't be written from the first page on: the
// pager says why on the standard error and ends with status 1, the
// terminal as it was; a reader that went away is told nothing.
TEST(faults, standard_output_that_cant_be_written_is_told)
{
    struct case_ {
        const char* what;
        void (*set_up)();  // in the child, for its standard output
        std::string err;
    };
    const case_ cases[] = {
        {"a full device",
         [] {
             const int fd = open("/dev/full", O_WRONLY);
             if (fd < 0 || dup2(fd, 1) != 1) {
                 _exit(126);
             }
         },
         "vesk: can't write the standard output: No space left on device\n"},
        {"open for reading only",
         [] {
             const int fd = open("/dev/null", O_RDONLY);
             if (fd < 0 || dup2(fd, 1) != 1) {
                 _exit(126);
             }
         },
         "vesk: can't write the standard output: Bad file descriptor\n"},
        {"a pipe whose reader went away",
         [] {
             int fds[2];
             if (pipe(fds) != 0 || close(fds[0]) != 0 || dup2(fds[1], 1) != 1) {
                 _exit(126);
             }
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options = file_of_lines(dir);
        options.before_exec = c.set_up;
        pty_session s(options);
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(1)) << r.describe();
        EXPECT_EQ(s.err(), c.err);
        EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
    }
}

// A standard output whose reader never reads: the pages fill the pipe and
// the next write waits for room, hearing the keyboard meanwhile. q ends the
// pager as at the prompt, Ctrl-C with status 1, the terminal as it was.
TEST(faults, keys_are_heard_while_a_write_waits_for_room)
{
    struct case_ {
        const char* what;
        std::string key;
        int status;
    };
    const case_ cases[] = {{"q", "q", 0}, {"Ctrl-C", "\x03", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options;
        options.args = {dir.write("text.txt", numbered_lines(0, 20000))};
        options.initial_mode = unusual_mode;
        // The pager holds the pipe's reading end too, never read: no write
        // fails, and none finds room once the pipe is full.
        options.before_exec = [] {
            int fds[2];
            if (pipe(fds) != 0 || dup2(fds[1], 1) != 1) {
                _exit(126);
            }
        };
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        s.send("500 ");
        ASSERT_TRUE(s.wait_until_waiting_for_room());
        s.send(c.key);
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(c.status)) << r.describe();
        EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
    }
}

}  // namespace
}  // namespace vesk::e2e

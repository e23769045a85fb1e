// The terminal seen from outside: its raw mode while the pager runs, the mode
// put back on every way out, signals, a hang-up, and a lost standard output.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// A mode no program would set by chance, so that putting back "a sane mode"
// can't pass for putting back the one found.
void unusual_mode(termios& mode)
{
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    mode.c_iflag |= IXANY;
    mode.c_cc[VKILL] = 0x0B;
    mode.c_cc[VMIN] = 3;
    mode.c_cc[VTIME] = 2;
}

session_options paging(const scratch_dir& dir, int lines = 100)
{
    session_options options;
    options.args = {dir.write("text.txt", numbered_lines(0, lines))};
    options.initial_mode = unusual_mode;
    return options;
}

TEST(terminal, is_raw_while_the_pager_runs)
{
    scratch_dir dir;
    pty_session s(paging(dir));
    const termios before = s.mode_at_start();
    ASSERT_TRUE(s.wait_until_reading());
    const termios raw = s.terminal_mode();
    for (auto [name, flag] :
         {std::pair{"ICANON", ICANON}, {"ECHO", ECHO}, {"ISIG", ISIG}, {"IEXTEN", IEXTEN}}) {
        EXPECT_EQ(raw.c_lflag & flag, 0u) << name;
    }
    for (auto [name, flag] : {std::pair{"IXON", IXON}, {"ICRNL", ICRNL}}) {
        EXPECT_EQ(raw.c_iflag & flag, 0u) << name;
    }
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag & (OPOST | ONLCR), before.c_oflag & (OPOST | ONLCR));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

TEST(terminal, mode_is_put_back_on_every_way_out)
{
    struct case_ {
        const char* what;
        std::function<void(pty_session&)> leave;
        std::function<bool(const exit_result&)> expected;
    };
    auto by_signal = [](int sig) {
        return case_{strsignal(sig), [sig](pty_session& s) { s.send_signal(sig); },
                     [sig](const exit_result& r) { return r.killed_by(sig) || r.exited_with(1); }};
    };
    auto re_raised = [](int sig) {
        return case_{strsignal(sig), [sig](pty_session& s) { s.send_signal(sig); },
                     [sig](const exit_result& r) { return r.killed_by(sig); }};
    };
    const case_ cases[] = {
        {"q", [](pty_session& s) { s.send("q"); }, [](const exit_result& r) { return r.exited_with(0); }},
        {"Ctrl-C", [](pty_session& s) { s.send("\x03"); },
         [](const exit_result& r) { return r.exited_with(1); }},
        {"end of the last file",
         [](pty_session& s) {
             s.send("9 ");
             EXPECT_TRUE(s.wait_until_reading());
             s.send(" ");
         },
         [](const exit_result& r) { return r.exited_with(0); }},
        {"standard output lost",
         [](pty_session& s) {
             s.close_output();
             s.send(" ");
         },
         [](const exit_result& r) { return r.exited_with(1); }},
        by_signal(SIGTERM),
        by_signal(SIGINT),
        by_signal(SIGQUIT),
        by_signal(SIGHUP),
        re_raised(SIGSEGV),
        re_raised(SIGABRT),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        pty_session s(paging(dir));
        const termios before = s.mode_at_start();
        ASSERT_TRUE(s.wait_until_reading());
        c.leave(s);
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(c.expected(r)) << r.describe();
        EXPECT_EQ(mode_difference(before, s.terminal_mode()), "");
    }
}

TEST(terminal, hang_up_ends_the_program)
{
    scratch_dir dir;
    pty_session s(paging(dir));
    ASSERT_TRUE(s.wait_until_reading());
    s.hang_up();
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(1) || r.killed_by(SIGHUP)) << r.describe();
}

TEST(terminal, raw_mode_comes_back_after_a_stop_from_outside)
{
    scratch_dir dir;
    pty_session s(paging(dir));
    const termios before = s.mode_at_start();
    ASSERT_TRUE(s.wait_until_reading());
    s.send_signal(SIGSTOP);
    ASSERT_TRUE(s.wait_stopped());
    // As a shell does while the job is stopped.
    s.set_terminal_mode(before);
    s.send_signal(SIGCONT);
    ASSERT_TRUE(s.wait_until_reading());
    EXPECT_EQ(s.terminal_mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ^C reaches the pager as a key, not as a signal.
    s.send("\x03");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(1)) << r.describe();
}

TEST(terminal, ctrl_c_while_a_pipe_is_slow_ends_with_status_1)
{
    session_options options;
    pty_session s(options);
    s.feed_input("first\n");
    ASSERT_TRUE(s.wait_for_out("first\n"));
    // The page waits for more of the pipe; the keyboard is watched meanwhile.
    s.send("\x03");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(1)) << r.describe();
}

TEST(terminal, without_a_terminal_nothing_is_paged)
{
    scratch_dir dir;
    session_options options;
    options.args = {"+5", dir.write("text.txt", numbered_lines(0, 30))};
    options.controlling_terminal = false;
    pty_session s(options);
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(1)) << r.describe();
    EXPECT_EQ(s.out(), "Starting at character 5\n");
    EXPECT_EQ(s.err().rfind("vesk: ", 0), 0u) << s.err();
    EXPECT_EQ(s.err().find('\n'), s.err().size() - 1) << s.err();
}

}  // namespace
}  // namespace vesk::e2e

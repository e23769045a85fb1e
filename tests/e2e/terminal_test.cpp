// The terminal seen from outside: its raw mode while the pager runs, the mode
// put back on every way out, signals, a hang-up, and a lost standard output;
// the controlling terminal, or the one the standard streams are on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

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

// Where the keys come from: the controlling terminal, or, in a process that
// has none, the terminal its standard error or output is on. Each works the
// same in every way tested here.
struct keyboard_setting {
    const char* what;
    bool controlling_terminal;
    bool output_on_terminal;
    bool error_on_terminal;
    bool error_write_only = false;  // standard error can't be read from
};
const keyboard_setting keyboards[] = {
    {"/dev/tty", true, false, false},
    {"standard error, no controlling terminal", false, false, true},
    {"standard output, no controlling terminal", false, true, false},
    {"both on the terminal, no controlling terminal", false, true, true},
    {"standard error open for writing only, no controlling terminal", false, false, true, true},
};

session_options paging(const scratch_dir& dir, const keyboard_setting& keys = keyboards[0], int lines = 100)
{
    session_options options;
    options.args = {dir.write("text.txt", numbered_lines(0, lines))};
    options.initial_mode = unusual_mode;
    options.controlling_terminal = keys.controlling_terminal;
    options.output_on_terminal = keys.output_on_terminal;
    options.error_on_terminal = keys.error_on_terminal;
    if (keys.error_write_only) {
        options.before_exec = [] {
            const int fd = open("/proc/self/fd/2", O_WRONLY | O_NOCTTY);
            if (fd < 0 || dup2(fd, 2) < 0) {
                _exit(126);
            }
            close(fd);
        };
    }
    return options;
}

// The first page, wherever the standard output is.
bool shows_the_first_page(const pty_session& s)
{
    const std::string& out = s.out().empty() ? s.terminal_output() : s.out();
    return out.find("line 0021") != std::string::npos && out.find("(? for commands): ") != std::string::npos;
}

// Runs check on a pager started with each keyboard in turn, at its first
// prompt.
void with_each_keyboard(const std::function<void(const keyboard_setting&, pty_session&)>& check)
{
    for (const keyboard_setting& keys : keyboards) {
        SCOPED_TRACE(keys.what);
        scratch_dir dir;
        pty_session s(paging(dir, keys));
        ASSERT_TRUE(s.wait_until_reading());
        check(keys, s);
    }
}

TEST(terminal, is_raw_while_the_pager_runs)
{
    with_each_keyboard([](const keyboard_setting&, pty_session& s) {
        const termios before = s.mode_at_start();
        EXPECT_TRUE(shows_the_first_page(s)) << s.out() << s.terminal_output();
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
        EXPECT_EQ(mode_difference(before, s.terminal_mode()), "");
    });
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
        with_each_keyboard([&](const keyboard_setting& keys, pty_session& s) {
            // A standard output on the terminal has no reader to lose.
            if (keys.output_on_terminal && std::string_view(c.what) == "standard output lost") {
                return;
            }
            c.leave(s);
            const exit_result r = s.wait_exit();
            EXPECT_TRUE(c.expected(r)) << r.describe();
            EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
        });
    }
}

TEST(terminal, hang_up_ends_the_program)
{
    with_each_keyboard([](const keyboard_setting&, pty_session& s) {
        s.hang_up();
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(1) || r.killed_by(SIGHUP)) << r.describe();
    });
}

TEST(terminal, raw_mode_comes_back_after_a_stop_from_outside)
{
    with_each_keyboard([](const keyboard_setting&, pty_session& s) {
        const termios before = s.mode_at_start();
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
    });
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

// With no terminal anywhere (no controlling one, standard output and error
// on pipes) there are no keys: one line says why, and nothing is paged.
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

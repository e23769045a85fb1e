// Running a program with ! and coming back: the program's arguments and
// environment, the messages, the terminal handed over and taken back, and
// the page redrawn.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// A pager on the second page of a 100-line file (lines 0 to 43 shown), with
// the standard input a pipe of its own.
struct run_fixture {
    explicit run_fixture(std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"})
        : path(dir.write("hundred.txt", numbered_lines(0, 100))), s([&] {
              session_options options;
              options.args = {path, dir.write("second.txt", numbered_lines(0, 3, "next"))};
              options.env = std::move(env);
              return options;
          }())
    {
        EXPECT_TRUE(s.wait_until_reading());
        EXPECT_TRUE(s.type(" "));
    }

    // Types ! and the entry, as a person would: the entry only once the
    // dialog reads it (keys typed ahead of it are dropped). Then waits for
    // the program to have run, or, with start(), to say "started".
    testing::AssertionResult run(std::string_view entry)
    {
        return enter(entry, "Hit any key to continue ....");
    }
    testing::AssertionResult start(std::string_view entry) { return enter(entry, "started\n"); }
    testing::AssertionResult enter(std::string_view entry, std::string_view until)
    {
        mark = s.out().size();
        if (auto r = s.type("!"); !r) {
            return r;
        }
        s.send(entry);
        s.send("\r");
        return s.wait_for_out(until, mark);
    }
    std::string since_mark() const { return s.out().substr(mark); }

    scratch_dir dir;
    std::string path;
    pty_session s;
    std::size_t mark = 0;
};

TEST(run_program, runs_it_with_its_words_and_redraws_from_23_lines_above)
{
    run_fixture f;
    ASSERT_TRUE(f.run("printf <%s> one \"two words\"  three"));
    EXPECT_NE(f.since_mark().find("<one><two words><three>Hit any key"), std::string::npos) << f.since_mark();
    ASSERT_TRUE(f.s.type("x"));
    // Lines 0..43 were shown: the page now shows lines 20..41 (the 21st to
    // the 42nd) and the count stands one above the last line shown.
    const std::string after = f.since_mark();
    const std::size_t page = after.find(numbered_lines(20, 22));
    ASSERT_NE(page, std::string::npos) << after;
    EXPECT_EQ(after.substr(page), numbered_lines(20, 22) + prompt("41.0", 43));
}

TEST(run_program, blank_entry_runs_the_last_command_again)
{
    run_fixture f;
    ASSERT_TRUE(f.run("printf [%s] a \"b c\""));
    ASSERT_TRUE(f.s.type("x"));
    ASSERT_TRUE(f.run(""));
    EXPECT_NE(f.since_mark().find("\n!printf [%s] a \"b c\"\n[a][b c]Hit any key"), std::string::npos)
        << f.since_mark();
}

TEST(run_program, what_cannot_be_run_is_reported_and_the_page_comes_back)
{
    struct case_ {
        const char* what;
        std::string entry;
        std::string err;
    };
    const case_ cases[] = {
        {"first blank entry", "", "Can't execute < >\n"},
        {"no such program", "no-such-program-here x y", "Can't execute <no-such-program-here x y>\n"},
        {"a name with a full stop", "prog.exe a", "\a<prog.exe> is not a command\n"},
        {"a path through a directory with a full stop", "./bin/prog", "\a<./bin/prog> is not a command\n"},
        {"a directory is no program", "/tmp", "Can't execute </tmp >\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_fixture f;
        ASSERT_TRUE(f.run(c.entry));
        EXPECT_EQ(f.s.err(), c.err);
        ASSERT_TRUE(f.s.type("x"));
        EXPECT_NE(f.since_mark().find(numbered_lines(20, 22) + prompt("41.0", 43)), std::string::npos)
            << f.since_mark();
    }
}

// VESKSECURE=1 turns ! off: the bell and one line, and the prompt again with
// the page as it was. Any other value, or none, leaves it on.
TEST(run_program, vesksecure_1_turns_it_off)
{
    struct case_ {
        const char* setting;  // added to the environment unless empty
        bool turned_off;
    };
    const case_ cases[] = {{"VESKSECURE=1", true}, {"VESKSECURE=0", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        if (*c.setting != '\0') {
            env.push_back(c.setting);
        }
        run_fixture f(env);
        if (!c.turned_off) {
            ASSERT_TRUE(f.run("true"));
            EXPECT_EQ(f.s.err(), "");
            continue;
        }
        f.mark = f.s.out().size();
        ASSERT_TRUE(f.s.type("!"));
        EXPECT_EQ(f.since_mark(), "!" + blank_line + prompt("43.0", 44));
        EXPECT_EQ(f.s.err(), "\avesk: ! is turned off (VESKSECURE)\n");
        ASSERT_TRUE(f.s.type(" "));
        EXPECT_TRUE(f.since_mark().ends_with(numbered_lines(44, 22) + prompt("65.0", 66))) << f.since_mark();
    }
}

TEST(run_program, the_program_sees_an_empty_cmdline)
{
    run_fixture f({"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "CMDLINE=from the pager"});
    ASSERT_TRUE(f.run("env"));
    EXPECT_NE(f.since_mark().find("\nCMDLINE=\n"), std::string::npos) << f.since_mark();
    EXPECT_EQ(f.since_mark().find("from the pager"), std::string::npos) << f.since_mark();
}

// Nothing of the pager's own reaches the program: no descriptor beyond the
// three standard ones, no blocked or ignored signal.
TEST(run_program, the_program_starts_clean)
{
    run_fixture f;
    ASSERT_TRUE(f.run("ls /proc/self/fd"));
    EXPECT_NE(f.since_mark().find("/proc/self/fd\r0\n1\n2\n3\nHit any key"), std::string::npos)
        << "3 is ls's own listing of the folder: " << f.since_mark();
    ASSERT_TRUE(f.s.type("x"));
    ASSERT_TRUE(f.run("grep -E ^Sig(Blk|Ign): /proc/self/status"));
    const std::string shown = f.since_mark();
    EXPECT_NE(shown.find("SigBlk:\t0000000000000000\n"), std::string::npos) << shown;
    // Signals 1 to 31; the C library keeps a few real-time ones to itself.
    const std::size_t ignored = shown.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << shown;
    EXPECT_EQ(std::stoull(shown.substr(ignored + 8, 16), nullptr, 16) & 0x7FFFFFFF, 0u) << shown;
}

TEST(run_program, a_program_that_removes_the_file_ends_its_view)
{
    run_fixture f;
    ASSERT_TRUE(f.run("rm " + f.path));
    ASSERT_TRUE(f.s.type("x"));
    EXPECT_EQ(f.s.err(), "vesk: can't open " + f.path + "\n");
    EXPECT_NE(f.since_mark().find(numbered_lines(0, 3, "next")), std::string::npos) << f.since_mark();
}

// The terminal is in the mode the pager found while the program runs, and
// in the pager's raw mode again afterwards, whatever the program left.
TEST(run_program, hands_the_terminal_over_in_its_first_mode_and_takes_it_back)
{
    run_fixture f;
    const termios raw = f.s.terminal_mode();
    ASSERT_TRUE(
        f.run("sh -c \"stty -g -F /dev/tty > " + f.dir.path("during") + "; stty raw -echo -F /dev/tty\""));
    std::ifstream during(f.dir.path("during"));
    std::string seen;
    std::getline(during, seen);
    ASSERT_FALSE(seen.empty());
    // The same mode written out by stty for the mode at start.
    termios start = f.s.mode_at_start();
    char expected[512];
    std::snprintf(expected, sizeof expected, "%x:%x:%x:%x", start.c_iflag, start.c_oflag, start.c_cflag,
                  start.c_lflag);
    EXPECT_EQ(seen.substr(0, std::strlen(expected)), expected);
    ASSERT_TRUE(f.s.type("x"));
    EXPECT_EQ(mode_difference(raw, f.s.terminal_mode()), "");
    f.s.send("q");
    EXPECT_TRUE(f.s.wait_exit().exited_with(0));
    EXPECT_EQ(mode_difference(f.s.mode_at_start(), f.s.terminal_mode()), "");
}

TEST(run_program, ctrl_c_stops_the_program_not_the_pager)
{
    run_fixture f;
    ASSERT_TRUE(f.start("sh -c \"echo started; exec sleep 60\""));
    f.s.send("\x03");
    ASSERT_TRUE(f.s.wait_for_out("Hit any key to continue ....", f.mark));
    ASSERT_TRUE(f.s.type("x"));
    EXPECT_NE(f.since_mark().find(prompt("41.0", 43)), std::string::npos);
}

TEST(run_program, a_key_typed_while_it_runs_answers_the_prompt)
{
    run_fixture f;
    // The program reads the pager's standard input, not the terminal.
    ASSERT_TRUE(f.start("sh -c \"echo started; exec cat\""));
    f.s.send("k");
    f.s.close_input();
    ASSERT_TRUE(f.s.wait_for_out("Hit any key to continue ....k", f.mark));
    ASSERT_TRUE(f.s.wait_until_reading());
    EXPECT_NE(f.since_mark().find(prompt("41.0", 43)), std::string::npos);
}

TEST(run_program, viewing_the_standard_input_ends_its_view)
{
    session_options options;
    pty_session s(options);
    s.feed_input(numbered_lines(0, 30));
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type("!"));
    s.send("true\r");
    ASSERT_TRUE(s.wait_for_out("Hit any key to continue ...."));
    s.send("x");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    EXPECT_EQ(s.err(), "vesk: can't open (standard input)\n");
}

// A FIFO named on the command line stays open across the run: what came
// through it is redrawn from its copy, and what its writer sends after is
// read on. Opened again, it would have lost both.
TEST(run_program, a_fifo_stays_open_across_the_run)
{
    scratch_dir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string text = numbered_lines(0, 50);
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    session_options options;
    options.args = {fifo};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type(" "));
    ASSERT_TRUE(s.type("!"));
    s.send("true\r");
    ASSERT_TRUE(s.wait_for_out("Hit any key to continue ...."));
    std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type("x"));
    EXPECT_TRUE(s.out().substr(mark).ends_with(numbered_lines(20, 22) + prompt(" 0.0", 43)))
        << s.out().substr(mark);

    const std::string more = numbered_lines(50, 10);
    ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(writer);
    mark = s.out().size();
    ASSERT_TRUE(s.type("2 "));
    EXPECT_EQ(s.out().substr(mark), "2 " + blank_line + numbered_lines(42, 18) + prompt(" 0.0", 61));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    EXPECT_EQ(s.err(), end_banner(true));
}

}  // namespace
}  // namespace vesk::e2e

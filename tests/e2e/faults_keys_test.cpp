// Hostile keys, end to end: bursts typed ahead, escape sequences split
// across reads, a lone ESC, UTF-8, entries far longer than their buffer,
// and programs run with ! that misuse the terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <string>
#include <string_view>

#include "e2e/pager_text.h"
#include "e2e/process_probe.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// pattern repeated and cut to size bytes (the last key may be cut too).
std::string burst(std::string_view pattern, std::size_t size)
{
    std::string keys;
    while (keys.size() < size) {
        keys += pattern;
    }
    keys.resize(size);
    return keys;
}

// Keys typed while a page waits for a slow pipe end the wait: the prompt
// comes with the lines shown so far and drops the keys, however many the
// terminal held: commands among them (q, e, a count, space) do nothing.
// The pager is stopped while the terminal fills, so that every key is there
// before it hears the first: a key written after the drop would be read.
TEST(hostile_keys, typed_ahead_of_a_prompt_are_dropped)
{
    session_options options;
    pty_session s(options);
    s.feed_input(numbered_lines(0, 5));
    ASSERT_TRUE(s.wait_for_out(numbered_lines(0, 5)));
    ASSERT_TRUE(s.wait_until_waiting_for_input());
    s.send_signal(SIGSTOP);
    ASSERT_TRUE(s.wait_stopped());
    const std::size_t typed = s.send_what_fits(burst("qe5 \rx\x1b[Ab\xc3\xa9/", 64 * 1024));
    s.send_signal(SIGCONT);
    ASSERT_GT(typed, 512u) << "more than the pager's own queue holds";
    ASSERT_TRUE(s.wait_for_out(prompt(" 0.0", 5)));
    ASSERT_TRUE(s.wait_until_reading());
    EXPECT_EQ(s.out(), numbered_lines(0, 5) + prompt(" 0.0", 5));
    EXPECT_EQ(s.err(), "");
    s.feed_input(numbered_lines(5, 22));
    ASSERT_TRUE(s.type(" "));
    EXPECT_TRUE(s.out().ends_with(numbered_lines(5, 22) + prompt(" 0.0", 27))) << s.out();
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

// Keys that land while the pager is busy (here: stopped) are dropped by the
// next prompt, all but Ctrl-C, which ends the pager with status 1 however
// many came before it. The first key of the burst is taken by the prompt
// that was waiting, and shows a page.
TEST(hostile_keys, ctrl_c_typed_ahead_is_heard_behind_a_burst)
{
    struct case_ {
        const char* what;
        std::string keys;
        int status;  // -1: the pager waits at the prompt
    };
    const case_ cases[] = {
        {"1,000 spaces, then Ctrl-C", std::string(1000, ' ') + "\x03", 1},
        {"Ctrl-C among 1,000 spaces", std::string(500, ' ') + "\x03" + std::string(500, ' '), 1},
        {"1,000 spaces", std::string(1000, ' '), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options;
        options.args = {dir.write("text.txt", numbered_lines(0, 30000))};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        s.send_signal(SIGSTOP);
        ASSERT_TRUE(s.wait_stopped());
        s.send(c.keys);
        s.send_signal(SIGCONT);
        // The prompt after the second page drops the keys before it is shown.
        const std::string two_pages =
            numbered_lines(0, 22) + prompt(" 0.1", 22) + " " + blank_line + numbered_lines(22, 22);
        if (c.status < 0) {
            ASSERT_TRUE(s.wait_until_reading());
            EXPECT_EQ(s.out(), two_pages + prompt(" 0.1", 44));
            s.send("q");
            EXPECT_TRUE(s.wait_exit().exited_with(0));
            continue;
        }
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(c.status)) << r.describe();
        EXPECT_EQ(s.out(), two_pages);
        EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
    }
}

// 64 KiB of keys in one write at the prompt, every one of which shows the
// command box: the pager reads them all, and each box's prompt drops what
// is waiting by then, so far fewer boxes come than keys were typed.
TEST(hostile_keys, a_64_kib_burst_at_the_prompt_is_read_through)
{
    scratch_dir dir;
    session_options options;
    options.args = {dir.write("text.txt", numbered_lines(0, 100))};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    // x, Z, up, F5, two UTF-8 characters, F2: seven keys in 18 bytes.
    const std::string_view pattern = "xZ\x1b[A\x1b[15~\xc3\xa9\xe2\x82\xac\x1bOQ";
    // Whole patterns: a sequence left pending would take the q typed next.
    const std::string keys = burst(pattern, (64 * 1024 / pattern.size() + 1) * pattern.size());
    s.send(keys);
    ASSERT_TRUE(s.wait_until_reading());
    const std::size_t boxes = count_of(s.err(), help_box(true));
    EXPECT_GE(boxes, 1u);
    EXPECT_LT(boxes, keys.size() / pattern.size() * 7);
    s.send("q");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
}

// A pager on the first page of a 100-line file.
struct paging_fixture {
    paging_fixture()
        : s([&] {
              session_options options;
              options.args = {dir.write("text.txt", numbered_lines(0, 100))};
              return options;
          }())
    {
        EXPECT_TRUE(s.wait_until_reading());
    }
    scratch_dir dir;
    pty_session s;
};

// What the / entry echoes for keys that come as escape sequences and UTF-8:
// a UTF-8 character shows as itself, a key without a character (a byte that
// is not UTF-8 among them) as a blank, ESC as a left arrow.
TEST(hostile_keys, entry_echoes_each_key_as_decoded)
{
    struct case_ {
        const char* what;
        std::vector<std::string> writes;  // each written once the echo so far is seen
        std::string echo;
    };
    std::string arrows;
    for (int i = 0; i < 100; ++i) {
        arrows += "\x1b[A";
    }
    const case_ cases[] = {
        // 300 bytes: the pager's reads of 256 bytes cut one of them.
        {"arrows split across reads", {arrows}, std::string(100, ' ')},
        {"function keys and Home", {"\x1bOP\x1b[24~\x1b[[A\x1b[1;5H\x1b[H"}, "     "},
        {"UTF-8 keys, echoed as typed",
         {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xbc"},
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xbc"},
        {"invalid UTF-8, a key per byte", {"\xff\xc3("}, "  ("},
        {"a lone ESC, then [A", {"\x1b", "[A"}, "\u2190[A"},
        {"ESC and a letter", {"\x1bx"}, "\u2190x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paging_fixture f;
        ASSERT_TRUE(f.s.type("/"));
        const std::size_t mark = f.s.out().size();
        for (const std::string& keys : c.writes) {
            f.s.send(keys);
            // An ESC alone is a key once no byte followed it for a while.
            ASSERT_TRUE(f.s.wait_for("the keys' echo",
                                     [&] { return f.s.out().size() > mark && f.s.out().back() != '/'; }));
        }
        ASSERT_TRUE(f.s.wait_for_out(c.echo, mark));
        f.s.send("\r");
        ASSERT_TRUE(f.s.wait_until_reading());
        const std::string out = f.s.out().substr(mark);
        EXPECT_EQ(out.substr(0, out.find('\r')), c.echo);
        f.s.send("q");
        EXPECT_TRUE(f.s.wait_exit().exited_with(0));
    }
}

// ESC typed, or pasted, into an entry: each message that repeats the entry
// shows it as the echo did, so no second copy of it reaches the terminal
// raw. The search still finds the ESC typed.
TEST(hostile_keys, messages_repeat_an_entry_as_it_was_echoed)
{
    struct entry {
        char command;
        std::vector<std::string> writes;  // each written once the echo so far is seen
    };
    struct case_ {
        const char* what;
        std::vector<entry> entries;
        std::string out;  // in standard output, with each ESC as its echo
        std::string err;  // all of standard error, the same
    };
    const case_ cases[] = {
        {"an illegal expression", {{'/', {"\x1b", "(0("}}}, "\rIllegal regular expression: \x1b(0(\n", ""},
        {"the expression searched for", {{'/', {"\x1b", "]0;TITLE\x07"}}}, "\r/\x1b]0;TITLE\x07\n", ""},
        {"a program that can't be run", {{'!', {"\x1b", "c"}}}, "", "Can't execute <\x1b" "c >\n"},
        {"a name that is not a command, and the repeat",
         {{'!', {"a.", "\x1b", "c"}}, {'!', {}}},
         "\n!a.\x1b" "c \n",
         "\a<a.\x1b" "c> is not a command\n\a<a.\x1b" "c> is not a command\n"},
    };
    const std::string title_line = "x\x1b]0;TITLE\x07\n";
    for (const char* locale : {"C.UTF-8", "C"}) {
        const std::string esc = std::string(locale) == "C" ? "?" : "\u2190";
        const auto echoed = [&esc](std::string text) {
            for (std::size_t at; (at = text.find('\x1b')) != std::string::npos;) {
                text.replace(at, 1, esc);
            }
            return text;
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.what);
            scratch_dir dir;
            session_options options;
            options.args = {dir.write("text.txt", numbered_lines(0, 30) + title_line + numbered_lines(30, 30))};
            options.env = {std::string("LANG=") + locale, std::string("LC_ALL=") + locale};
            pty_session s(options);
            ASSERT_TRUE(s.wait_until_reading());
            for (const entry& e : c.entries) {
                ASSERT_TRUE(s.type(std::string(1, e.command)));
                for (const std::string& keys : e.writes) {
                    const std::size_t before = s.out().size();
                    s.send(keys);
                    // An ESC alone is a key once no byte followed it for a while.
                    ASSERT_TRUE(s.wait_for("the keys' echo", [&] { return s.out().size() > before; }));
                }
                s.send("\r");
                if (e.command == '!') {
                    ASSERT_TRUE(s.wait_for_out("Hit any key to continue ...."));
                    s.send("x");
                }
                ASSERT_TRUE(s.wait_until_reading());
            }
            EXPECT_NE(s.out().find(echoed(c.out)), std::string::npos) << s.out();
            EXPECT_EQ(s.err(), echoed(c.err));
            // The raw ESC reaches the terminal only as the page text with it.
            EXPECT_EQ(count_of(s.out(), "\x1b"), count_of(s.out(), title_line)) << s.out();
            if (c.entries[0].writes[1][0] == ']') {
                std::string rule = "\r";
                for (int i = 0; i < 79; ++i) {
                    rule += esc == "?" ? "=" : "\u2550";
                }
                EXPECT_NE(s.out().find(rule + "\n" + title_line), std::string::npos) << "the match begins the page";
            }
            s.send("q");
            EXPECT_TRUE(s.wait_exit().exited_with(0));
        }
    }
}

// 10,000 characters typed at the / and ! prompts: the entry keeps 127 of
// them, and each one past that only rings the bell, its echo never written.
TEST(hostile_keys, ten_thousand_characters_at_an_entry_keep_127)
{
    const std::string typed(10000, 'a');
    const std::string kept(127, 'a');
    const std::string refused(10000 - 127, '\a');
    struct case_ {
        char command;
        std::string out;
        std::string err;
        std::string then;
    };
    const case_ cases[] = {
        {'/', blank_line + "/" + kept + "\n", end_banner(true), ""},
        {'!', "Hit any key to continue ....", "Can't execute <" + kept + " >\n", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.command));
        paging_fixture f;
        ASSERT_TRUE(f.s.type(std::string(1, c.command)));
        f.s.send(typed + "\r");
        ASSERT_TRUE(f.s.wait_for_out(c.out));
        ASSERT_TRUE(f.s.wait_until_reading());
        EXPECT_EQ(f.s.out().find(kept + "a"), std::string::npos) << "a refused key was echoed";
        EXPECT_EQ(f.s.err().substr(0, refused.size()), refused);
        EXPECT_NE(f.s.err().find(c.err, refused.size()), std::string::npos)
            << f.s.err().substr(refused.size());
        ASSERT_TRUE(f.s.type(c.then));
        f.s.send("q");
        EXPECT_TRUE(f.s.wait_exit().exited_with(0));
    }
}

// What an entry searches for or runs is its text as it stands when Enter is
// typed: UTF-8 characters whole, what was erased forgotten. Ctrl-C in an
// entry ends the pager with status 1, as at the prompt, also in the first of
// 32767 searches. (*UTF) is an illegal expression rather than a crash on
// the invalid UTF-8 below.
TEST(hostile_keys, an_entry_does_what_its_text_says)
{
    std::string rule = "\r";
    for (int i = 0; i < 79; ++i) {
        rule += "\u2550";
    }
    rule += "\n";
    const std::string text = numbered_lines(0, 22) + "caf\n" + "caf\xc3\xa9 au lait\n" + "\xc3\xa9t\xc3\xa9\n"
                             + std::string(60, '\xff') + "\n" + numbered_lines(22, 30);
    struct case_ {
        const char* what;
        std::string command;  // typed at the prompt
        std::string entry;  // sent in one write once the entry reads
        std::vector<std::string> shows;  // on standard output after that, in order
        int status;  // 1: the entry ends the pager; 0: x and q end it
    };
    const case_ cases[] = {
        {"a search for UTF-8",
         "/",
         "caf\xc3\xa9\r",
         {blank_line + "/caf\xc3\xa9\n", rule + "caf\xc3\xa9 au lait\n"},
         0},
        {"a search that begins with UTF-8",
         "/",
         "\xc3\xa9t\r",
         {blank_line + "/\xc3\xa9t\n", rule + "\xc3\xa9t\xc3\xa9\n"},
         0},
        {"UTF-8 in a command", "!", "echo caf\xc3\xa9 au lait\r", {"\rcaf\xc3\xa9 au lait\nHit any key"}, 0},
        {"a command typed after erasing another",
         "!",
         "ab cd\x7f\x7f\x7f\x7f\x7fprintf <%s> q\r",
         {"\r<q>Hit any key"},
         0},
        {"a blank erased inside the name", "!", "l \x7fs -d /\r", {"\r/\nHit any key"}, 0},
        {"a vertical tab ends the name", "!", "printf\x0b<%s> q\r", {"\r<q>Hit any key"}, 0},
        {"a form feed ends the name", "!", "printf\x0c[%s] q\r", {"\r[q]Hit any key"}, 0},
        {"a search with no match shows the last line",
         "/",
         "no such text\r",
         {blank_line + "/no such text\n", rule + "line 0051\n" + prompt("98.3", 56)},
         0},
        {"(*UTF) on invalid UTF-8", "/", "(*UTF)\\X\r", {"\rIllegal regular expression: (*UTF)\\X\n"}, 0},
        {"Ctrl-C in an entry", "/", "ab\x03", {}, 1},
        {"Ctrl-C after a count of 32767", "32767/", "x\x03", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options;
        options.args = {dir.write("text", text)};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        ASSERT_TRUE(s.type(c.command));
        const std::size_t mark = s.out().size();
        s.send(c.entry);
        if (c.status == 1) {
            const exit_result r = s.wait_exit();
            EXPECT_TRUE(r.exited_with(1)) << r.describe();
            EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
            continue;
        }
        std::size_t at = mark;
        for (const std::string& piece : c.shows) {
            EXPECT_TRUE(s.wait_for_out(piece, at));
            at = std::min(s.out().find(piece, at), s.out().size());
        }
        ASSERT_TRUE(s.wait_until_reading());
        if (c.command == "!") {
            ASSERT_TRUE(s.type("x"));
        }
        s.send("q");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(0)) << r.describe();
    }
}

// A program run with ! that reads the terminal gets it in the mode found at
// start, a cooked line at a time; one that sets it raw and dies of SIGKILL
// leaves it raw, and the pager's own mode comes back after it.
TEST(hostile_keys, programs_get_a_cooked_terminal_and_the_pager_its_raw_mode_back)
{
    paging_fixture f;
    const termios raw = f.s.terminal_mode();
    ASSERT_TRUE(f.s.type("!"));
    f.s.send("sh -c \"echo ready; read line < /dev/tty; echo got:$line\"\r");
    ASSERT_TRUE(f.s.wait_for_out("ready\n"));
    EXPECT_EQ(mode_difference(f.s.mode_at_start(), f.s.terminal_mode()), "");
    f.s.send("a line\r");
    ASSERT_TRUE(f.s.wait_for_out("got:a line\nHit any key to continue ...."));
    EXPECT_EQ(mode_difference(raw, f.s.terminal_mode()), "");
    ASSERT_TRUE(f.s.type("x"));

    const std::size_t mark = f.s.out().size();
    ASSERT_TRUE(f.s.type("!"));
    f.s.send("sh -c \"stty raw -echo -F /dev/tty; kill -KILL $$\"\r");
    ASSERT_TRUE(f.s.wait_for_out("Hit any key to continue ....", mark));
    ASSERT_TRUE(f.s.wait_until_reading());
    EXPECT_EQ(mode_difference(raw, f.s.terminal_mode()), "");
    ASSERT_TRUE(f.s.type("x"));
    f.s.send("q");
    EXPECT_TRUE(f.s.wait_exit().exited_with(0));
    EXPECT_EQ(mode_difference(f.s.mode_at_start(), f.s.terminal_mode()), "");
}

// While the standard input is viewed, a program run with ! reads the
// pager's own terminal descriptor; one that makes it non-blocking leaves
// it so, and the pager makes its reads block again.
TEST(hostile_keys, a_program_that_sets_the_terminal_non_blocking_leaves_it_blocking)
{
    session_options options;
    pty_session s(options);
    s.feed_input(numbered_lines(0, 30));
    ASSERT_TRUE(s.wait_until_reading());
    const termios raw = s.terminal_mode();
    const int tty_fd = fd_open_on(s.pid(), "/dev/tty");
    ASSERT_GE(tty_fd, 0);
    ASSERT_TRUE(s.type("!"));
    s.send(
        "perl -MFcntl -e \"fcntl STDIN, F_SETFL, O_NONBLOCK;"
        " print fcntl(STDIN, F_GETFL, 0) & O_NONBLOCK ? qq(set\\n) : qq(not set\\n)\"\r");
    ASSERT_TRUE(s.wait_for_out("set\nHit any key to continue ...."));
    ASSERT_EQ(s.out().find("not set\n"), std::string::npos) << "the program shares the pager's descriptor";
    ASSERT_TRUE(s.wait_until_reading());
    EXPECT_EQ(fd_flags(s.pid(), tty_fd) & O_NONBLOCK, 0);
    EXPECT_EQ(mode_difference(raw, s.terminal_mode()), "");
    s.send("x");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
}

// A program run with ! that makes a standard descriptor it shares with the
// pager non-blocking: the pager makes it blocking again, and 500 pages
// written after it all arrive, however fast the pipe is read.
TEST(hostile_keys, a_program_that_sets_a_standard_descriptor_non_blocking_leaves_it_blocking)
{
    struct case_ {
        const char* handle;
        int fd;
    };
    const case_ cases[] = {{"STDIN", 0}, {"STDOUT", 1}, {"STDERR", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        scratch_dir dir;
        session_options options;
        options.args = {dir.write("text.txt", numbered_lines(0, 20000))};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        ASSERT_TRUE(s.type("!"));
        s.send(std::string("perl -MFcntl -e \"fcntl ") + c.handle + ", F_SETFL, O_NONBLOCK\"\r");
        ASSERT_TRUE(s.wait_for_out("Hit any key to continue ...."));
        ASSERT_TRUE(s.type("x"));
        EXPECT_EQ(fd_flags(s.pid(), c.fd) & O_NONBLOCK, 0);
        const std::size_t mark = s.out().size();
        s.send("500 ");
        ASSERT_TRUE(s.wait_for_out(numbered_lines(11000, 22) + prompt("53.0", 11022), mark));
        s.send("q");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(0)) << r.describe();
    }
}

}  // namespace
}  // namespace vesk::e2e

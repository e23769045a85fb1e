// The status prompt and the commands of the whole program, keys typed on its
// terminal: counts, space, Enter, n, q, Ctrl-X, Ctrl-C and the command box.
#include <gtest/gtest.h>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// Each numbered line is 10 bytes, so the 22nd line, the last on the page, begins at byte 210 of
// 1000: the prompt's per cent is where the last line shown begins, not where it ends.
const std::string first_page = numbered_lines(0, 22) + prompt("21.0", 22);  // of 1000 bytes

// A pager showing the first page of a 100-line file, waiting at its prompt.
struct paging_fixture {
    // The initializer writes the file through dir, which is ready by then because members are
    // built in the order they are declared, not in the order the constructor names them.
    explicit paging_fixture(std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"})
        : s([&] {
              session_options options;
              options.args = {dir.write("hundred.txt", numbered_lines(0, 100))};
              options.env = std::move(env);
              return options;
          }())
    {
        // A constructor can't hold an ASSERT, which returns from its function, so a failure here
        // is recorded and the test body still runs.
        EXPECT_TRUE(s.wait_until_reading());
        EXPECT_EQ(s.out(), first_page);
    }
    // Must stay above s: it is built first, since the session's options need the file's path, and
    // destroyed last, once the session is gone.
    scratch_dir dir;
    pty_session s;
};

// What follows the first prompt on each output when these keys are typed.
TEST(commands, carry_out_the_key_typed_with_its_count)
{
    // out is what follows first_page on the terminal, the echo of the keys included; err is the
    // whole of standard error, since the first page writes nothing there.
    struct case_ {
        const char* what;
        std::string keys;
        bool one_write;  // all keys in one write rather than one write each
        std::string out;
        std::string err;
    };
    const std::string box = help_box(true);
    const case_ cases[] = {
        {"space", " ", false, " " + blank_line + numbered_lines(22, 22) + prompt("43.0", 44), ""},
        {"Enter", "\r", false, "\r" + blank_line + numbered_lines(22, 1) + prompt("22.0", 23), ""},
        {"Ctrl-J", "\n", false, "\n" + blank_line + numbered_lines(22, 1) + prompt("22.0", 23), ""},
        {"3 and space", "3 ", false, "3 " + blank_line + numbered_lines(22, 66) + prompt("87.0", 88), ""},
        {"3 and space in one write", "3 ", true,
         "3 " + blank_line + numbered_lines(22, 66) + prompt("87.0", 88), ""},
        {"12 and Enter in one write", "12\r", true,
         "12\r" + blank_line + numbered_lines(22, 12) + prompt("33.0", 34), ""},
        {"0 runs once", "0 ", false, "0 " + blank_line + numbered_lines(22, 22) + prompt("43.0", 44), ""},
        {"a count past the end stops there", "9 ", false,
         "9 " + blank_line + numbered_lines(22, 78) + prompt("99.0", 100), end_banner(true)},
        {"Ctrl-X drops the count", "12\x18 ", false,
         "12\u2191" + blank_line + prompt("21.0", 22) + " " + blank_line + numbered_lines(22, 22)
             + prompt("43.0", 44),
         ""},
        {"? shows the box, then a new prompt", "? ", false,
         "?" + blank_line + prompt("21.0", 22) + " " + blank_line + numbered_lines(22, 22)
             + prompt("43.0", 44),
         box},
        {"the key after the box runs with its own count", "?2 ", false,
         "?" + blank_line + prompt("21.0", 22) + "2 " + blank_line + numbered_lines(22, 44)
             + prompt("65.0", 66),
         box},
        {"a count before ? is not kept", "3?\r", false,
         "3?" + blank_line + prompt("21.0", 22) + "\r" + blank_line + numbered_lines(22, 1)
             + prompt("22.0", 23),
         box},
        {"upper case is no command", "Q", false, "Q" + blank_line + prompt("21.0", 22), box},
        {"an arrow key", "\x1b[A", true, " " + blank_line + prompt("21.0", 22), box},
        {"Ctrl-S, no flow control", "\x13", false, "\u203C" + blank_line + prompt("21.0", 22), box},
        {"Ctrl-Q", "\x11", false, "\u25C4" + blank_line + prompt("21.0", 22), box},
        {"Ctrl-Z, no job control", "\x1a", false, "\u2192" + blank_line + prompt("21.0", 22), box},
        {"Ctrl-\\, no quit signal", "\x1c", false, "\u221F" + blank_line + prompt("21.0", 22), box},
        {"two boxes", "??\r", false,
         "?" + blank_line + prompt("21.0", 22) + "?" + blank_line + prompt("21.0", 22) + "\r" + blank_line
             + numbered_lines(22, 1) + prompt("22.0", 23),
         box + box},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paging_fixture f;
        // In one write the bytes can be read together, as a terminal sends an arrow key: its three
        // bytes must give one echoed blank and one box, not three. The program is then waited for
        // just once, when it has dealt with them all.
        if (c.one_write) {
            f.s.send(c.keys);
            ASSERT_TRUE(f.s.wait_until_reading());
        } else {
            ASSERT_TRUE(f.s.type(c.keys));
        }
        EXPECT_EQ(f.s.out().substr(first_page.size()), c.out);
        EXPECT_EQ(f.s.err(), c.err);
        // Sent only after both outputs were compared, so its echo is in neither.
        f.s.send("q");
        EXPECT_TRUE(f.s.wait_exit().exited_with(0));
    }
}

// The first ? in the expected output is not the key: it stands for the arrow that echoes Ctrl-X,
// which can't be shown without UTF-8. Ctrl-X drops the 5 and brings a new prompt, and only there
// is the typed ? echoed. The single box on standard error shows that just one of the two was a
// command.
TEST(commands, box_and_echo_fall_back_to_ascii_without_utf8)
{
    paging_fixture f({"LANG=C", "LC_ALL=C"});
    ASSERT_TRUE(f.s.type("5\x18?"));
    EXPECT_EQ(f.s.out().substr(first_page.size()),
              "5?" + blank_line + prompt("21.0", 22) + "?" + blank_line + prompt("21.0", 22));
    EXPECT_EQ(f.s.err(), help_box(false));
    ASSERT_TRUE(f.s.type("9 "));
    // err() gathers everything since the start, so the box from before comes first and the banner
    // after it, also in its ASCII form.
    EXPECT_EQ(f.s.err(), help_box(false) + end_banner(false));
    f.s.send("q");
    EXPECT_TRUE(f.s.wait_exit().exited_with(0));
}

TEST(commands, keys_typed_ahead_of_a_page_are_dropped)
{
    paging_fixture f;
    // The space is the command; n and q arrive with it, before the page is
    // written, and are thrown away before the next prompt.
    f.s.send(" nq");
    ASSERT_TRUE(f.s.wait_until_reading());
    // Neither n nor q is echoed: a key thrown away leaves no trace on the terminal.
    EXPECT_EQ(f.s.out().substr(first_page.size()),
              " " + blank_line + numbered_lines(22, 22) + prompt("43.0", 44));
    const std::size_t mark = f.s.out().size();
    ASSERT_TRUE(f.s.type("\r"));
    EXPECT_EQ(f.s.out().substr(mark), "\r" + blank_line + numbered_lines(44, 1) + prompt("44.0", 45));
    f.s.send("q");
    EXPECT_TRUE(f.s.wait_exit().exited_with(0));
}

TEST(commands, box_at_the_end_of_file_prompt_keeps_the_end)
{
    scratch_dir dir;
    session_options options;
    options.args = {dir.write("a.txt", "one\n"), dir.write("b.txt", "two\n")};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    // The first page already held the only line, so this space finds the end: it writes the banner
    // and leaves the end-of-file prompt that the test is about.
    ASSERT_TRUE(s.type(" "));
    const std::size_t mark = s.out().size();
    // The space typed at the prompt after the box still goes on to b.txt.
    ASSERT_TRUE(s.type("? "));
    // One banner only: coming back from the box doesn't announce the end again.
    EXPECT_EQ(s.err(), end_banner(true) + help_box(true));
    EXPECT_EQ(s.out().substr(mark),
              "?" + blank_line + prompt(" 0.0", 1) + " " + blank_line + "two\n" + prompt(" 0.0", 1));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

// A count before n is echoed but not used: 3n from the first of three files would run past the
// last one, yet the second file's first page is shown.
TEST(commands, count_before_n_goes_on_by_one_file)
{
    scratch_dir dir;
    session_options options;
    options.args = {dir.write("a.txt", numbered_lines(0, 100, "file")),
                    dir.write("b.txt", numbered_lines(0, 100, "next")),
                    dir.write("c.txt", numbered_lines(0, 100, "last"))};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    const std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type("3n"));
    EXPECT_EQ(s.out().substr(mark), "3n" + blank_line + numbered_lines(0, 22, "next") + prompt("21.0", 22));
    ASSERT_TRUE(s.type("n"));
    // Plain send, as no file is left after c.txt and the program ends without another prompt to
    // wait for.
    s.send("n");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    // Leaving a file with n before its end writes no end banner.
    EXPECT_EQ(s.err(), "");
}

TEST(commands, q_and_ctrl_c_end_the_program)
{
    struct case_ {
        const char* what;
        std::string keys;
        std::string echo;
        int status;
    };
    // The count typed before the key changes neither the status nor what follows the echo. Ctrl-C
    // is echoed as a heart and gives an exit status of 1, where q gives 0.
    const case_ cases[] = {
        {"q", "q", "q", 0},
        {"a count and q", "5q", "5q", 0},
        {"Ctrl-C", "\x03", "\u2665", 1},
        {"a count and Ctrl-C", "7\x03", "7\u2665", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paging_fixture f;
        f.s.send(c.keys);
        const exit_result r = f.s.wait_exit();
        EXPECT_TRUE(r.exited_with(c.status)) << r.describe();
        // The blanked prompt line is the last thing written, so the shell's own prompt would start
        // on a clean line.
        EXPECT_EQ(f.s.out().substr(first_page.size()), c.echo + blank_line);
    }
}

}  // namespace
}  // namespace vesk::e2e

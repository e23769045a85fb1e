/*
 * Drives the pager's prompt and command dispatch with scripted keys, and checks the results, the
 * output and the viewer state left behind. read_command returns the command's key and leaves its
 * count in repeat_count; dispatch_command works from that count and returns true when the file is
 * finished. Tests that skip the prompt set repeat_count by hand before dispatching. Cases that end
 * the process run in a child through EXPECT_EXIT, so the test program itself goes on.
 */
#include "commands/command_loop.h"
#include "paging/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "unit/fakes.h"

namespace vesk {
namespace {

using testing::numbered_lines;
using testing::viewer_fixture;

using testing::blank_line;

TEST(read_command, counts_digits_and_erases_the_prompt)
{
    struct case_ {
        const char* typed;
        char key;
        int count;
    };
    // The first key that is no digit ends the count and is returned, a carriage return as a
    // newline. With no digits the count is 1, and leading zeros add nothing, so "007b" gives 7.
    const case_ cases[] = {
        {" ", ' ', 1},      {"0 ", ' ', 1},  // 0 runs the command once
        {"12\r", '\n', 12}, {"007b", 'b', 7}, {"99999999 ", ' ', 32767},  // held at the largest count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        viewer_fixture f;
        f.keys.type(c.typed);
        EXPECT_EQ(read_command(f.s), c.key);
        EXPECT_EQ(f.s.repeat_count, c.count);
    }
}

TEST(read_command, prompt_shows_percentage_of_newest_line_and_line_count)
{
    // The lines take 30 + 1 and 68 + 1 bytes, 100 in all, so a byte offset reads directly as a
    // percentage. Both lines are read by then, yet the prompt must show 31.0%, where the newest
    // one starts, and not 100%.
    viewer_fixture f(std::string(30, 'x') + "\n" + std::string(68, 'y') + "\n");
    ASSERT_TRUE(read_line(f.s, true));
    ASSERT_TRUE(read_line(f.s, true));
    // Drops whatever the two reads wrote, since the comparison below is exact.
    f.output.clear();
    f.keys.type("5 ");
    (void)read_command(f.s);
    // The second line starts at byte 31 of 100.
    EXPECT_EQ(f.output.out, "31.0%, line 2 (? for commands): 5 " + blank_line);
}

TEST(read_command, drops_keys_typed_ahead)
{
    viewer_fixture f;
    // The fake keyboard hands out waiting keys before typed ones, so a q that wasn't dropped would
    // come back here instead of the n.
    f.keys.type_ahead("q");
    f.keys.type("n");
    EXPECT_EQ(read_command(f.s), 'n');
}

// Ctrl-C ends the pager with status 1 when typed at the prompt, and when
// typed ahead of it, behind however many keys the prompt drops.
TEST(read_command, ctrl_c_ends_with_status_1)
{
    struct case_ {
        const char* what;
        std::string ahead, typed;
    };
    // The typed n gives read_command a key to return if it misses the Ctrl-C; it would then come
    // back without ending, and the case fails.
    const case_ cases[] = {
        {"at the prompt", "", "\x03"},
        {"typed ahead", "\x03", "n"},
        {"behind 1000 spaces typed ahead", std::string(1000, ' ') + "\x03" + "qe5", "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f;
        f.keys.type_ahead(c.ahead);
        f.keys.type(c.typed);
        EXPECT_EXIT(read_command(f.s), ::testing::ExitedWithCode(1), "");
    }
}

// An end asked for deep in a wait or a read (a hang-up, output gone) is
// taken at the prompt before any key is read, and after the command that
// met it, before its next repeat.
TEST(command_loop, an_end_asked_for_ends_with_its_status)
{
    {
        SCOPED_TRACE("at the prompt");
        viewer_fixture f;
        f.keys.request_end({.status = 3});
        EXPECT_EXIT(read_command(f.s), ::testing::ExitedWithCode(3), "");
    }
    {
        SCOPED_TRACE("between repeats");
        // 100 lines are more than the three pages asked for, so the text can't run out before the
        // repeats do.
        viewer_fixture f(numbered_lines(100));
        f.keys.request_end({.status = 3});
        f.s.repeat_count = 3;
        // If the dispatch returns, the child leaves with status 0, which can't be taken for the 3
        // expected.
        EXPECT_EXIT(
            {
                (void)dispatch_command(f.s, ' ', false);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(3), "");
    }
    {
        SCOPED_TRACE("told");
        viewer_fixture f;
        // EXPECT_EXIT matches the child's real standard error, not the fixture's captured one, so
        // the message has to be written past the fake console.
        f.keys.request_end({.status = 1, .why = {EIO, "read"}, .what = "the terminal"});
        EXPECT_EXIT(read_command(f.s), ::testing::ExitedWithCode(1),
                    "vesk: can't read the terminal: Input/output error");
    }
}

TEST(dispatch_command, q_ends_with_status_0)
{
    viewer_fixture f;
    EXPECT_EXIT(dispatch_command(f.s, 'q', false), ::testing::ExitedWithCode(0), "");
}

TEST(dispatch_command, repeats_pages_and_lines)
{
    viewer_fixture f(numbered_lines(100));
    f.s.repeat_count = 3;
    EXPECT_FALSE(dispatch_command(f.s, ' ', false));
    EXPECT_EQ(f.s.line_number, 66);
    EXPECT_EQ(f.s.repeat_count, 0);

    f.output.clear();
    f.s.repeat_count = 5;
    EXPECT_FALSE(dispatch_command(f.s, '\n', false));
    EXPECT_EQ(f.output.out, "67\n68\n69\n70\n71\n");
}

TEST(dispatch_command, what_finishes_the_file)
{
    struct case_ {
        char key;
        bool at_end;
        bool done;
        int lines_read;
    };
    // The 50 lines outlast one page, so a true result comes from at_end or the key, not from
    // running out of text. At the end a space still reads its page, while a newline reads nothing.
    const case_ cases[] = {
        {' ', false, false, 22}, {' ', true, true, 22}, {'\n', false, false, 1}, {'\n', true, true, 0},
        {'n', false, true, 0},   {'n', true, true, 0},  {24, false, false, 0},  // Ctrl-X
        {24, true, false, 0},
    };
    for (const auto& c : cases) {
        // The key is printed as a number because Ctrl-X has no visible character.
        SCOPED_TRACE(::testing::Message() << int(c.key) << " at_end " << c.at_end);
        viewer_fixture f(numbered_lines(50));
        f.s.repeat_count = 1;
        EXPECT_EQ(dispatch_command(f.s, c.key, c.at_end), c.done);
        EXPECT_EQ(f.s.line_number, c.lines_read);
    }
}

TEST(dispatch_command, count_before_n_goes_on_by_one_file)
{
    viewer_fixture f(numbered_lines(5));
    f.s.repeat_count = 3;
    EXPECT_TRUE(dispatch_command(f.s, 'n', false));
    // Nothing of the 3 is left over to repeat a command in the next file.
    EXPECT_EQ(f.s.repeat_count, 0);
}

TEST(dispatch_command, a_count_before_run_program_runs_it_once)
{
    viewer_fixture f(numbered_lines(50));
    // The x answers the request for a key after the program; a second run would find the script
    // empty, and the fake keyboard throws.
    f.keys.type("true\rx");  // a second run would ask for more keys
    f.s.repeat_count = 3;
    // The standard input viewed can't be opened again: the file is finished.
    EXPECT_TRUE(dispatch_command(f.s, '!', false));
    EXPECT_EQ(f.s.repeat_count, 0);
    EXPECT_NE(f.output.out.find("Hit any key to continue ....x"), std::string::npos);
}

TEST(dispatch_command, any_other_key_shows_the_box_and_takes_a_new_key)
{
    struct case_ {
        const char* what;
        std::uint16_t first;
        const char* typed;
        bool at_end;
        bool done;
        int lines;
    };
    // The new key brings its own count, which replaces the 1 set below: "2\r" reads two lines. In
    // "Z3\r" the Z is unknown too, and the 3 still counts for the newline after it.
    const case_ cases[] = {
        {"? then 2 lines", '?', "2\r", false, false, 2},
        {"upper case is no command", 'B', " ", false, false, 22},
        {"an arrow key", 0, " ", false, false, 22},
        {"after the banner the new key keeps at_end", '?', " ", true, true, 22},
        {"two unknown keys in a row", '?', "Z3\r", false, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f(numbered_lines(100));
        f.keys.type(c.typed);
        f.s.repeat_count = 1;
        EXPECT_EQ(dispatch_command(f.s, static_cast<char>(c.first), c.at_end), c.done);
        EXPECT_EQ(f.s.line_number, c.lines);
        EXPECT_NE(f.output.err.find("anything else ... print this list"), std::string::npos);
    }
}

TEST(dispatch_command, count_then_ctrl_x_is_forgotten)
{
    viewer_fixture f(numbered_lines(100));
    f.keys.type("55\x18");
    const char key = read_command(f.s);
    EXPECT_FALSE(dispatch_command(f.s, key, false));
    EXPECT_EQ(f.s.line_number, 0);
    // Zero or less means no repeats are pending; which of these values is left isn't fixed here.
    EXPECT_LE(f.s.repeat_count, 0);
}

}  // namespace
}  // namespace vesk

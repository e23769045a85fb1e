// The whole program's command line and its way through the files: the usage
// text, the starting offset, short, empty and unopenable files.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// Runs the program in a pseudo-terminal session over scratch files and compares its standard
// output, standard error and exit status with expected text. A test fills session_options, starts
// a pty_session, waits until the program reads a key, then types keys and looks at the whole
// output or at what came after a mark. type is used where another prompt follows, send for the key
// that ends the program, with wait_exit next. In the prompts expected for files with lines shown,
// the percentage is where the last of them starts over the file's length, and the number beside it
// counts the lines shown.
const std::string usage_tail =
    "\nUseage: vesk [+<num>] [file...] \n\n"
    "Print all files in list on the screen, pausing every 23 lines\n"
    "If + is specified, vesk will start printing at character <num>\n"
    "One of the following commands is executed after each page:\n"
    + help_box(true);

TEST(usage, a_first_argument_beginning_with_minus_shows_it_and_pages_nothing)
{
    scratch_dir dir;
    const std::string text = dir.write("a.txt", numbered_lines(0, 5));
    struct case_ {
        const char* what;
        std::vector<std::string> args;
        input_kind input;
    };
    // The first three cases have a pipe as standard input, so it is the leading minus that brings
    // the usage text and not a terminal; the last has no argument at all and a terminal.
    const case_ cases[] = {
        {"-x before a file", {"-x", text}, input_kind::pipe},
        {"a lone minus", {"-"}, input_kind::pipe},
        {"minus before +num", {"-5", "+10", text}, input_kind::pipe},
        {"no file, standard input a terminal", {}, input_kind::terminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session_options options;
        options.args = c.args;
        options.input = c.input;
        pty_session s(options);
        const termios before = s.mode_at_start();
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(1)) << r.describe();
        EXPECT_EQ(s.out(), "");
        // A one-line banner of the program's own wording, then the fixed text.
        const std::size_t first_line_end = s.err().find('\n');
        // Has to stop the test here: npos + 1 wraps to 0, and the comparison below would then take
        // the whole of standard error for the fixed text.
        ASSERT_NE(first_line_end, std::string::npos) << s.err();
        EXPECT_GT(first_line_end, 0u);
        EXPECT_EQ(s.err().substr(first_line_end + 1), usage_tail);
        EXPECT_EQ(mode_difference(before, s.terminal_mode()), "");
    }
}

TEST(usage, a_later_argument_beginning_with_minus_is_a_file_name)
{
    scratch_dir dir;
    session_options options;
    options.args = {dir.write("a.txt", "one\n"), "-x"};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type(" "));  // the banner, then the end-of-file prompt
    // Leaves the end-of-file prompt for -x, which can't be opened. No file is left after it, so
    // the program ends, with status 0 in spite of the failed open.
    s.send(" ");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(s.err(), end_banner(true) + "vesk: can't open -x\n");
}

// The first screen, up to the first prompt, for each form of +<num>.
TEST(starting_offset, starts_each_view_at_that_byte)
{
    scratch_dir dir;
    const std::string hundred = dir.write("hundred.txt", numbered_lines(0, 100));  // 1000 bytes
    struct case_ {
        const char* what;
        std::vector<std::string> args;
        std::string piped;  // the standard input when no file is named
        std::string first_screen;
    };
    const case_ cases[] = {
        {"+500 on a file",
         {"+500", hundred},
         "",
         "Starting at character 500\n" + numbered_lines(50, 22) + prompt("71.0", 22)},
        {"+500 on a pipe",
         {"+500"},
         numbered_lines(0, 100),
         "Starting at character 500\n" + numbered_lines(50, 22) + prompt(" 0.0", 22)},
        {"negative: the seek is refused",
         {"+-5", hundred},
         "",
         "Starting at character -5\n" + numbered_lines(0, 22) + prompt("21.0", 22)},
        {"no digits give 0",
         {"+x12", hundred},
         "",
         "Starting at character 0\n" + numbered_lines(0, 22) + prompt("21.0", 22)},
        {"a lone plus",
         {"+", hundred},
         "",
         "Starting at character 0\n" + numbered_lines(0, 22) + prompt("21.0", 22)},
        {"past the end", {"+2000", hundred}, "", "Starting at character 2000\n" + prompt(" 0.0", 0)},
        {"at the end", {"+1000", hundred}, "", "Starting at character 1000\n" + prompt(" 0.0", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session_options options;
        options.args = c.args;
        pty_session s(options);
        // Empty for the cases that name a file: their standard input ends without a byte.
        s.feed_input(c.piped);
        s.close_input();
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_EQ(s.out(), c.first_screen);
        EXPECT_EQ(s.err(), "");
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

TEST(starting_offset, applies_to_every_file_and_is_announced_once)
{
    scratch_dir dir;
    session_options options;
    options.args = {"+500", dir.write("a.txt", numbered_lines(0, 100)),
                    dir.write("b.txt", numbered_lines(0, 30, "next"))};  // 300 bytes
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    const std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type("n"));
    // The second file starts past its end, with its own empty record of lines:
    // 0.0 per cent at line 0, nothing carried over from the first.
    EXPECT_EQ(s.out().substr(mark), "n" + blank_line + prompt(" 0.0", 0));
    // The n above left the first file without an end banner, so the one expected on standard error
    // here is the second file's.
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.err(), end_banner(true));
    s.send(" ");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    // Counted over the whole session, since the second file was started at the offset too, but
    // without a word about it.
    EXPECT_EQ(count_of(s.out(), "Starting at character"), 1u);
}

// A pipe is read through a copy in an unlinked file, made in TMPDIR when that
// names a directory and in /tmp otherwise.
TEST(standard_input, pipe_is_copied_into_a_hidden_file)
{
    scratch_dir dir, spool;
    // The path ends in a slash. TMPDIR is given without it, while the expected prefix keeps it, so
    // that a directory whose name merely begins the same doesn't fit.
    const std::string spool_dir = spool.path("");
    struct case_ {
        const char* what;
        std::string tmpdir;
        std::string copy_in;
    };
    const case_ cases[] = {
        {"TMPDIR a directory", spool_dir.substr(0, spool_dir.size() - 1), spool_dir},
        {"TMPDIR a plain file", dir.write("plain", ""), "/tmp/"},
        {"TMPDIR missing", dir.path("missing"), "/tmp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session_options options;
        options.args = {"+500"};
        options.env = {"LC_ALL=C.UTF-8", "TMPDIR=" + c.tmpdir};
        pty_session s(options);
        s.feed_input(numbered_lines(0, 100));
        s.close_input();
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_EQ(s.out(), "Starting at character 500\n" + numbered_lines(50, 22) + prompt(" 0.0", 22));
        std::vector<std::string> copies;
        // Linux shows an open descriptor as a link to its file, with " (deleted)" after the name
        // once the file is unlinked. This has to be read while the program waits at its prompt:
        // after the q its descriptors are gone.
        for (const auto& fd :
             std::filesystem::directory_iterator("/proc/" + std::to_string(s.pid()) + "/fd")) {
            // With an error code a link that can't be read gives an empty path, which the test
            // below passes over, instead of an exception.
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.ends_with(" (deleted)")) {
                copies.push_back(target);
            }
        }
        ASSERT_EQ(copies.size(), 1u) << testing::PrintToString(copies);
        // rfind from position 0 can match nowhere but at the start, so this asks whether the
        // copy's path begins with copy_in.
        EXPECT_EQ(copies[0].rfind(c.copy_in, 0), 0u) << copies[0];
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

TEST(end_of_file, short_file_gets_an_ordinary_prompt_then_the_banner)
{
    scratch_dir dir;
    const std::string next_page = numbered_lines(0, 1, "next");
    // A session for each key, as the key takes the program on to the second file.
    for (const char* key : {" ", "\r", "n"}) {
        SCOPED_TRACE(testing::PrintToString(key));
        session_options options;
        options.args = {dir.write("a.txt", "one\ntwo\nthree\n"), dir.write("b.txt", next_page)};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        // "three" starts at byte 8 of 14.
        EXPECT_EQ(s.out(), "one\ntwo\nthree\n" + prompt("57.1", 3));
        EXPECT_EQ(s.err(), "");

        // No line is left to show, so the same prompt comes again, still 57.1 and 3, and the
        // banner goes to standard error.
        ASSERT_TRUE(s.type(" "));
        EXPECT_EQ(s.err(), end_banner(true));
        EXPECT_EQ(s.out(), "one\ntwo\nthree\n" + prompt("57.1", 3) + " " + blank_line + prompt("57.1", 3));

        // At the end-of-file prompt space, Enter and n go on to the next file.
        std::size_t mark = s.out().size();
        ASSERT_TRUE(s.type(key));
        EXPECT_EQ(s.out().substr(mark), key + blank_line + next_page + prompt(" 0.0", 1));
        ASSERT_TRUE(s.type(" "));
        s.send(" ");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
        EXPECT_EQ(s.err(), end_banner(true) + end_banner(true));
    }
}

TEST(end_of_file, empty_second_file_starts_at_line_0)
{
    scratch_dir dir;
    session_options options;
    options.args = {dir.write("a.txt", numbered_lines(0, 30)), dir.write("empty.txt", "")};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    // Shows the last 8 lines and brings the banner at once: this page runs into the end before it
    // is full. The three-line file above, whose first page did so, got an ordinary prompt first.
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.err(), end_banner(true));
    std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.out().substr(mark), " " + blank_line + prompt(" 0.0", 0));
    // The empty file is treated as a short one: an ordinary prompt first, the banner after one
    // more key.
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.err(), end_banner(true) + end_banner(true));
    s.send(" ");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

TEST(end_of_file, file_that_cant_be_opened_is_reported_and_skipped)
{
    scratch_dir dir;
    const std::string missing = dir.path("missing.txt");
    const std::string directory = dir.path("");
    session_options options;
    options.args = {dir.write("a.txt", "one\n"), missing, directory,
                    dir.write("b.txt", numbered_lines(0, 3, "next"))};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type(" "));
    std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.err(),
              end_banner(true) + "vesk: can't open " + missing + "\nvesk: can't open " + directory + "\n");
    EXPECT_EQ(s.out().substr(mark), " " + blank_line + numbered_lines(0, 3, "next") + prompt("66.7", 3));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

// A name whose bytes 80h to 9Fh a terminal of 8-bit controls would act on
// (CSI 2J clears the screen, CSI 8m hides what follows): each such byte is
// shown as \xHH, and in UTF-8 U+0080 to U+009F and a byte of no valid
// character too.
TEST(end_of_file, names_with_8_bit_controls_are_shown_as_hex)
{
    scratch_dir dir;
    // The literal is split after some escapes because \x takes in as many hex digits as follow:
    // unsplit, the 2 of 2J would become part of the number.
    const std::string forged = "\x9b" "2J\x9b" "3;1Hall 2 files shown\xc2\x9b" "8m\xe2\x82\xac\xff";
    const std::string folder = dir.path(forged);
    // A directory can't be opened as a file, so its name is sure to be printed in the message.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    struct case_ {
        const char* locale;
        std::string shown;
    };
    // In the C locale bytes are judged singly: of the euro sign's E2 82 AC the middle one alone is
    // in 80h to 9Fh and becomes hex, and C2 and FF stay. In UTF-8 the euro sign stays whole, C2 9B
    // is U+009B and both its bytes become hex, and FF, which begins no character, does too.
    const case_ cases[] = {
        {"C", "\\x9B2J\\x9B3;1Hall 2 files shown\xc2\\x9B8m\xe2\\x82\xac\xff"},
        {"C.UTF-8", "\\x9B2J\\x9B3;1Hall 2 files shown\\xC2\\x9B8m\xe2\x82\xac\\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        session_options options;
        options.args = {folder, dir.write("b.txt", "next\n")};
        options.env = {std::string("LANG=") + c.locale, std::string("LC_ALL=") + c.locale};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_EQ(s.err(), "vesk: can't open " + dir.path(c.shown) + "\n");
        EXPECT_EQ(s.out(), "next\n" + prompt(" 0.0", 1));
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

TEST(end_of_file, each_file_is_closed_when_its_view_ends)
{
    scratch_dir dir;
    session_options options;
    // The same file 40 times against a limit of 16 open files: were a view's file left open, a
    // later open would fail and its message would show up in standard error.
    options.args.assign(40, dir.write("a.txt", numbered_lines(0, 30)));
    options.open_files_limit = 16;
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    // 39 keys lead from the first file to the fortieth; the n sent after the loop leaves that one
    // and ends the program.
    for (int i = 1; i < 40; ++i) {
        ASSERT_TRUE(s.type("n")) << "file " << i;
    }
    EXPECT_TRUE(s.out().ends_with("n" + blank_line + numbered_lines(0, 22) + prompt("70.0", 22)));
    s.send("n");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    // Empty also because n leaves a file at its first page, before any end banner.
    EXPECT_EQ(s.err(), "");
}

TEST(end_of_file, end_of_the_last_file_ends_with_status_0)
{
    scratch_dir dir;
    session_options options;
    options.input = input_kind::file;
    options.input_path = dir.write("a.txt", numbered_lines(0, 30));
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type(" "));
    s.send(" ");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(s.out(), numbered_lines(0, 22) + prompt("70.0", 22) + " " + blank_line + numbered_lines(22, 8)
                           + prompt("96.7", 30) + " " + blank_line);
    EXPECT_EQ(s.err(), end_banner(true));
}

}  // namespace
}  // namespace vesk::e2e

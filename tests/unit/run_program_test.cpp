#include "dialogs/run_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "paging/line_reader.h"
#include "platform/input_file.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

// What the stand-in for the program start was asked to run.
struct started {
    std::string name, args;
};
std::vector<started> runs;
text::result<bool> start_result = true;
std::string delete_on_run;

text::result<bool> fake_start(const platform::program_seams&, const char* name, const char* args, int)
{
    runs.push_back({name, args});
    if (!delete_on_run.empty()) {
        std::remove(delete_on_run.c_str());
    }
    return start_result;
}

// A viewer on a real file of 100 numbered lines, two pages shown.
struct run_fixture : ::testing::Test {
    void SetUp() override
    {
        runs.clear();
        start_result = true;
        delete_on_run.clear();
        char name[] = "/tmp/vesk_run_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        const std::string text = testing::numbered_lines(100);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        path = name;
        f.s.cur_name = path.c_str();
        f.s.cur_file = platform::open_named(path.c_str(), {}).value();
        ASSERT_TRUE(f.s.cur_file);
        show_page(f.s);
        show_page(f.s);
        f.output.clear();
    }
    void TearDown() override { std::remove(path.c_str()); }

    // Runs the command with the entry typed, then the key for the prompt;
    // whether the view is done.
    bool run(const std::string& typed)
    {
        f.keys.type(typed + "\r" + "x");
        const text::result<bool> done = run_program(f.s, false, fake_start);
        EXPECT_TRUE(done.ok());
        return done.value();
    }

    testing::viewer_fixture f;
    std::string path;
};

TEST_F(run_fixture, runs_the_program_and_redraws_from_23_lines_above)
{
    f.s.repeat_count = 4;
    EXPECT_FALSE(run("prog  one \"two words\""));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "prog");
    EXPECT_EQ(runs[0].args, " one \"two words\"") << "everything after the first blank";
    // Lines 21 to 42 are shown after 23 to 44; line_number stays one above.
    EXPECT_NE(f.output.out.find("Hit any key to continue ....x"), std::string::npos);
    const std::string page = f.output.out.substr(f.output.out.find("21\n"));
    EXPECT_EQ(page, testing::numbered_lines(42).substr(testing::numbered_lines(20).size()));
    EXPECT_EQ(f.s.line_number, 43);
}

TEST_F(run_fixture, blank_entry_runs_the_last_command_again)
{
    ASSERT_FALSE(run("prog a b"));
    f.output.clear();
    ASSERT_FALSE(run(""));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].name, "prog");
    EXPECT_EQ(runs[1].args, "a b");
    EXPECT_EQ(f.output.out.substr(0, 13), "!\r\n!prog a b\n");
}

TEST_F(run_fixture, name_without_arguments_gets_an_empty_text)
{
    ASSERT_FALSE(run("prog"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, "");
    ASSERT_FALSE(run(""));
    EXPECT_EQ(runs[1].name, "prog");
    EXPECT_EQ(runs[1].args, "");
}

TEST_F(run_fixture, first_blank_entry_runs_an_empty_name)
{
    start_result = false;
    ASSERT_FALSE(run(""));
    EXPECT_EQ(f.output.out.substr(0, 6), "!\r\n! \n");
    EXPECT_EQ(f.output.err, "Can't execute < >\n");
}

TEST_F(run_fixture, a_program_that_cannot_start_is_reported)
{
    start_result = false;
    ASSERT_FALSE(run("nothing here"));
    EXPECT_EQ(f.output.err, "Can't execute <nothing here>\n");
    EXPECT_EQ(f.s.line_number, 43) << "the page is redrawn as after any run";
}

TEST_F(run_fixture, a_name_with_a_full_stop_is_refused)
{
    for (const char* name : {"prog.exe", "./prog", "/opt/v1.2/prog -x"}) {
        SCOPED_TRACE(name);
        f.output.clear();
        ASSERT_FALSE(run(name));
        const std::string shown(name, std::string_view(name).find(' ') == std::string_view::npos
                                          ? std::strlen(name)
                                          : std::string_view(name).find(' '));
        EXPECT_EQ(f.output.err, "\a<" + shown + "> is not a command\n");
        EXPECT_NE(f.output.out.find("Hit any key to continue ...."), std::string::npos);
    }
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(f.s.cur_file) << "the file is open again";
}

// What is run is the entry as typed; each message that repeats it shows it
// as its echo did, ESC as '?' in this character set.
TEST_F(run_fixture, messages_show_the_entry_as_echoed_and_run_it_as_typed)
{
    start_result = false;
    ASSERT_FALSE(run("\x1b" "c \x1b[2J"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "\x1b" "c");
    EXPECT_EQ(runs[0].args, "\x1b[2J");
    EXPECT_EQ(f.output.err, "Can't execute <?c ?[2J>\n");
    f.output.clear();
    ASSERT_FALSE(run(""));
    EXPECT_EQ(runs.at(1).name, "\x1b" "c");
    EXPECT_EQ(f.output.out.substr(0, 12), "!\r\n!?c ?[2J\n");
    f.output.clear();
    ASSERT_FALSE(run("a.\x1b" "c"));
    EXPECT_EQ(f.output.err, "\a<a.?c> is not a command\n");
}

// No entry is read, no file closed, nothing run or redrawn.
TEST_F(run_fixture, turned_off_it_only_rings_the_bell_and_says_so)
{
    f.s.programs_turned_off = true;
    const std::size_t recorded = f.s.pos_stack.size();
    EXPECT_FALSE(run_program(f.s, false, fake_start).value());
    EXPECT_EQ(f.output.err, "\avesk: ! is turned off (VESKSECURE)\n");
    EXPECT_EQ(f.output.out, "");
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(f.s.cur_file);
    EXPECT_EQ(f.s.pos_stack.size(), recorded);
    EXPECT_EQ(f.s.line_number, 44);
}

// A terminal that can't be taken back after the program: told, with the
// terminal as the program left it; no key is waited for, nothing redrawn,
// and the caller ends the pager.
TEST_F(run_fixture, a_raw_mode_that_cannot_be_set_again_ends_the_pager)
{
    start_result = text::failure{EIO, "tcsetattr"};
    f.keys.type("prog\r");
    const text::result<bool> done = run_program(f.s, false, fake_start);
    EXPECT_FALSE(done.ok());
    EXPECT_EQ(done.error(), EIO);
    EXPECT_EQ(f.output.err,
              "\nvesk: can't set the terminal's mode again (tcsetattr): Input/output error: "
              "it is left as the program left it\n");
    EXPECT_EQ(f.output.out.find("Hit any key"), std::string::npos);
    EXPECT_EQ(f.s.line_number, 44);
}

TEST_F(run_fixture, file_gone_after_the_run_ends_its_view)
{
    delete_on_run = path;
    EXPECT_TRUE(run("rm it"));
    EXPECT_EQ(f.output.err, "vesk: can't open " + path + "\n");
    EXPECT_FALSE(f.s.cur_file);
}

TEST_F(run_fixture, standard_input_cannot_be_opened_again)
{
    f.s.cur_name = nullptr;
    EXPECT_TRUE(run("prog"));
    EXPECT_EQ(f.output.err, "vesk: can't open (standard input)\n");
}

}  // namespace
}  // namespace vesk

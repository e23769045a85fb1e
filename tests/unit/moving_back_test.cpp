/*
 * Checks the commands that move back through the input or report where the screen stands, run from
 * typed keys. Pages are shown first to fill the record of line starts, then the keys are read and
 * the command they make is dispatched. Going back pops that record and shows a page from where it
 * lands, rewinding empties it and starts at byte 0, and the offset report reads it without
 * changing it. The expected figures therefore depend on how many lines were read beforehand.
 */
#include "paging/moving_back.h"

#include <gtest/gtest.h>

#include "commands/command_loop.h"
#include "paging/line_reader.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

using testing::numbered_lines;
using testing::viewer_fixture;

using testing::double_rule;

using testing::lines;

// Where line n of numbered_lines() begins.
std::int64_t line_start(int n)
{
    return static_cast<std::int64_t>(numbered_lines(n - 1).size());
}

void show_pages(viewer_fixture& f, int pages)
{
    for (int i = 0; i < pages; ++i) {
        show_page(f.s);
    }
}

// Types keys at the prompt and carries out the command they make.
bool command(viewer_fixture& f, const char* typed, bool at_end = false)
{
    f.keys.type(typed);
    const char key = read_command(f.s);
    // Whatever was shown up to here is dropped, pages included, so that tests compare just the
    // command's own output.
    f.output.clear();
    return dispatch_command(f.s, key, at_end);
}

TEST(go_back, shows_the_page_23_times_the_count_and_23_lines_back)
{
    struct case_ {
        const char* what;
        int pages_shown;
        const char* typed;
        int first, last;
    };
    const case_ cases[] = {
        {"from the third page", 3, "b", 21, 42},
        {"from the second page the record runs empty", 2, "b", 1, 22},
        {"on the first page", 1, "b", 1, 22},
        {"a count of 0 is a count of 1", 3, "0b", 21, 42},
        {"a count of 2 runs the 66 entries empty", 3, "2b", 1, 22},
        {"a count of 2000", 3, "2000b", 1, 22},
        {"a count of 2 from further on", 5, "2b", 42, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f(numbered_lines(200));
        show_pages(f, c.pages_shown);
        EXPECT_FALSE(command(f, c.typed));
        // One jump however large the count: b consumes it.
        EXPECT_EQ(f.output.out, double_rule + lines(c.first, c.last));
        EXPECT_EQ(f.s.line_number, c.last);
        EXPECT_EQ(f.s.pos_stack.newest(), line_start(c.last));
    }
}

TEST(go_back, with_a_starting_offset_goes_back_before_it)
{
    viewer_fixture f(numbered_lines(100));
    ASSERT_TRUE(f.s.cur_file->seek(line_start(11)));
    show_pages(f, 2);  // lines 11 to 54: 44 recorded, fewer than 45
    EXPECT_FALSE(command(f, "b"));
    EXPECT_EQ(f.output.out, double_rule + lines(1, 22));
    EXPECT_EQ(f.s.line_number, 22);
}

TEST(go_back, after_a_compression_lands_further_back)
{
    viewer_fixture f(numbered_lines(7000));
    for (int i = 0; i < 6150; ++i) {
        ASSERT_TRUE(read_line(f.s, true));
    }
    // The record holds lines 2, 4, ..., 6144 and then 6145 to 6150: the 45
    // pops take the six newest and 39 of the kept ones, down to line 6068.
    EXPECT_FALSE(command(f, "b"));
    EXPECT_EQ(f.output.out, double_rule + lines(6066, 6087));
    // The line number drops by entries popped, not by the lines they span: it ends at 6126 while
    // the last line shown is 6087.
    EXPECT_EQ(f.s.line_number, 6150 - 45 - 1 + 22);
}

TEST(go_back, at_end_seeks_off_the_end_of_the_input)
{
    viewer_fixture f(numbered_lines(30));
    show_pages(f, 2);
    ASSERT_TRUE(f.s.cur_file->eof());
    EXPECT_FALSE(command(f, "b", true));
    EXPECT_EQ(f.output.out, double_rule + lines(1, 22));
    EXPECT_FALSE(f.s.cur_file->eof()) << "the view loop would write the banner again";
}

TEST(rewind_file, starts_the_input_again_from_byte_0)
{
    struct case_ {
        const char* what;
        int line_count;
        std::int64_t start;
        const char* typed;
        std::string shown;
        int line_number;
    };
    const case_ cases[] = {
        {"after the banner", 30, 0, "r", double_rule + lines(1, 22), 22},
        {"a shorter input", 10, 0, "r", double_rule + lines(1, 10), 10},
        {"from a starting offset", 100, line_start(50), "r", double_rule + lines(1, 22), 22},
        {"each repeat rewinds again", 100, 0, "2r", double_rule + lines(1, 22) + double_rule + lines(1, 22),
         22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f(numbered_lines(c.line_count));
        ASSERT_TRUE(f.s.cur_file->seek(c.start));
        while (read_line(f.s, true)) {
        }
        EXPECT_FALSE(command(f, c.typed, true));
        EXPECT_EQ(f.output.out, c.shown);
        EXPECT_EQ(f.s.line_number, c.line_number);
        // Reading to the end left an entry for each line read, so this size holds only if the
        // rewind emptied the record. With 2r the second rewind empties it again, hence 22 and not
        // 44.
        EXPECT_EQ(f.s.pos_stack.size(), static_cast<std::size_t>(c.line_number));
        EXPECT_EQ(f.s.cur_file->eof(), c.line_count <= 22);
    }
}

TEST(report_offsets, prints_the_top_and_bottom_line_starts)
{
    struct case_ {
        const char* what;
        std::string text;
        std::int64_t start;
        int pages;
        const char* report;
    };
    const case_ cases[] = {
        {"three pages: lines 44 and 66", numbered_lines(100), 0, 3, "Top line = 120, Bottom line = 186\n"},
        {"a short input: the first line read", numbered_lines(15), line_start(3), 1,
         "Top line = 4, Bottom line = 33\n"},
        {"23 lines read", numbered_lines(23), 0, 2, "Top line = 0, Bottom line = 57\n"},
        {"24 lines read", numbered_lines(24), 0, 2, "Top line = 2, Bottom line = 60\n"},
        {"an empty input", "", 0, 1, "Top line = 0, Bottom line = 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f(c.text);
        ASSERT_TRUE(f.s.cur_file->seek(c.start));
        show_pages(f, c.pages);
        EXPECT_FALSE(command(f, "o"));
        EXPECT_EQ(f.output.out, c.report);
    }
}

TEST(report_offsets, repeats_and_leaves_the_record_alone)
{
    viewer_fixture f(numbered_lines(100));
    show_pages(f, 1);
    EXPECT_FALSE(command(f, "2o"));
    EXPECT_EQ(f.output.out, "Top line = 0, Bottom line = 54\nTop line = 0, Bottom line = 54\n");
    EXPECT_EQ(f.s.pos_stack.size(), 22u);
    EXPECT_EQ(f.s.line_number, 22);
}

TEST(report_offsets, offsets_past_4_gib)
{
    viewer_fixture f;
    // The shift is done in 64 bits because 5 << 30 doesn't fit in a 32-bit int. Of the 30 entries
    // the 23rd newest is k = 7, at base + 700, and the newest is k = 29, at base + 2900.
    const std::int64_t base = std::int64_t{5} << 30;
    for (std::int64_t k = 0; k < 30; ++k) {
        ASSERT_FALSE(f.s.pos_stack.push(base + 100 * k));
    }
    report_offsets(f.s);
    EXPECT_EQ(f.output.out, "Top line = 5368709820, Bottom line = 5368712020\n");
}

}  // namespace
}  // namespace vesk

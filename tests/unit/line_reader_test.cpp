/*
 * Feeds text to read_line and show_page and checks what is printed and what state is left: line
 * number, record of line starts, end of input. A read takes the next piece, records its first byte
 * and prints it unless silent; show_page does this for a screenful. All calls in a test share one
 * viewer state, so the expected numbers build up from read to read.
 */
#include "paging/line_reader.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vesk {
namespace {

using testing::viewer_fixture;

TEST(read_line, counts_records_and_prints_each_line)
{
    viewer_fixture f("one\ntwo\n");
    ASSERT_TRUE(read_line(f.s, false));
    ASSERT_TRUE(read_line(f.s, true));
    // This read meets the end and leaves the line number, the record and line_buf as the second
    // line left them.
    EXPECT_FALSE(read_line(f.s, false));
    EXPECT_EQ(f.output.out, "one\n");  // the second was read silently
    EXPECT_EQ(f.s.line_number, 2);
    EXPECT_EQ(f.s.pos_stack.size(), 2u);
    EXPECT_EQ(f.s.pos_stack.newest(), 4);
    EXPECT_EQ(f.s.line_buf, "two\n");
    EXPECT_TRUE(f.s.cur_file->eof());
}

TEST(read_line, long_lines_come_in_pieces_of_255)
{
    struct case_ {
        const char* what;
        std::string text;
        std::vector<std::int64_t> starts;
    };
    // A piece holds 255 bytes, newline included, so after exactly 255 characters the newline comes
    // alone in a second piece, starting at 255.
    const case_ cases[] = {
        {"600 characters", std::string(600, 'x') + "\n", {0, 255, 510}},
        {"exactly 255", std::string(255, 'x') + "\n", {0, 255}},
        {"254 fit with the newline", std::string(254, 'x') + "\n", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer_fixture f(c.text);
        std::vector<std::int64_t> starts;
        while (read_line(f.s, false)) {
            starts.push_back(f.s.pos_stack.newest());
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(f.output.out, c.text) << "the pieces print as the line";
    }
}

TEST(read_line, a_nul_ends_the_text_printed)
{
    // The length is given because a bare literal would stop at the NUL. The unprinted bytes still
    // count: the second line starts at 6.
    viewer_fixture f(std::string("ab\0cd\nnext\n", 11));
    ASSERT_TRUE(read_line(f.s, false));
    ASSERT_TRUE(read_line(f.s, false));
    EXPECT_EQ(f.output.out, "abnext\n");
    EXPECT_EQ(f.s.line_number, 2);
    EXPECT_EQ(f.s.pos_stack.newest(), 6);
}

TEST(read_line, the_end_changes_nothing)
{
    viewer_fixture f("");
    f.s.line_number = 7;
    EXPECT_FALSE(read_line(f.s, false));
    EXPECT_EQ(f.s.line_number, 7);
    EXPECT_EQ(f.s.pos_stack.size(), 0u);
    show_page(f.s);
    EXPECT_EQ(f.output.out, "");
}

TEST(read_line, compression_is_announced_once_with_a_bell)
{
    viewer_fixture f(testing::numbered_lines(6200));
    for (int i = 0; i < 6145; ++i) {
        ASSERT_TRUE(read_line(f.s, true));
    }
    EXPECT_EQ(f.output.err, "\aStack Full:  Compressing\n");
    // Halving the 6144 entries leaves 3072, and the new line makes 3073; the line number still
    // counts lines read.
    EXPECT_EQ(f.s.pos_stack.size(), 3073u);
    EXPECT_EQ(f.s.line_number, 6145);
}

TEST(show_page, reads_22_lines_or_up_to_the_end)
{
    viewer_fixture f(testing::numbered_lines(30));
    show_page(f.s);
    EXPECT_EQ(f.s.line_number, 22);
    EXPECT_EQ(f.output.out, testing::numbered_lines(22));
    show_page(f.s);
    EXPECT_EQ(f.s.line_number, 30);
    EXPECT_TRUE(f.s.cur_file->eof());
}

}  // namespace
}  // namespace vesk

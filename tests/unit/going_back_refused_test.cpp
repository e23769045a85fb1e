// Going back on input that can't go back as far as asked (a pipe whose copy
// stopped short, or that has none): the view rings the bell, says why once,
// and shows nothing it can't name, and the record, the count and the reading
// position stay true to what is on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/command_loop.h"
#include "dialogs/run_program.h"
#include "paging/line_reader.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

constexpr int line_bytes = 100;

// Lines of 100 bytes, "line 0001 ....\n": far more than a small buffer holds
// in a page.
std::string long_lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "line %04d ", i);
        text += head + std::string(line_bytes - 11, '.') + "\n";
    }
    return text;
}

int started_programs = 0;
text::result<bool> count_start(const platform::program_seams&, const char*, const char*, int)
{
    ++started_programs;
    return true;
}

TEST(going_back_refused, says_so_once_and_leaves_the_view_as_it_was)
{
    struct case_ {
        const char* what;
        const char* typed;  // after three pages
        bool moves;  // the command could be carried out
        std::string page;  // the end of standard output; nothing of the text when empty
        std::int64_t line_number;
    };
    const std::string rule = testing::double_rule;
    const case_ cases[] = {
        {"b", "b", false, "", 66},
        {"a count before b", "3b", false, "", 66},
        {"r", "r", false, "", 66},
        {"the search steps back in the buffer", "/line 0100\r", true, rule + long_lines(100, 121), 121},
        {"the search's match is the line after the page", "/line 0067\r", true, rule + long_lines(67, 88),
         88},
        {"the redraw after !, the input kept open", "!prog\rx", false, "", 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::viewer_fixture f;
        auto source = std::make_unique<testing::memory_source>(long_lines(1, 300), 4096);
        source->forward_only_from = 0;
        f.s.cur_file =
            std::make_unique<text::text_stream>(std::move(source), text::text_stream::min_buffer_bytes);
        f.s.cur_name = "pipe";
        for (int page = 0; page < 3; ++page) {
            show_page(f.s);
        }
        const std::int64_t top = f.s.pos_stack.nth_newest(23);
        const std::size_t recorded = f.s.pos_stack.size();
        f.output.clear();
        started_programs = 0;

        f.keys.type(c.typed);
        const char key = read_command(f.s);
        EXPECT_FALSE(key == '!' ? run_program(f.s, false, count_start).value()
                                : dispatch_command(f.s, key, false));
        if (c.moves) {
            EXPECT_TRUE(f.output.out.ends_with(c.page)) << f.output.out;
        } else {
            EXPECT_EQ(f.output.out.find("line 0"), std::string::npos) << f.output.out;
            EXPECT_EQ(f.output.out.find(rule), std::string::npos) << f.output.out;
        }
        EXPECT_EQ(f.s.line_number, c.line_number);
        EXPECT_EQ(f.output.err, c.moves ? "" : "\avesk: can't go back that far in pipe\n");
        EXPECT_EQ(started_programs, key == '!' ? 1 : 0);
        if (c.moves) {
            continue;
        }
        EXPECT_EQ(f.s.pos_stack.size(), recorded);
        EXPECT_EQ(f.s.pos_stack.nth_newest(23), top);
        // Paging on goes on from where the view was; asking again only rings
        // the bell.
        f.output.clear();
        show_page(f.s);
        EXPECT_EQ(f.output.out, long_lines(67, 88));
        f.keys.type("b");
        EXPECT_FALSE(dispatch_command(f.s, read_command(f.s), false));
        EXPECT_EQ(f.output.err, "\a");
        EXPECT_EQ(f.s.line_number, 88);
    }
}

}  // namespace
}  // namespace vesk

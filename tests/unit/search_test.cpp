#include "dialogs/search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "commands/command_loop.h"
#include "console/progress.h"
#include "paging/line_reader.h"
#include "text/regex_matcher.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

using testing::numbered_lines;
using testing::viewer_fixture;

using testing::blank_line;
using testing::double_rule;

using testing::lines;

// What the last search printed after its double rule: the page shown.
std::string page_shown(const std::string& out)
{
    const std::size_t rule = out.rfind(double_rule);
    return rule == std::string::npos ? "(no page)" : out.substr(rule + double_rule.size());
}

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

void search(viewer_fixture& f, std::string_view typed)
{
    f.output.clear();
    f.keys.type(typed);
    search_forward(f.s);
}

// A clock that moves on by step_ms each time it is read; once it reaches
// key_at_ms the user has typed a key.
struct typing_clock final : platform::monotonic_clock {
    typing_clock(testing::scripted_keyboard& k, std::int64_t step, std::int64_t key_at)
        : keys(k), step_ms(step), key_at_ms(key_at)
    {}
    std::int64_t now_ms() override
    {
        now += step_ms;
        if (!typed && now >= key_at_ms) {
            keys.type_ahead("x");
            typed = true;
        }
        return now;
    }
    testing::scripted_keyboard& keys;
    std::int64_t step_ms, key_at_ms, now = 0;
    bool typed = false;
};

// Lines matched one by one may each be slow to match, however few their
// bytes: the keyboard is asked by the clock too, and a key typed meanwhile
// stops the search within a few lines; at once after a line that takes the
// matcher to its limit (tens of milliseconds), and during it where the
// match is interpreted. Lines without the text every match holds are passed
// over fast, and asked by their bytes alone.
TEST(search_forward, a_key_stops_lines_slow_to_match_by_the_clock)
{
    // Stopped: within at most this many lines (a page after the line the key
    // stopped at), or 0 for a search that reads to the end.
    struct case_ {
        const char* what;
        const char* expression;
        bool clock;
        int stopped_within;
        bool at_the_limit = false;  // lines of 253 a's and a b, else numbered
    };
    const case_ cases[] = {
        {"lines at the matcher's limit, compiled", "(a+)+$", true, 2 + page_lines, true},
        {"lines at the matcher's limit, interpreted", "(*NO_JIT)(a+)+$", true, 1 + page_lines, true},
        {"no clock", "^(never|nowhere)", false, 0},
        {"the clock past the interval", "^(never|nowhere)", true, 2 * key_poller::clock_matches + page_lines},
        {"a plain text, passed over", "never", true, 0},
        // About every other line holds a 1.
        {"lines that hold the text, turned down in the buffer", "1(never|nowhere)", true,
         4 * key_poller::clock_matches + page_lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fewer bytes than the keyboard is asked after.
        std::string at_the_limit;
        for (int i = 0; i < 300; ++i) {
            at_the_limit += std::string(253, 'a') + "b\n";
        }
        viewer_fixture f(c.at_the_limit ? at_the_limit : numbered_lines(2000));
        typing_clock clock(f.keys, key_poller::interval_ms, 2 * key_poller::interval_ms);
        if (c.clock) {
            f.con.clock = &clock;
        }
        search(f, std::string(c.expression) + "\r");
        EXPECT_EQ(f.s.cur_file->eof(), c.stopped_within == 0);
        if (c.stopped_within > 0) {
            EXPECT_LE(f.s.line_number, c.stopped_within);
            EXPECT_EQ(f.keys.key_waiting(), 0) << "the key is discarded";
        }
    }
}

TEST(search_forward, page_begins_with_a_match_on_a_later_page)
{
    viewer_fixture f(numbered_lines(100));
    show_page(f.s);
    search(f, "^50$\r");
    EXPECT_EQ(f.output.out.rfind("/^50$\r" + blank_line + "/^50$\n", 0), 0u)
        << "the prompt, the echo, then the expression kept on screen";
    EXPECT_NE(f.output.out.find("%\r"), std::string::npos) << "the percentage while reading";
    EXPECT_EQ(page_shown(f.output.out), lines(50, 71));
    EXPECT_EQ(f.s.line_number, 71) << "the match counts as the page's first line";
    EXPECT_FALSE(f.s.cur_file->eof());
}

TEST(search_forward, lines_already_on_the_page_are_passed_over)
{
    viewer_fixture f(numbered_lines(120));
    show_page(f.s);  // 10 to 19 are on it
    search(f, "^1\r");
    EXPECT_EQ(page_shown(f.output.out), lines(100, 120));
}

TEST(search_forward, without_a_match_the_page_begins_with_the_last_line)
{
    viewer_fixture f(numbered_lines(30));
    show_page(f.s);
    search(f, "x\r");
    EXPECT_EQ(page_shown(f.output.out), "30\n");
    EXPECT_EQ(f.s.line_number, 30);
    EXPECT_TRUE(f.s.cur_file->eof()) << "so that the banner follows";
}

TEST(search_forward, the_expression_sees_the_line_up_to_its_nul)
{
    struct case_ {
        const char* typed;
        std::string page;
    };
    const case_ cases[] = {
        {"b$\r", "ab"},  // the line ends at the NUL, so $ matches there
        {"cd\r", "end\n"},  // nothing after the NUL is searched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        viewer_fixture f(std::string("ab\0cd\nend\n", 10));
        search(f, c.typed);
        EXPECT_EQ(page_shown(f.output.out).substr(0, c.page.size()), c.page);
    }
}

TEST(search_forward, blank_entry_repeats_the_last_expression)
{
    viewer_fixture f(numbered_lines(100));
    search(f, "^2\r");
    EXPECT_EQ(page_shown(f.output.out), lines(2, 23));
    search(f, "\r");
    EXPECT_EQ(f.output.out.rfind("/\r" + blank_line + "/^2\n", 0), 0u);
    EXPECT_EQ(page_shown(f.output.out), lines(24, 45)) << "reading on after the page";
    EXPECT_STREQ(f.s.last_pattern, "^2");
}

TEST(search_forward, blank_entry_repeats_an_illegal_expression_too)
{
    viewer_fixture f(numbered_lines(50));
    show_page(f.s);
    const std::int64_t position = f.s.cur_file->tell();
    for (const char* typed : {"a(b\r", "\r"}) {
        SCOPED_TRACE(typed);
        search(f, typed);
        EXPECT_EQ(f.output.out, std::string("/") + typed + "Illegal regular expression: a(b\n");
        EXPECT_EQ(f.output.err, "");
        EXPECT_EQ(f.s.line_number, 22);
        EXPECT_EQ(f.s.pos_stack.size(), 22u);
        EXPECT_EQ(f.s.cur_file->tell(), position);
    }
    // A legal expression afterwards is searched for as usual.
    search(f, "^40\r");
    EXPECT_EQ(page_shown(f.output.out), lines(40, 50));
}

// The expression is matched as typed, ESC and all; the two lines that
// repeat it show it as its echo did.
TEST(search_forward, messages_show_the_expression_as_echoed)
{
    const std::string title = "\x1b]0;TITLE\x07";
    viewer_fixture f(numbered_lines(30) + "x" + title + "\n" + numbered_lines(10), platform::charset::utf8);
    show_page(f.s);
    search(f, title + "\r");
    EXPECT_EQ(f.output.out.rfind("/\u2190]0;TITLE\x07\r" + blank_line + "/\u2190]0;TITLE\x07\n", 0), 0u)
        << f.output.out;
    std::string utf8_rule = "\r";
    for (int i = 0; i < 79; ++i) {
        utf8_rule += "\u2550";
    }
    EXPECT_NE(f.output.out.find(utf8_rule + "\nx" + title + "\n"), std::string::npos) << "the match begins the page";
    search(f, "\x1b(0(\r");
    EXPECT_EQ(f.output.out, "/\u2190(0(\rIllegal regular expression: \u2190(0(\n");
}

TEST(search_forward, the_last_expression_is_kept_across_files)
{
    viewer_fixture f(numbered_lines(10));
    search(f, "7\r");
    f.open(numbered_lines(40));
    search(f, "\r");
    EXPECT_EQ(page_shown(f.output.out), lines(7, 28));
}

TEST(search_forward, after_the_banner_reads_nothing)
{
    viewer_fixture f(numbered_lines(30));
    show_page(f.s);
    show_page(f.s);
    ASSERT_TRUE(f.s.cur_file->eof());
    f.output.clear();
    f.keys.type("1\r");
    f.s.repeat_count = 1;
    EXPECT_FALSE(dispatch_command(f.s, '/', true));
    EXPECT_EQ(page_shown(f.output.out), "30\n") << "the newest recorded line again";
    EXPECT_EQ(f.s.line_number, 30);
    EXPECT_TRUE(f.s.cur_file->eof());
}

TEST(search_forward, with_nothing_read_goes_back_to_the_start)
{
    viewer_fixture f(numbered_lines(50));
    seek_file(f.s, 1000);  // a starting offset past the end
    search(f, "9\r");
    EXPECT_EQ(page_shown(f.output.out), lines(1, 22));
    EXPECT_EQ(f.s.line_number, 22);
}

TEST(search_forward, a_count_asks_again_each_time)
{
    viewer_fixture f(numbered_lines(200));
    f.keys.type("0$\r\r\r");
    f.s.repeat_count = 3;
    EXPECT_FALSE(dispatch_command(f.s, '/', false));
    EXPECT_EQ(count_of(f.output.out, "/0$\n"), 3);
    EXPECT_EQ(count_of(f.output.out, double_rule + "10\n"), 1);
    EXPECT_EQ(count_of(f.output.out, double_rule + "40\n"), 1);
    EXPECT_EQ(page_shown(f.output.out), lines(70, 91));
    EXPECT_EQ(f.s.line_number, 91);
}

// Keys as scripted; once the entry's Enter has been taken, a key is hit
// while the search reads, on the asks-th time the keyboard is asked.
class key_hit_while_reading final : public platform::keyboard {
public:
    key_hit_while_reading(std::string_view typed, int asks) : asks_left_(asks) { script_.type(typed); }

    std::uint16_t read_key() override
    {
        if (hit_waiting_) {
            hit_waiting_ = false;
            hit_taken = true;
            return 'k';
        }
        const std::uint16_t code = script_.read_key();
        entry_ended_ = entry_ended_ || code == '\r';
        return code;
    }
    std::uint16_t key_waiting() override
    {
        if (entry_ended_ && !hit_taken && !hit_waiting_ && --asks_left_ == 0) {
            hit_waiting_ = true;
        }
        return hit_waiting_ ? 'k' : 0;
    }

    bool hit_taken = false;

private:
    testing::scripted_keyboard script_;
    int asks_left_;
    bool entry_ended_ = false;
    bool hit_waiting_ = false;
};

TEST(search_forward, a_key_stops_the_search)
{
    constexpr int total_lines = 200000;  // 8 MB
    std::string text;
    char line[64];
    for (int i = 1; i <= total_lines; ++i) {
        std::snprintf(line, sizeof line, "%07d a line of a large input to search\n", i);
        text += line;
    }
    testing::captured_output output;
    key_hit_while_reading keys("never there\r", 3);
    console con{output, keys, platform::charset::ascii};
    viewer_state s(con);
    s.cur_file = testing::memory_stream(text);
    s.file_length = s.cur_file->length_bytes();

    search_forward(s);
    EXPECT_TRUE(keys.hit_taken);
    const std::string page = page_shown(output.out);
    int first_line = 0;
    ASSERT_EQ(std::sscanf(page.c_str(), "%d", &first_line), 1) << page;
    EXPECT_GT(first_line, 1);
    EXPECT_LT(first_line, total_lines - 22) << "stopped well before the end";
    EXPECT_EQ(s.line_number, first_line + 21) << "the page begins with the line read last";
    EXPECT_FALSE(s.cur_file->eof());
}

}  // namespace
}  // namespace vesk

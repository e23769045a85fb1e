#include "console/console.h"
#include "console/help_box.h"
#include "console/progress.h"
#include "driver/view_file.h"
#include "platform/glyphs.h"

#include <gtest/gtest.h>

#include <vector>

#include "unit/fakes.h"

namespace vesk {
namespace {

using platform::charset;

TEST(percent_text, prints_one_decimal_in_at_least_four_characters)
{
    struct case_ {
        std::int64_t position, length;
        const char* text;
    };
    const case_ cases[] = {
        {0, 1000, " 0.0%"},
        {50, 1000, " 5.0%"},
        {375, 1000, "37.5%"},
        {999, 1000, "99.9%"},
        {1000, 1000, "100.0%"},
        {std::int64_t{3} << 40, std::int64_t{4} << 40, "75.0%"},
        {100, 0, " 0.0%"},  // an empty file
        {100, -1, " 0.0%"},  // a pipe: length unknown
        {INT64_MAX, 1, "922337203685477580800.0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        percent_buffer buf;
        EXPECT_EQ(percent_text(buf, c.position, c.length), c.text);
    }
}

// Shows every step-th position of an input of length bytes. After each,
// the meter must have written exactly the distinct texts, in order, that
// writing the figure of every position shown so far would have written.
void expect_every_figure_shown(std::int64_t length, std::int64_t step)
{
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console con{out, keys, charset::ascii};
    progress_meter meter(length);
    std::string expected, last;
    for (std::int64_t pos = 0; pos <= length; pos += step) {
        meter.show(con, pos);
        percent_buffer buf;
        const std::string_view now = percent_text(buf, pos, length);
        if (now != last) {
            last = now;
            expected += last + "\r";
        }
        ASSERT_EQ(out.out.size(), expected.size())
            << "at " << pos << " of " << length << " bytes the meter wrote\n"
            << out.out.substr(out.out.size() > 40 ? out.out.size() - 40 : 0) << "\nand not\n"
            << expected.substr(expected.size() > 40 ? expected.size() - 40 : 0);
    }
    EXPECT_EQ(out.out, expected);
}

TEST(progress_meter, writes_every_change_of_the_figure_and_nothing_else)
{
    for (std::int64_t length : {std::int64_t{20000}, std::int64_t{7}, std::int64_t{123457}}) {
        SCOPED_TRACE(length);
        expect_every_figure_shown(length, 1 + length / 20000);
    }
}

// On an input of a multiple of 16 bytes, and only there, a position can be
// halfway between two figures: p / length = (2k + 1) / 2000. Its value in
// floating point lands on the half or just beside it, and printf rounds what
// it gets, a tie to even, so such a figure may be rounded either way. From
// 4,000 bytes on, a tenth of a percent spans more positions than the meter
// looks early by, so the change right after such a position can be missed.
// Every such length up to 4,800 bytes, a line starting at every position.
TEST(progress_meter, writes_the_figure_after_one_rounded_halfway_to_even)
{
    for (std::int64_t length = 16; length <= 4800; length += 16) {
        ASSERT_NO_FATAL_FAILURE(expect_every_figure_shown(length, 1)) << length << " bytes";
    }
    // Lines at 4,635 (56.25%, shown as 56.2) and 4,640 (56.3) of 8,240.
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console con{out, keys, charset::ascii};
    progress_meter meter(8240);
    meter.show(con, 4635);
    meter.show(con, 4640);
    EXPECT_EQ(out.out, "56.2%\r56.3%\r");
}

TEST(progress_meter, unknown_length_writes_once)
{
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console con{out, keys, charset::ascii};
    progress_meter meter(-1);
    for (int pos = 0; pos < 1000; ++pos) {
        meter.show(con, pos);
    }
    EXPECT_EQ(out.out, " 0.0%\r");
}

TEST(key_poller, asks_first_and_then_every_interval)
{
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console con{out, keys, charset::ascii};
    key_poller poller;
    EXPECT_FALSE(poller.key_hit(con, 0));
    keys.type_ahead("xy");
    EXPECT_FALSE(poller.key_hit(con, key_poller::interval_bytes - 1));
    EXPECT_TRUE(poller.key_hit(con, key_poller::interval_bytes));
    EXPECT_EQ(keys.key_waiting(), 0) << "the keys hit are discarded";
}

// The output is shown at every poll, but with a clock only every show_ms:
// the polls at each interval, the clock read at each.
TEST(key_poller, shows_the_output_at_most_every_show_ms_by_its_clock)
{
    struct set_clock final : platform::monotonic_clock {
        std::int64_t now_ms() override { return now; }
        std::int64_t now = 1000;
    };
    struct case_ {
        bool clocked;
        std::vector<std::int64_t> poll_times_ms;
        int flushes;
    };
    constexpr std::int64_t show = key_poller::show_ms;
    const case_ cases[] = {
        {false, {0, 1, 2, 3}, 4},
        {true, {0, 1, show - 1, show, show + 1, 3 * show}, 3},
    };
    for (const case_& c : cases) {
        testing::captured_output out;
        testing::scripted_keyboard keys;
        set_clock clock;
        console con{out, keys, charset::ascii, c.clocked ? &clock : nullptr};
        key_poller poller;
        std::int64_t position = 0;
        for (const std::int64_t at : c.poll_times_ms) {
            clock.now = 1000 + at;
            EXPECT_FALSE(poller.key_hit(con, position));
            position += key_poller::interval_bytes;
        }
        EXPECT_EQ(out.flushes, c.flushes) << (c.clocked ? "by the clock" : "without a clock");
    }
}

TEST(rule_line, is_79_characters_between_carriage_returns)
{
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console ascii{out, keys, charset::ascii};
    rule_line(ascii, ' ', false);
    EXPECT_EQ(out.out, "\r" + std::string(79, ' ') + "\r");

    out.clear();
    rule_line(ascii, 0xCD, true);
    EXPECT_EQ(out.out, "\r" + std::string(79, '=') + "\n");

    out.clear();
    console utf8{out, keys, charset::utf8};
    rule_line(utf8, 0xCD, true);
    std::string doubled;
    for (int i = 0; i < 79; ++i) {
        doubled += "\u2550";
    }
    EXPECT_EQ(out.out, "\r" + doubled + "\n");
}

TEST(help_box, has_the_rows_inside_a_56_column_box)
{
    const std::string box = help_box_text(charset::ascii);
    const std::string edge = "+" + std::string(56, '-') + "+\n";
    ASSERT_EQ(box.substr(0, edge.size()), edge);
    ASSERT_EQ(box.substr(box.size() - edge.size()), edge);
    const std::string rows[] = {
        "| b ............... go (B)ack a page                     |\n",
        "|                   at prompt to execute last)           |\n",
        "| All commands may be preceeded by a count.              |\n",
        "|" + std::string(56, ' ') + "|\n",
    };
    for (const auto& row : rows) {
        EXPECT_NE(box.find(row), std::string::npos) << row;
    }
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 19);
}

TEST(help_box, draws_with_line_characters_in_utf8)
{
    const std::string box = help_box_text(charset::utf8);
    std::string top = "\u2553";
    for (int i = 0; i < 56; ++i) {
        top += "\u2500";
    }
    top += "\u2556\n";
    EXPECT_EQ(box.substr(0, top.size()), top);
    EXPECT_NE(box.find("\u2551 q ............... (Q)uit (return to DOS)"), std::string::npos);
    EXPECT_NE(box.find("\u2559\u2500"), std::string::npos);
    EXPECT_EQ(box.substr(box.size() - 7), "\u2500\u255C\n");
}

TEST(end_banner, points_at_the_last_line_from_both_sides)
{
    struct case_ {
        charset cs;
        const char* banner;
    };
    const case_ cases[] = {
        {charset::ascii, "\n>>> LAST LINE IN FILE <<<\n"},
        {charset::utf8, "\n\u25BA\u25BA\u25BA LAST LINE IN FILE \u25C4\u25C4\u25C4\n"},
    };
    for (const auto& c : cases) {
        testing::captured_output out;
        testing::scripted_keyboard keys;
        console con{out, keys, c.cs};
        show_end_banner(con);
        EXPECT_EQ(out.err, c.banner);
        EXPECT_EQ(out.out, "");
    }
}

TEST(echo_glyph, shows_control_keys_as_pictures_that_take_one_column)
{
    struct case_ {
        unsigned char ch;
        const char* utf8;
        const char* ascii;
    };
    const case_ cases[] = {
        {'a', "a", "a"},     {7, "\a", "\a"},     {8, "\b", "\b"},      {9, "\t", "\t"},
        {10, "\n", "\n"},    {13, "\r", "\r"},    {0, " ", " "},        {1, "\u263A", "?"},
        {3, "\u2665", "?"},  {11, "\u2642", "?"}, {14, "\u266B", "?"},  {24, "\u2191", "?"},
        {27, "\u2190", "?"}, {31, "\u25BC", "?"}, {127, "\u2302", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ch));
        EXPECT_EQ(platform::echo_glyph(c.ch, charset::utf8), c.utf8);
        EXPECT_EQ(platform::echo_glyph(c.ch, charset::ascii), c.ascii);
    }
}

// A name in a message: the control bytes and DEL as the echo's pictures,
// the five the echo lets act among them; 80h to 9Fh as \xHH, and in UTF-8
// U+0080 to U+009F and every byte of no valid character too; every other
// byte as it is.
TEST(shown_name, shows_control_bytes_as_pictures)
{
    struct case_ {
        std::string name, utf8, ascii;
    };
    const case_ cases[] = {
        {"plain name.txt", "plain name.txt", "plain name.txt"},
        {"\x1b]0;OWNED\a\x1b[2J", "\u2190]0;OWNED\u2022\u2190[2J", "?]0;OWNED??[2J"},
        {"a\nb\rc\td\be", "a\u25D9b\u266Ac\u25CBd\u25D8e", "a?b?c?d?e"},
        {"\x01\x1f\x7f", "\u263A\u25BC\u2302", "???"},
        {"caf\xc3\xa9 \xa0\xff", "caf\xc3\xa9 \\xA0\\xFF", "caf\xc3\xa9 \xa0\xff"},
        {"\x9b" "2J\x80\x9f", "\\x9B2J\\x80\\x9F", "\\x9B2J\\x80\\x9F"},
        {"\xc2\x9b" "2J\xc2\x85", "\\xC2\\x9B2J\\xC2\\x85", "\xc2\\x9B2J\xc2\\x85"},
        {"\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc2\xa0\xe2\\x82\xac\xf0\\x9F\\x98\\x80"},
        // Cut, overlong, a surrogate, past U+10FFFF: each byte as \xHH.
        {"\xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\xE2\\x82 \\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80",
         "\xe2\\x82 \xc0\xaf \xed\xa0\\x80 \xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::shown_name(c.name, charset::utf8), c.utf8);
        EXPECT_EQ(platform::shown_name(c.name, charset::ascii), c.ascii);
    }
}

// An entry repeated in a message: each character as its echo showed it.
TEST(shown_entry, shows_each_character_as_its_echo)
{
    struct case_ {
        std::string text, utf8, ascii;
    };
    const case_ cases[] = {
        {"a.*b", "a.*b", "a.*b"},
        {"\x1b(0(", "\u2190(0(", "?(0("},
        {"\x1b]0;TITLE\a", "\u2190]0;TITLE\a", "?]0;TITLE\a"},
        {"a\tb\x0b\x7f", "a\tb\u2642\u2302", "a\tb??"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::shown_entry(c.text, charset::utf8), c.utf8);
        EXPECT_EQ(platform::shown_entry(c.text, charset::ascii), c.ascii);
    }
}

TEST(get_key, echoes_and_turns_carriage_return_into_newline)
{
    testing::captured_output out;
    testing::scripted_keyboard keys;
    console con{out, keys, charset::ascii};
    keys.type("a\r");
    keys.type_code(0x4800);  // an arrow: no character
    keys.type_code(0x1E61);  // 'a' with its scan code
    EXPECT_EQ(get_key(con), 'a');
    EXPECT_EQ(get_key(con), '\n');
    EXPECT_EQ(get_key(con), '\0');
    EXPECT_EQ(get_key(con), 'a');
    EXPECT_EQ(out.out, "a\r a");
}

}  // namespace
}  // namespace vesk

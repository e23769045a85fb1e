#include "dialogs/line_entry.h"

#include <gtest/gtest.h>

#include <clocale>

#include "unit/fakes.h"

namespace vesk {
namespace {

using platform::charset;

constexpr int none = -2;  // read_entry returned none
constexpr int no_split = -1;  // the split point is no_split_text

// A buffer with guard bytes behind it, to see that nothing is written past it.
struct guarded_entry {
    entry_buffer buf;
    char guard[16];
};

struct entry_run {
    int result;  // none, no_split or the split point's index in buf
    std::string text;
    std::string out;
    std::string err;
    std::string both;
};

// Types bytes as the terminal sends them (so "\xc3\xa9" is one key, é).
entry_run run_entry(std::string_view typed, guarded_entry& g, std::string_view typed_ahead = {},
                    charset cs = charset::ascii)
{
    testing::captured_output output;
    testing::scripted_keyboard keys;
    console con{output, keys, cs};
    keys.type_ahead(typed_ahead);
    keys.type_as_terminal(typed);
    const std::optional<const char*> split = read_entry(con, g.buf);
    int result = none;
    if (split) {
        result = *split == no_split_text ? no_split : static_cast<int>(*split - g.buf);
    }
    return {result, std::string(g.buf), output.out, output.err, output.both};
}

// The split point is the first white space of the text as it stands at
// Enter, whatever was typed and erased before.
TEST(read_entry, text_split_point_and_erasing)
{
    struct case_ {
        const char* what;
        std::string typed;
        int result;
        std::string text;
        std::string err;
    };
    const case_ cases[] = {
        {"Enter at once", "\r", none, "", ""},
        {"Ctrl-J ends it too", "ab\n", no_split, "ab", ""},
        {"word blank word", "ab cd\r", 2, "ab cd", ""},
        {"a tab splits", "a\tb c\r", 1, "a\tb c", ""},
        {"leading blank", " x\r", 0, " x", ""},
        {"backspace on nothing", "\b\r", none, "", " \a"},
        {"backspace on nothing, then a word", "\bab\r", no_split, "ab", " \a"},
        {"one character erased", "x\b\r", none, "", " \b"},
        {"erasing and retyping", "ab\bc\r", no_split, "ac", " \b"},
        {"an erased blank is no split", "ab cd\b\b\bx\r", no_split, "abx", " \b \b \b"},
        {"erased back to the blank's left", "ab c\b\b\r", no_split, "ab", " \b \b"},
        {"a blank typed after erasing one splits", "ab c\b\bx y\r", 3, "abx y", " \b \b"},
        {"all erased, then a new command", "ab cd\b\b\b\b\bshowargs q\r", 8, "showargs q", " \b \b \b \b \b"},
        {"a blank taken back inside the name", "l \bs -d /\r", 2, "ls -d /", " \b"},
        {"UTF-8 is stored as its bytes", "caf\xc3\xa9 au lait\r", 5, "caf\xc3\xa9 au lait", ""},
        {"UTF-8 first", "\xc3\xa9t\r", no_split, "\xc3\xa9t", ""},
        {"backspace erases a whole character", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\b\b\bb\r", no_split,
         "ab", " \b \b \b"},
        {"backspace over UTF-8 to nothing", "\xe2\x82\xac\b\b\r", none, "", " \b \a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guarded_entry g;
        std::memset(&g, '#', sizeof g);
        const entry_run r = run_entry(c.typed, g);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.err, c.err);
    }
}

// An arrow key, and a byte that is not UTF-8, are keys without a character.
TEST(read_entry, a_key_without_character_makes_the_entry_not_empty)
{
    for (const std::string_view typed : {"\x1b[Ax\r", "\xffx\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(typed)));
        guarded_entry g;
        const entry_run r = run_entry(typed, g);
        EXPECT_EQ(r.result, no_split);
        EXPECT_EQ(std::string(g.buf, 3), std::string("\0x\0", 3));
    }
}

// The end is the command loop's to make: the entry gives nothing.
TEST(read_entry, ctrl_c_asks_to_end_with_status_1)
{
    guarded_entry g;
    testing::captured_output output;
    testing::scripted_keyboard keys;
    console con{output, keys, charset::ascii};
    keys.type_as_terminal("ab\x03");
    EXPECT_FALSE(read_entry(con, g.buf));
    ASSERT_NE(keys.end_requested(), nullptr);
    EXPECT_EQ(keys.end_requested()->status, 1);
}

TEST(read_entry, erasing_shows_on_screen_in_order)
{
    guarded_entry g;
    // Echo of x and backspace on standard output, blank and backspace on
    // standard error, then the echoed carriage return.
    EXPECT_EQ(run_entry("x\b\r", g).both, "x\b \b\r");
    EXPECT_EQ(run_entry("\b\r", g).both, "\b \a\r");
    // A UTF-8 character is echoed as typed and takes one column.
    EXPECT_EQ(run_entry("\xc3\xa9\b\r", g).both, "\xc3\xa9\b \b\r");
    // U+0080 to U+009F, which a terminal may act on, are refused here too.
    EXPECT_EQ(run_entry("\xc2\x9b\xc2\x85x\r", g).both, "\a\ax\r");
}

// In a UTF-8 locale Backspace blanks the columns the character's echo took
// and moves back over them; a character of no width goes with the one
// before it, and is refused with nothing before it.
TEST(read_entry, backspace_takes_back_the_columns_the_echo_took)
{
    const char* const saved = std::setlocale(LC_CTYPE, nullptr);
    const std::string locale_before = saved ? saved : "C";
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string wide = "\xe4\xb8\xad";  // 中
    const std::string wide2 = "\xe6\x96\x87";  // 文
    const std::string acute = "\xcc\x81";  // a combining acute accent
    const std::string one = "\b \b";  // after the echoed backspace
    const std::string two = "\b\b  \b\b";
    struct case_ {
        const char* what;
        std::string typed;
        std::string text;
        std::string both;  // standard output and standard error, in order
        std::string err;
    };
    const case_ cases[] = {
        {"width 1", "a\b\r", "", "a" + one + "\r", " \b"},
        {"width 2", wide + "\b\r", "", wide + "\b" + two.substr(1) + "\r", two.substr(1)},
        {"two wide characters and one narrow, erased", wide + wide2 + "x\b\b\bab\r", "ab",
         wide + wide2 + "x" + one + two + two + "ab\r", " \b" + two.substr(1) + two.substr(1)},
        {"width 0 goes with the character before", "e" + acute + "\b\r", "", "e" + acute + one + "\r", " \b"},
        {"width 0 after a wide character", wide + acute + "\b\r", "", wide + acute + two + "\r",
         two.substr(1)},
        {"width 0 first is refused", acute + "a\r", "a", "\aa\r", "\a"},
        {"width 0 first again once all is erased", "a\b" + acute + "\r", "", "a" + one + "\a\r", " \b\a"},
        {"BEL has no width", "a\x07\b\r", "", "a\x07" + one + "\r", " \b"},
        {"BEL first is refused",
         "\x07"
         "b\r",
         "b", "\ab\r", "\a"},
        {"a tab reaches the next multiple of 8", "a\tb\b\b\r", "a",
         "a\tb" + one + "\b\b\b\b\b\b      \b\b\b\b\b\b\r", " \b\b\b\b\b\b      \b\b\b\b\b\b"},
        {"a control character's picture", "\x0b\b\r", "", "\xe2\x99\x82" + one + "\r", " \b"},
        {"a character that can't be shown is refused", "\xc2\x9bx\r", "x", "\ax\r", "\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guarded_entry g;
        const entry_run r = run_entry(c.typed, g, {}, charset::utf8);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.both, c.both);
        EXPECT_EQ(r.err, c.err);
    }
    std::setlocale(LC_CTYPE, locale_before.c_str());
}

TEST(read_entry, drops_keys_typed_before_it_begins)
{
    guarded_entry g;
    const entry_run r = run_entry("x\r", g, "abc\r");
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(r.result, no_split);
}

// 127 bytes at most; a character that doesn't fit whole is refused whole
// with the bell, and nothing of it is echoed.
TEST(read_entry, stores_at_most_127_bytes)
{
    const std::string e_acute = "\xc3\xa9";
    struct case_ {
        const char* what;
        std::string typed;
        std::string text;
        std::size_t refused;
    };
    const case_ cases[] = {
        {"127 characters", std::string(127, 'x'), std::string(127, 'x'), 0},
        {"128 characters", std::string(128, 'x'), std::string(127, 'x'), 1},
        {"Ctrl-G and a tab on a full entry", std::string(127, 'x') + "\x07\t", std::string(127, 'x'), 2},
        {"300 characters", std::string(300, 'x'), std::string(127, 'x'), 173},
        {"a 2-byte character in the last 2 bytes", std::string(125, 'x') + e_acute,
         std::string(125, 'x') + e_acute, 0},
        {"a 2-byte character with 1 byte left", std::string(126, 'x') + e_acute + "y",
         std::string(126, 'x') + "y", 1},
        {"4-byte characters",
         "x" +
             [] {
                 std::string s;
                 for (int i = 0; i < 40; ++i) {
                     s += "\xf0\x9f\x98\x80";
                 }
                 return s;
             }(),
         "x" +
             [] {
                 std::string s;
                 for (int i = 0; i < 31; ++i) {
                     s += "\xf0\x9f\x98\x80";
                 }
                 return s;
             }(),
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guarded_entry g;
        std::memset(&g, '#', sizeof g);
        std::string typed = c.typed;
        typed[0] = ' ';
        std::string expected = c.text;
        expected[0] = ' ';
        const entry_run r = run_entry(typed + "\r", g);
        EXPECT_EQ(r.text, expected);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.err, std::string(c.refused, '\a'));
        EXPECT_EQ(r.out, expected + "\r");
        EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, '#'));
    }
}

TEST(read_entry, backspace_at_the_limit_makes_room_again)
{
    guarded_entry g;
    const entry_run r = run_entry(std::string(130, 'x') + "\b\by\r", g);
    EXPECT_EQ(r.text, std::string(125, 'x') + "y");
}

}  // namespace
}  // namespace vesk

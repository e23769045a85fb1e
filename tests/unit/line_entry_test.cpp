#include "dialogs/line_entry.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vesk {
namespace {

using platform::charset;

constexpr int none = -2;      // read_entry returned none
constexpr int no_split = -1;  // the split point is no_split_text

// A buffer with guard bytes behind it, to see that nothing is written past it.
struct guarded_entry {
    entry_buffer buf;
    char guard[16];
};

struct entry_run {
    int result;  // none, no_split or the split point's index in buf
    std::string text;
    std::string err;
    std::string both;
};

entry_run run_entry(std::u16string_view typed, guarded_entry& g, std::string_view typed_ahead = {})
{
    testing::captured_output output;
    testing::scripted_keyboard keys;
    console con{output, keys, charset::ascii};
    keys.type_ahead(typed_ahead);
    for (char16_t code : typed) {
        keys.type_code(code);
    }
    const std::optional<const char*> split = read_entry(con, g.buf);
    int result = none;
    if (split) {
        result = *split == no_split_text ? no_split : static_cast<int>(*split - g.buf);
    }
    return {result, std::string(g.buf), output.err, output.both};
}

TEST(read_entry, text_split_point_and_erasing)
{
    struct case_ { const char* what; std::u16string typed; int result; std::string text; std::string err; };
    const case_ cases[] = {
        {"Enter at once", u"\r", none, "", ""},
        {"Ctrl-J ends it too", u"ab\n", no_split, "ab", ""},
        {"word blank word", u"ab cd\r", 2, "ab cd", ""},
        {"a tab splits", u"a\tb c\r", 1, "a\tb c", ""},
        {"leading blank", u" x\r", 0, " x", ""},
        {"backspace on nothing", u"\b\r", none, "", " \a"},
        {"backspace on nothing, then a word", u"\bab\r", no_split, "ab", " \a"},
        {"one character erased", u"x\b\r", none, "", " \b"},
        {"erasing and retyping", u"ab\bc\r", no_split, "ac", " \b"},
        {"split kept over a later character", u"ab cd\b\b\bx\r", 2, "abx", " \b \b \b"},
        {"split kept on the NUL", u"ab c\b\b\r", 2, "ab", " \b \b"},
        {"split kept past the NUL", u"ab c\b\b\b\r", 2, "a", " \b \b \b"},
        {"a later blank is no split", u"ab c\b\bx y\r", 2, "abx y", " \b \b"},
        {"Ctrl-C stored", u"a\x03" "b\r", no_split, "a\x03" "b", ""},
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

TEST(read_entry, a_key_without_character_makes_the_entry_not_empty)
{
    guarded_entry g;
    const entry_run r = run_entry(u"\x4800x\r", g);
    EXPECT_EQ(r.result, no_split);
    EXPECT_EQ(std::string(g.buf, 3), std::string("\0x\0", 3));
}

TEST(read_entry, erasing_shows_on_screen_in_order)
{
    guarded_entry g;
    // Echo of x and backspace on standard output, blank and backspace on
    // standard error, then the echoed carriage return.
    EXPECT_EQ(run_entry(u"x\b\r", g).both, "x\b \b\r");
    EXPECT_EQ(run_entry(u"\b\r", g).both, "\b \a\r");
}

TEST(read_entry, drops_keys_typed_before_it_begins)
{
    guarded_entry g;
    const entry_run r = run_entry(u"x\r", g, "abc\r");
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(r.result, no_split);
}

TEST(read_entry, stores_at_most_127_characters)
{
    struct case_ { std::size_t typed; std::size_t refused; };
    const case_ cases[] = {{127, 0}, {128, 1}, {300, 173}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        guarded_entry g;
        std::memset(&g, '#', sizeof g);
        std::u16string typed(c.typed, u'x');
        typed[60] = u' ';
        const entry_run r = run_entry(typed + u"\r", g);
        std::string expected(127, 'x');
        expected[60] = ' ';
        EXPECT_EQ(r.text, expected);
        EXPECT_EQ(r.result, 60);
        std::string refusals;
        for (std::size_t i = 0; i < c.refused; ++i) {
            refusals += "\b \b\a";
        }
        EXPECT_EQ(r.err, refusals);
        EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, '#'));
    }
}

TEST(read_entry, backspace_at_the_limit_makes_room_again)
{
    guarded_entry g;
    const entry_run r = run_entry(std::u16string(130, u'x') + u"\b\by\r", g);
    EXPECT_EQ(r.text, std::string(125, 'x') + "y");
}

}  // namespace
}  // namespace vesk

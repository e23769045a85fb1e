/*
 * Checks split_command_tail against a table of tails: blanks part words, and double quotes group
 * text and are dropped.
 */
#include "platform/program_start.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(split_command_tail, splits_at_blanks_and_groups_quoted_words)
{
    using words = std::vector<std::string>;
    struct case_ {
        const char* tail;
        words expected;
    };
    // Quotes may open mid-word, so x"y z"w is one word, xy zw; a bare "" still yields an empty
    // word, where blanks alone yield none.
    const case_ cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a", {"a"}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"two words\" three", {"two words", "three"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a \"unclosed quote", {"a", "unclosed quote"}},
        {"$HOME *.txt | x", {"$HOME", "*.txt", "|", "x"}},  // no shell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(split_command_tail(c.tail), c.expected);
    }
}

}  // namespace
}  // namespace vesk::platform

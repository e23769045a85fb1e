#include "platform/required_text.h"

#include <gtest/gtest.h>

#include "platform/regex_matcher.h"

namespace vesk::platform {
namespace {

// The expression, and the text every line it matches must hold ("none"
// where the expression is refused or holds no such text).
TEST(required_text_of, takes_the_longest_plain_run_of_the_outermost_sequence)
{
    struct case_ {
        const char* expression;
        const char* text;
    };
    const case_ cases[] = {
        {"checksum mismatch", "checksum mismatch"},
        {"a\\.b\\[c\\]\\\\", "a.b[c]\\"},
        {"key=value, \"x\"/y <z> #1 @2 %3 &4 !5 ~6 `7' ;:_-",
         "key=value, \"x\"/y <z> #1 @2 %3 &4 !5 ~6 `7' ;:_-"},
        {"^2024-\\S+ FATAL", " FATAL"},
        {"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}", "token="},
        {"MARKER-[0-9a-f]{4}-uni", "MARKER-"},
        {"ab.cde", "cde"},
        {"abc$", "abc"},
        {"\\bword\\b", "word"},
        {"x\\d+yz", "yz"},
        {"colou?r", "colo"},  // an optional character ends the run before it
        {"ab*cd", "cd"},
        {"abc+d", "abc"},  // a repeated one ends it after its first time
        {"abc{2,}d", "abc"},
        {"abc{0,3}d", "ab"},
        {"abc{3}?d", "abc"},
        {"ab(cd|ef)+gh", "ab"},  // a group is passed over unread
        {"(?:x|y)zz", "zz"},
        {"pre[)|(]post", "post"},  // so is a class, with what it holds
        {"a[]x]bc", "bc"},
        {"a[^]x]bc", "bc"},
        {"a[[:digit:]]bc", "bc"},
        {"tab\there", "here"},  // a tab stands for itself but isn't looked for
        {"caf\xc3\xa9s", "caf"},
        {"(?i)Timeout", "Timeout"},
        {"", "none"},
        {"(?i)", "none"},
        {".*", "none"},
        {"a?", "none"},
        {"[abc]", "none"},
        {"a|b", "none"},  // an alternative at the outermost level
        {"abc|", "none"},
        {"x(?i)y", "none"},  // options set anywhere but in front
        {"(?x)a b", "none"},
        {"(?-i)abc", "none"},
        {"(?=abc)abc", "none"},  // look-arounds, outside a group
        {"(*ACCEPT)abc", "none"},  // a verb may end the match early
        {"a(b(*ACCEPT))cde", "none"},
        {"a((?#)))bcd", "none"},  // a comment inside a group
        {"(a\\Q)\\E)bcd", "none"},  // so is quoted text
        {"\\Qabc\\E", "none"},
        {"a\\x41b", "none"},  // an escaped letter other than a class or an assertion
        {"\\1abc", "none"},
        {"a\\", "none"},
        {"abc{", "none"},  // a brace that is no plain quantifier
        {"abc{,3}", "none"},
        {"abc{x}", "none"},
        {"(abc", "none"},
        {"abc)", "none"},
        {"[abc", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto text = required_text_of(c.expression, {});
        EXPECT_EQ(text ? std::string(text->text()) : "none", c.text);
    }
}

// The options the matcher was given decide whether the text is read at all,
// and how.
TEST(required_text_of, reads_the_options_the_expression_was_compiled_with)
{
    struct case_ {
        const char* expression;
        const char* text;
        bool caseless;
    };
    const case_ cases[] = {
        {"^2024-\\S+ FATAL", " FATAL", false},
        {"(?i)CHECKSUM MISMATCH", "CHECKSUM MISMATCH", true},
        {"(*NO_JIT)abc", "none", false},  // "(*" is refused whatever it sets
        {"(?i)abc", "abc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        compiled_pattern* p = compile_pattern(c.expression, 0);
        ASSERT_NE(p, nullptr);
        const auto text = required_text_of_pattern(c.expression, p);
        EXPECT_EQ(text ? std::string(text->text()) : "none", c.text);
        if (text) {
            EXPECT_EQ(text->caseless, c.caseless);
        }
        free_pattern(p);
    }
    // Letters that fold as Unicode does are never looked for caselessly.
    EXPECT_FALSE(required_text_of("(?i)mask", {.caseless = false, .unicode = true}));
    EXPECT_TRUE(required_text_of("mask", {.caseless = false, .unicode = true}));
    EXPECT_FALSE(required_text_of("mask", {.caseless = true, .unicode = true}));
}

}  // namespace
}  // namespace vesk::platform

#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::text {
namespace {

using namespace std::string_literals;

TEST(regex_matcher, matches_lines_as_given)
{
    struct case_ {
        const char* pattern;
        std::string line;
        bool match;
    };
    const case_ cases[] = {
        {"mismatch", "checksum mismatch token=QX\n", true},
        {"mismatch", "checksum match\n", false},
        {"^2024-\\S+ FATAL", "2024-05-28T23:59:59Z FATAL [main]\n", true},
        {"^2024-\\S+ FATAL", " 2024-05-28T23:59:59Z FATAL\n", false},
        {"token=[A-Z]{2}-[0-9]{5}\\b", "x token=QX-93817 y\n", true},
        {"token=[A-Z]{2}-[0-9]{5}\\b", "x token=QX-938170 y\n", false},
        {"(?i)CHECKSUM", "Checksum\n", true},
        {"CHECKSUM", "Checksum\n", false},
        {"end$", "the end\n", true},  // before the final newline
        {"end$", "the end", true},  // a last line without one
        {"end$", "the end.\n", false},
        {"end\\n", "the end\n", true},  // the newline is part of the line
        {"^.*$", "\n", true},
        {"a.b", "a\nb", false},  // a dot stops at a newline
        {"", "anything\n", true},  // the empty expression matches every line
        {"", "", true},
        {"a\\x00b", "a\0b\n"s, true},  // a NUL is matched like any byte
        {"^..$", "\xc3\xa9\n", true},  // bytes, not characters
        {"\\d+ ms", "took 15 ms\n", true},
        {"^(a|b)+c$", std::string(253, 'a') + "c\n", true},  // deep backtracking
    };
    // Compiled to machine code, and interpreted.
    for (const std::string prefix : {"", "(*NO_JIT)"}) {
        for (const auto& c : cases) {
            const std::string pattern = prefix + c.pattern;
            SCOPED_TRACE(::testing::Message() << pattern << " on " << ::testing::PrintToString(c.line));
            compiled_pattern* p = compile_pattern(pattern.c_str(), 0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(match_pattern(c.line, p, 0), c.match);
            free_pattern(p);
        }
    }
}

// Settings at the start of an expression hold whether or not it is compiled
// to machine code: the interpreter's answer, (*NO_JIT) in front, is the one.
TEST(regex_matcher, start_of_pattern_settings_hold_in_machine_code_too)
{
    const char* const settings[] = {"(*NOTEMPTY)",
                                    "(*NOTEMPTY_ATSTART)",
                                    "(*NO_AUTO_POSSESS)",
                                    "(*NO_START_OPT)",
                                    "(*NO_DOTSTAR_ANCHOR)",
                                    "(*CR)",
                                    "(*LF)",
                                    "(*CRLF)",
                                    "(*ANYCRLF)",
                                    "(*ANY)",
                                    "(*NUL)",
                                    "(*BSR_ANYCRLF)",
                                    "(*LIMIT_MATCH=1000)",
                                    "(*UCP)"};
    const char* const expressions[] = {"", "x*", "^", "$", "a?", "(?=a)", "\\b", "abc", "^$", "a|"};
    const std::string lines[] = {"", "\n", "abc\n", "q\n", "xx", "a\r\n", "\r", "b\0a\n"s};
    for (const char* setting : settings) {
        for (const char* expression : expressions) {
            const std::string pattern = std::string(setting) + expression;
            compiled_pattern* direct = compile_pattern(pattern.c_str(), 0);
            compiled_pattern* interpreted = compile_pattern(("(*NO_JIT)" + pattern).c_str(), 0);
            ASSERT_NE(direct, nullptr) << pattern;
            ASSERT_NE(interpreted, nullptr) << pattern;
            for (const std::string& line : lines) {
                SCOPED_TRACE(::testing::Message() << pattern << " on " << ::testing::PrintToString(line));
                EXPECT_EQ(match_pattern(line, direct, 0), match_pattern(line, interpreted, 0));
            }
            free_pattern(direct);
            free_pattern(interpreted);
        }
    }
    // What the settings do, so that a matcher that ignored them both ways
    // would show too.
    compiled_pattern* p = compile_pattern("(*NOTEMPTY)", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(match_pattern("abc\n", p, 0));
    free_pattern(p);
    p = compile_pattern("(*NOTEMPTY_ATSTART)x*", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(match_pattern("", p, 0));
    EXPECT_TRUE(match_pattern("ax", p, 0));
    free_pattern(p);
}

// A watch that counts how often it is asked, and gives the line up when
// asked for the give_up_at-th time (never with 0).
struct counting_watch final : match_watch {
    explicit counting_watch(int give_up_at_ = 0) : give_up_at(give_up_at_) {}
    bool give_up() override { return ++asked == give_up_at; }
    int give_up_at;
    int asked = 0;
};

// A watched match decides as a plain one, also for lines near the limit of
// the matcher (set low here by the expression), where one counting the
// steps otherwise would decide otherwise: a line of n a's and " x" matches
// while the backtracking at its start stays within the limit. Lines past
// the first try's bound are costly; the watch is only asked by the
// interpreter, and only for costly lines.
TEST(regex_matcher, a_watched_match_decides_as_a_plain_one)
{
    for (const char* opening : {"", "(*NO_JIT)"}) {
        struct case_ {
            const char* body;
            bool limit_among_lines;
        };
        const case_ cases[] = {
            {"(*LIMIT_MATCH=300000)(a+)+c|x", true},
            {"(*LIMIT_MATCH=300000)^(a+)+$", false},
            {"(a|b)+c|x", false},
        };
        for (const auto& c : cases) {
            const std::string expression = std::string(opening) + c.body;
            SCOPED_TRACE(expression);
            compiled_pattern* p = compile_pattern(expression.c_str(), 0);
            ASSERT_NE(p, nullptr);
            counting_watch watch;
            bool matched_some = false, missed_some = false, costly_some = false;
            for (int n = 8; n <= 24; ++n) {
                const std::string line = std::string(static_cast<std::size_t>(n), 'a') + " x\n";
                const match_verdict verdict = match_pattern_watched(line, p, watch);
                const bool plain = match_pattern(line, p, 0);
                EXPECT_EQ(verdict.found, plain ? match_result::match : match_result::none) << n << " a's";
                (plain ? matched_some : missed_some) = true;
                costly_some = costly_some || verdict.costly;
            }
            EXPECT_EQ(watch.asked > 0, opening[0] != '\0' && costly_some);
            if (c.limit_among_lines) {
                EXPECT_TRUE(matched_some && missed_some && costly_some) << "the limit falls among the lines";
            }
            free_pattern(p);
        }
    }
}

// A costly match the interpreter runs is given up at the watch's word, with
// the line undecided; machine code runs it to the limit unwatched.
TEST(regex_matcher, a_costly_interpreted_match_is_given_up_when_the_watch_says)
{
    const std::string line = std::string(253, 'a') + "b\n";
    struct case_ {
        const char* expression;
        match_result found;
    };
    const case_ cases[] = {{"(*NO_JIT)(a+)+$", match_result::given_up}, {"(a+)+$", match_result::none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        compiled_pattern* p = compile_pattern(c.expression, 0);
        ASSERT_NE(p, nullptr);
        counting_watch watch(3);
        const match_verdict verdict = match_pattern_watched(line, p, watch);
        EXPECT_EQ(verdict.found, c.found);
        EXPECT_TRUE(verdict.costly);
        EXPECT_EQ(watch.asked, c.found == match_result::given_up ? 3 : 0);
        free_pattern(p);
    }
}

TEST(regex_matcher, refuses_illegal_expressions)
{
    // (*UTF) would match characters, not bytes.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "*x", "\\", "(?<n", "x)", "(*UTF)\\X", "(*UTF)abc",
                                "(*NO_JIT)(*UTF)\\p{L}{50}"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(compile_pattern(pattern, 0), nullptr);
    }
}

TEST(regex_matcher, one_pattern_serves_many_lines)
{
    compiled_pattern* p = compile_pattern("^(\\d+) \\1$", 0);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(match_pattern(n + " " + n + "\n", p, 0)) << i;
        EXPECT_FALSE(match_pattern(n + " " + n + "0\n", p, 0)) << i;
    }
    free_pattern(p);
}

TEST(regex_matcher, text_ends_at_its_nul)
{
    // The expression is what comes before the first NUL of its buffer.
    const char text[] = "ab\0cd";
    compiled_pattern* p = compile_pattern(text, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(match_pattern("xaby\n", p, 0));
    free_pattern(p);
    free_pattern(nullptr);
}

}  // namespace
}  // namespace vesk::text

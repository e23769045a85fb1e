#include "text/required_text.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <string_view>

#include "text/regex_matcher.h"
#include "text/text_finder.h"

namespace vesk::text {
namespace {

// The text with each gap shown as "_", and a "_" of its own as "\\_", so
// that a row can't take the one for the other.
std::string shown(const required_text& text)
{
    std::string s;
    for (const char c : text.text()) {
        s += c == text_finder::any_byte ? "_" : c == '_' ? "\\_" : std::string(1, c);
    }
    return s;
}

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
         "key=value, \"x\"/y <z> #1 @2 %3 &4 !5 ~6 `7' ;:\\_-"},
        {"^2024-\\S+ FATAL", " FATAL"},
        {"token=[A-Z]{2}-[0-9]{5}-[A-Z]{2}", "token=__-_____-"},  // "_" a gap
        {"MARKER-[0-9a-f]{4}-uni", "MARKER-____-uni"},
        {"took=\\d{4}ms", "took=____ms"},
        {"a\\d{2,}b", "a"},  // a count that may vary ends the run
        {"x\\d+yz\\s?w", "yz"},
        {"ab[cd]{0}ef", "abef"},
        {"a\\sb\\Sc\\wd\\We\\hf\\Hg\\vh\\Vi", "a_b_c_d_e_f_g_h_i"},
        {"a\\bbc", "bc"},  // an assertion is no gap
        {"ab.cde", "ab_cde"},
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
        {"pre[)|(]post", "pre_post"},  // so is a class, with what it holds
        {"a[]x]bc", "a_bc"},
        {"a[^]x]bc", "a_bc"},
        {"a[[:digit:]]bc", "a_bc"},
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
        {"a\\x41b", "none"},  // an escaped letter other than a class or an assertion
        {"\\1abc", "none"},
        {"a\\", "none"},
        {"abc{", "none"},  // a brace that is no plain quantifier
        {"abc{,3}", "none"},
        {"abc{x}", "none"},
        {"(abc", "none"},
        {"abc)", "none"},
        {"[abc", "none"},
        // Quoted text stands for itself; a quantifier after it repeats its
        // last character.
        {"\\Qa.b*c\\E", "a.b*c"},
        {"x\\Q(|)\\Ey", "x(|)y"},
        {"\\Qab\\E+cd", "ab"},
        {"\\Qab\\E?cd", "cd"},
        {"\\Qabc", "abc"},  // quoted to the end
        {"ab\\Q\\E+", "none"},  // what the quantifier repeats is in doubt
        {"ab\\E", "none"},
        {"\\Qab\\E\\Q\\E+", "none"},
        // Escapes, quoting and POSIX names that hide a class's or a
        // group's end, as the matcher reads them.
        {"[\\c]a]", "none"},  // the class {1Dh, a}
        {"(\\c)a(\\c())?", "none"},  // all of it optional
        {"(\\c\\)|x\\c)a", "none"},  // an alternative at the outermost level
        {"(\\c[)|(x])a", "none"},
        {"[\\c]]xyz", "xyz"},
        {"(\\c))xyz", "xyz"},
        {"[\\E]a]", "none"},  // a leading \\E makes the "]" a member
        {"[\\Q\\E]a]", "none"},
        {"[^\\E]a]bc", "none"},
        {"[\\Q](\\E)a]", "none"},
        {"[x\\Q](\\E)ab]c", "c"},  // the class {x, ], (, ), a, b}
        {"(a\\Q)\\E)bcd", "bcd"},
        {"[[:x]|y:]]a", "none"},  // "[:x]" is no POSIX name
        {"[[:x](?i):]]abc", "none"},
        {"[[.a.]]bc", "none"},
        {"[[:^digit:]]bc", "bc"},
        {"a[x[:alpha:]y]bc", "a_bc"},
        {"a(b[)]c)de", "de"},
        {"a(?:b(?=c\\)d))ef", "ef"},
        {"a(b(?#)c)de", "none"},  // a comment in a group
        {"a(b(?x)c)de", "none"},  // an option set in a group
        {"a(b(*MARK:x)c)de", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto text = required_text_of(c.expression, {});
        EXPECT_EQ(text ? shown(*text) : "none", c.text);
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
    // Where a class may match a character of several bytes, it leaves no gap.
    const auto unicode = required_text_of("ab.cde", {.caseless = false, .unicode = true});
    ASSERT_TRUE(unicode);
    EXPECT_EQ(unicode->text(), "cde");
}

// Random expressions of the matcher's own syntax, the shapes whose reading
// is easy to get wrong among them: escapes that take the character after
// them, quoting, class openings, POSIX names, comments, the extended option,
// verbs, settings, inline options and alternatives at every depth.
class expression_maker {
public:
    explicit expression_maker(std::uint32_t seed) : random_(seed) {}

    std::string expression()
    {
        static const char* const settings[] = {"(*NOTEMPTY)", "(*UCP)", "(*CR)", "(*NO_JIT)", "(?i)", "(?x)"};
        std::string e = pick(8) == 0 ? settings[pick(std::size(settings))] : "";
        return e + (pick(2) == 0 ? sequence(0) : tokens());
    }

private:
    std::size_t pick(std::size_t n) { return random_() % n; }

    std::string sequence(int depth)
    {
        std::string s;
        for (std::size_t n = 1 + pick(depth == 0 ? 6 : 3); n > 0; --n) {
            s += element(depth);
            if (pick(12) == 0) {
                s += '|';
            }
        }
        return s;
    }

    std::string element(int depth)
    {
        static const char* const quantifiers[] = {"",  "",    "",      "",     "?",  "*",
                                                  "+", "{2}", "{0,1}", "{,2}", "+?", "{1,}"};
        std::string e;
        switch (pick(depth < 3 ? 9 : 6)) {
        case 0:
        case 1: e = std::string(1, "abxAB-: #]"[pick(10)]); break;
        case 2: e = escape(); break;
        case 3: e = quoted(); break;
        case 4: e = class_(); break;
        case 5: e = std::string(1, ".^$\n "[pick(5)]); break;
        default: e = group(depth); break;
        }
        return e + quantifiers[pick(std::size(quantifiers))];
    }

    // A run of the tokens that open, close or quote, and of plain text: a
    // class, group or quoted stretch ends where the right reading says.
    std::string tokens()
    {
        static const char* const tokens[] = {"[", "]", "(",  ")",  "\\Q", "\\E", "\\c", "[:",  ":]",  "^",
                                             "a", "b", "ab", "xy", "|",   "\\",  "?",   "(?:", "(?i)"};
        std::string e;
        for (std::size_t n = 3 + pick(8); n > 0; --n) {
            e += tokens[pick(std::size(tokens))];
        }
        return e;
    }

    std::string escape()
    {
        static const char* const escapes[] = {"\\]",     "\\)",   "\\(",      "\\|",    "\\\\", "\\[", "\\.",
                                              "\\x{61}", "\\x5d", "\\o{135}", "\\135",  "\\0",  "\\d", "\\w",
                                              "\\b",     "\\n",   "\\E",      "\\Q\\E", "\\ca", "\\N", "\\K"};
        if (pick(3) == 0) {
            return std::string("\\c") + "])([\\a?"[pick(7)];
        }
        return escapes[pick(std::size(escapes))];
    }

    std::string raw(std::size_t most)
    {
        std::string s;
        for (std::size_t n = pick(most + 1); n > 0; --n) {
            s += "a](|)\\[x:#"[pick(10)];
        }
        return s;
    }

    // Quoted text, now and then with no end, or with what would end a class
    // or open a group were it not quoted.
    std::string quoted()
    {
        static const char* const texts[] = {"](", ")", "]", "(|"};
        const std::string text = pick(2) == 0 ? texts[pick(std::size(texts))] : raw(3);
        return "\\Q" + text + (pick(6) == 0 ? "" : "\\E");
    }

    // A class: its opening, then members that may hide its end, among them
    // a "]" or ")" that only the right reading keeps inside.
    std::string class_()
    {
        static const char* const openings[] = {"", "", "^", "]", "^]", "\\E", "\\Q\\E", "^\\E", "\\Q]\\E"};
        static const char* const members[] = {"a",   "x", "]",    ")",   "(", "|", "-",     "\\]",
                                              "\\E", "[", "\\\\", "\\Q", " ", "#", "[=a=]", "[.a.]"};
        std::string c = "[";
        c += openings[pick(std::size(openings))];
        for (std::size_t n = pick(6); n > 0; --n) {
            switch (pick(5)) {
            case 0: c += quoted(); break;
            case 1: c += std::string("\\c") + "])([\\a?"[pick(7)]; break;
            case 2: c += posix_name(); break;
            default: c += members[pick(std::size(members))]; break;
            }
        }
        return pick(10) == 0 ? c : c + "]";
    }

    // A POSIX name, or something near enough to one to be read as one.
    std::string posix_name()
    {
        static const char* const names[] = {"alpha", "^digit", "x", "", "x]|y"};
        static const char* const ends[] = {":]", ":]", "]", "", ":"};
        return std::string("[:") + names[pick(std::size(names))] + ends[pick(std::size(ends))];
    }

    std::string group(int depth)
    {
        static const char* const openings[] = {
            "(", "(", "(?:", "(?=", "(?!", "(?<=", "(?i:", "(?x:", "(?|", "(?>", "(?<n>", "(*pla:"};
        static const char* const lone[] = {"(?i)",      "(?x)",        "(?xx)", "(?-i)",
                                           "(*ACCEPT)", "(*MARK:a(b)", "(?#",   "(*FAIL)"};
        if (pick(3) == 0) {
            std::string s = lone[pick(std::size(lone))];
            return s == "(?#" ? s + raw(3) + ")" : s;
        }
        return openings[pick(std::size(openings))] + sequence(depth + 1) + (pick(12) == 0 ? "" : ")");
    }

    std::mt19937 random_;
};

bool holds(std::string_view line, std::string_view text, bool caseless)
{
    const auto fold = [caseless](unsigned char c) { return caseless && c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < text.size() && (fold(line[at + i]) == fold(text[i]) || text[i] == text_finder::any_byte)) {
            ++i;
        }
        if (i == text.size()) {
            return true;
        }
    }
    return false;
}

// Lines over the expression's own bytes, the characters its "\c" escapes
// stand for, and the bytes around them; some pieced together from stretches
// of the expression, which literal text matches.
std::string random_line(std::mt19937& random, std::string_view expression)
{
    std::string alphabet = std::string(expression) + "\n\x1b\x1c\x1d])(aAbB";
    for (std::size_t at = expression.find("\\c"); at != std::string_view::npos && at + 2 < expression.size();
         at = expression.find("\\c", at + 1)) {
        const char c = expression[at + 2];
        alphabet += static_cast<char>((c >= 'a' && c <= 'z' ? c - 32 : c) ^ 0x40);
    }
    std::string line;
    for (std::size_t n = random() % 8; n > 0; --n) {
        if (random() % 3 == 0) {
            const std::size_t from = random() % (expression.size() + 1);
            line += expression.substr(from, random() % 5);
        } else {
            line += alphabet[random() % alphabet.size()];
        }
    }
    return line;
}

// Every line the matcher itself (interpreted, never compiled to machine
// code) finds a match in holds the text read from the expression.
TEST(required_text_of, every_line_the_matcher_matches_holds_it)
{
    std::mt19937 lines_random(7);
    int read = 0;
    for (std::uint32_t seed = 1; seed <= 200000; ++seed) {
        const std::string expression = expression_maker(seed).expression();
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        pcre2_code* oracle =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.c_str()), expression.size(),
                          PCRE2_NEVER_UTF, &error_code, &error_offset, nullptr);
        if (!oracle) {
            continue;
        }
        // What the search takes, options and all; the machine code is made
        // only where there is text to check.
        std::optional<required_text> text;
        if (required_text_of(expression, {})) {
            compiled_pattern* compiled = compile_pattern(expression.c_str(), 0);
            ASSERT_NE(compiled, nullptr) << expression;
            text = required_text_of_pattern(expression.c_str(), compiled);
            free_pattern(compiled);
        }
        if (text) {
            ++read;
            pcre2_match_data* data = pcre2_match_data_create_from_pattern(oracle, nullptr);
            for (int n = 0; n < 200; ++n) {
                const std::string line = random_line(lines_random, expression);
                const int rc = pcre2_match(oracle, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                           0, data, nullptr);
                if (rc >= 0 && !holds(line, text->text(), text->caseless)) {
                    ADD_FAILURE() << "/" << expression << "/ matches " << ::testing::PrintToString(line)
                                  << " without " << ::testing::PrintToString(std::string(text->text()));
                    break;
                }
            }
            pcre2_match_data_free(data);
        }
        pcre2_code_free(oracle);
    }
    // The generator must reach the reader's readings, not only its refusals.
    EXPECT_GT(read, 2000);
}

}  // namespace
}  // namespace vesk::text

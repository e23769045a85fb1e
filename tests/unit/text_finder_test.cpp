// The text finder with each build of the candidate scan: where a text first
// stands, held to a plain search a place at a time, with the text planted
// at every place around the vectors' widths among near misses.
#include "text/text_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "unit/each_variant.h"

namespace vesk::text {
namespace {

struct text_finder_each_variant : vesk::testing::each_scan_variant {};
VESK_EACH_SCAN_VARIANT(text_finder_each_variant);

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// The first place where text stands in bytes, a place at a time, any byte
// where the text has a gap.
std::size_t plain_find(std::string_view text, bool caseless, std::string_view bytes)
{
    const auto same = [caseless](char a, char b) {
        return b == text_finder::any_byte || (caseless ? lower(a) == lower(b) : a == b);
    };
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end(), same);
    return static_cast<std::size_t>(at - bytes.begin());
}

// What a near miss of text is: the text with one of its bytes changed, at
// its first, last or middle place, so that the probes fit now and then.
std::string near_miss(std::string text, std::size_t which)
{
    const std::size_t at = which % 3 == 0 ? 0 : which % 3 == 1 ? text.size() - 1 : text.size() / 2;
    text[at] = text[at] == '#' ? '%' : '#';
    return text;
}

TEST_P(text_finder_each_variant, finds_where_the_text_first_stands_as_a_plain_search_does)
{
    struct case_ {
        const char* what;
        std::string text;
        bool caseless;
        std::string planted;  // what is planted: the text, or a form of it
    };
    const std::string long_text = [] {
        std::string t;
        for (int i = 0; t.size() < text_finder::max_text_bytes; ++i) {
            t += static_cast<char>("status=503 qzx-"[i % 15]);
        }
        return t;
    }();
    const case_ cases[] = {
        {"one byte", "q", false, "q"},
        {"one byte, caseless", "q", true, "Q"},
        {"a word", "checksum", false, "checksum"},
        {"the same byte twice", "zz", false, "zz"},
        {"a repeated byte, caseless", "aAaA", true, "aaaa"},
        {"caseless, planted in the other case", "Mismatch", true, "mISMATCH"},
        {"caseless, digits and signs only", "503=", true, "503="},
        {"the case differs where it must not", "status=503", false, "Status=503"},
        {"a field among the same field's values", "status=503", false, "status=503"},
        {"128 bytes", long_text, false, long_text},
        {"128 bytes, caseless", long_text, true, std::string("STATUS") + long_text.substr(6)},
        {"longer than 128 bytes, cut there", long_text + "tail", false, long_text},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        const text_finder finder(c.text, c.caseless);
        const std::string text = c.text.substr(0, text_finder::max_text_bytes);
        ASSERT_EQ(finder.size(), text.size());
        // Near misses of every kind, then the planted text at each place
        // of a buffer that ends where the text would.
        std::string misses;
        for (std::size_t i = 0; misses.size() < 400; ++i) {
            misses += near_miss(text, i) + (i % 2 ? " " : "\n");
        }
        for (std::size_t place = 0; place <= 300; ++place) {
            for (const bool planted : {true, false}) {
                std::string bytes = misses.substr(0, place) + (planted ? c.planted : near_miss(text, place))
                                    + misses.substr(0, place % 70);
                SCOPED_TRACE("at " + std::to_string(place) + (planted ? ", planted" : ", a near miss"));
                ASSERT_EQ(finder.find(bytes.data(), bytes.size()), plain_find(text, c.caseless, bytes));
            }
        }
        // Too short a buffer to hold it.
        EXPECT_EQ(finder.find(c.planted.data(), text.size() - 1), text.size() - 1);
    }
}

// Lines that all hold the text's field, with the value looked for planted
// in one of them, looked through from each place found on as a search does,
// with one finder: after the many places where the first probes fit in
// vain, it takes others, and finds what a plain search finds all the same.
TEST_P(text_finder_each_variant, finds_the_same_among_many_near_misses)
{
    struct case_ {
        const char* text;
        bool caseless;
        const char* planted;
    };
    const case_ cases[] = {
        {"status=503", false, "status=503"},
        {"status=5", false, "status=5"},
        {"STATUS=503", true, "Status=503"},
        // With gaps, which stand for any byte.
        {"took=\x01\x01\x01\x01ms", false, "took=1234ms"},
        {"t\x01\x01k", false, "trek"},
    };
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "2026-12-31 host0" + std::to_string(i % 10) + " GET /item/"
                 + std::to_string(i * 7919 % 10000) + " status=" + std::to_string(i % 3 ? 200 : 404)
                 + " took=" + std::to_string(i % 999 + 1) + "ms\n";
    }
    for (const case_& c : cases) {
        SCOPED_TRACE(c.text);
        for (const std::size_t line : {0, 1, 63, 64, 65, 500, 2999, 3000}) {
            std::string bytes = lines;
            std::size_t at = 0;
            for (std::size_t n = 0; n < line; ++n) {
                at = bytes.find('\n', at) + 1;
            }
            bytes.insert(at, std::string(c.planted) + " ");
            SCOPED_TRACE("planted in line " + std::to_string(line));
            const text_finder finder(c.text, c.caseless);
            // As a search goes on from each line that held the text.
            for (std::size_t from = 0; from < bytes.size();) {
                const std::size_t found = finder.find(bytes.data() + from, bytes.size() - from);
                ASSERT_EQ(from + found, from + plain_find(c.text, c.caseless, bytes.substr(from)));
                from += found + 1;
            }
        }
    }
}

}  // namespace
}  // namespace vesk::text

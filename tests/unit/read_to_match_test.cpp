// The search's fast path (lines that can't hold the expression's required
// text are counted, not read, and the record filled in afterwards) against
// reading and matching every line: random expressions, random text.
#include "dialogs/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "paging/line_reader.h"
#include "text/regex_matcher.h"
#include "text/text_finder.h"
#include "unit/each_variant.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

// Pieces of expressions over the letters of the text below: some the
// required text is read from, some it passes over, some it must refuse.
std::string random_expression(std::mt19937& random)
{
    static const char* const pieces[] = {
        "a",     "b",       "ab",        "aB",         "ba x",  "x-1",  "bb",    "A",     "-",   " ",
        "ab-1x", "bax-ab",  // runs long enough for the finder's two kinds of probes
        "\\-",   "\\ ",     ".",         "[ab]",       "[^x]",  "[]a]", "\\d",   "\\s",   "\\S", "\\w",
        "\\b",   "^",       "$",         "(?:ab|b)",   "(a|x)", "(ab)", "(?=a)", "(?!b)", "|",   "(?i)",
        "(?x)",  "\\Qa\\E", "(*ACCEPT)", "a(*ACCEPT)", "\\x61", "\\n",  "\\r",   "\\0",
    };
    static const char* const quantifiers[] = {"",  "",    "",      "",     "?",  "*",
                                              "+", "{2}", "{0,2}", "{1,}", "+?", "*+"};
    std::string e = random() % 3 == 0 ? "(?i)" : "";
    for (std::size_t n = 1 + random() % 5; n > 0; --n) {
        std::size_t piece = random() % std::size(pieces);
        if (piece >= 30 && random() % 3 != 0) {
            piece = random() % 30;  // the refused shapes more seldom
        }
        e += pieces[piece];
        e += quantifiers[random() % std::size(quantifiers)];
    }
    return e;
}

// Short lines of the same letters, with CR LF pairs, lone CRs, NULs and
// lines longer than a piece; now and then many thousand lines, so that the
// record compresses more often than it remembers, or hundreds of lines
// that nearly hold near_miss before a few that do.
std::string random_text(std::mt19937& random, std::string_view near_miss)
{
    static const std::string alphabet("abABx -1\r\n\n\n\n\0", 15);
    std::string text;
    if (random() % 8 == 0) {
        for (std::size_t n = 20000 + random() % 40000; n > 0; --n) {
            text += random() % 3 ? "b\n" : "x\r\n";
        }
    }
    // Now and then a near miss of the required text (one of its inner
    // bytes changed) in every line of hundreds, so that the finder's first
    // probes fit often in vain and it takes others.
    if (near_miss.size() >= 3 && random() % 3 == 0) {
        std::string line(near_miss);
        char& changed = line[1 + random() % (line.size() - 2)];
        changed = changed == 'x' ? 'b' : 'x';
        for (std::size_t n = 100 + random() % 400; n > 0; --n) {
            text += line + (random() % 4 ? "\n" : " -\n");
        }
        // Then lines that hold it, its gaps filled, which may match.
        for (int n = 0; n < 4; ++n) {
            std::string held(near_miss);
            for (char& c : held) {
                c = c == text::text_finder::any_byte ? alphabet[random() % 8] : c;
            }
            text += alphabet.substr(random() % 8, random() % 3) + held + alphabet[random() % 8] + "\n";
        }
    }
    const std::size_t size = text.size() + random() % 6000;
    while (text.size() < size) {
        if (random() % 60 == 0) {
            text += std::string(200 + random() % 400, "xb"[random() % 2]);
        }
        if (random() % 40 == 0) {
            text += "\r\n";
        }
        text += alphabet[random() % alphabet.size()];
    }
    if (random() % 4 == 0) {
        text += "ab-1";  // a last line without a newline
    }
    return text;
}

// Everything a search leaves that the next command sees.
struct search_state {
    std::int64_t line_number;
    std::vector<std::int64_t> record;
    std::int64_t place;
    bool at_end;
    std::string output;
    bool operator==(const search_state&) const = default;
};

void PrintTo(const search_state& s, std::ostream* os)
{
    *os << "line " << s.line_number << ", " << s.record.size() << " recorded, newest "
        << (s.record.empty() ? -1 : s.record.front()) << ", at " << s.place << (s.at_end ? " (end)" : "")
        << ", output " << ::testing::PrintToString(s.output.substr(0, 200));
}

search_state state_of(testing::viewer_fixture& f)
{
    search_state state{f.s.line_number, {}, f.s.cur_file->tell(), f.s.cur_file->eof(), f.output.both};
    for (std::size_t n = 1; n <= f.s.pos_stack.size(); ++n) {
        state.record.push_back(f.s.pos_stack.nth_newest(n));
    }
    return state;
}

// Run once with each build of the byte scans.
struct read_to_match_each_variant : vesk::testing::each_scan_variant {};
VESK_EACH_SCAN_VARIANT(read_to_match_each_variant);

TEST_P(read_to_match_each_variant, passing_over_lines_without_the_text_stops_where_matching_each_line_does)
{
    std::mt19937 random(14);
    int with_text = 0, trials = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const std::string expression = random_expression(random);
        text::compiled_pattern* compiled = text::compile_pattern(expression.c_str(), 0);
        if (!compiled) {
            continue;
        }
        ++trials;
        const auto text = text::required_text_of_pattern(expression.c_str(), compiled);
        with_text += text.has_value();
        const std::string bytes = random_text(random, text ? text->text() : "");
        const std::size_t read_size = 1 + random() % 3000;
        const std::size_t buffer_bytes = 1024 + random() % 4096;
        const bool piped = random() % 5 == 0;
        // With the length unknown the figure stays put, and long stretches
        // are counted between the keyboard's turns.
        const bool length_known = random() % 2 == 0;
        const int lines_first = static_cast<int>(random() % 30);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", expression " << expression
                                          << (text ? ", text " + std::string(text->text()) : ", no text")
                                          << ", " << bytes.size() << " bytes read " << read_size
                                          << " at a time into " << buffer_bytes << (piped ? ", piped" : ""));
        std::vector<search_state> states[2];
        for (int fast = 0; fast < 2; ++fast) {
            testing::viewer_fixture f;
            auto source = std::make_unique<testing::memory_source>(bytes, read_size);
            if (piped) {
                source->forward_only_from = 0;
            }
            f.s.cur_file = std::make_unique<text::text_stream>(std::move(source), buffer_bytes);
            f.s.file_length = length_known ? static_cast<std::int64_t>(bytes.size()) : -1;
            for (int i = 0; i < lines_first && read_line(f.s, true); ++i) {
            }
            // Searching on from each match, as a repeated search would.
            for (int search = 0; search < 8 && !f.s.cur_file->eof(); ++search) {
                read_to_match(f.s, compiled, fast && text ? &*text : nullptr);
                states[fast].push_back(state_of(f));
            }
        }
        text::free_pattern(compiled);
        ASSERT_EQ(states[1], states[0]);
    }
    // Most expressions here are read for a text; a good many are refused.
    EXPECT_GT(with_text, trials / 3);
    EXPECT_LT(with_text, trials * 9 / 10);
}

}  // namespace
}  // namespace vesk

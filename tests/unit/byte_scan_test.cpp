// Every build of the byte scans that this program has, each held to a plain
// reading of the same buffers a byte at a time, on this processor where it
// can run them: what the pager picks on other processors is tested too.
#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unit/each_variant.h"

namespace vesk::text {

namespace {

// The scans called directly, each variant's own: the program's choice stays.
struct byte_scan : vesk::testing::each_variant_of_the_scans {};
VESK_EACH_SCAN_VARIANT(byte_scan);

// The newline map a byte at a time: bit i of word b for byte 64 b + i.
std::vector<std::uint64_t> plain_map(const std::string& bytes)
{
    std::vector<std::uint64_t> map((bytes.size() + map_block_bytes - 1) / map_block_bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        map[i / map_block_bytes] |= std::uint64_t{bytes[i] == '\n'} << (i % map_block_bytes);
    }
    return map;
}

// Random bytes of every value, about one in newline_in of them a newline;
// with newline_in 0, none.
std::string random_bytes(std::mt19937& random, std::size_t size, unsigned newline_in)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = newline_in != 0 && random() % newline_in == 0 ? '\n' : static_cast<char>(random() % 256);
        if (newline_in == 0 && c == '\n') {
            c = 'x';
        }
    }
    return bytes;
}

// Every run of blocks from a few first ones, newlines from none to every
// byte: the words mapped are those of the plain map, and no other word is
// written.
TEST_P(byte_scan, maps_each_newline_to_its_bit)
{
    constexpr std::size_t blocks = 13;
    constexpr std::uint64_t untouched = 0xa5a5'a5a5'a5a5'a5a5;
    std::mt19937 random(20);
    for (unsigned newline_in : {0U, 1U, 2U, 9U, 64U, 300U}) {
        const std::string bytes = random_bytes(random, blocks * map_block_bytes, newline_in);
        const std::vector<std::uint64_t> expected = plain_map(bytes);
        for (std::size_t first = 0; first < 4; ++first) {
            for (std::size_t last = first; last <= blocks; ++last) {
                SCOPED_TRACE("newline one byte in " + std::to_string(newline_in) + ", blocks "
                             + std::to_string(first) + " to " + std::to_string(last));
                std::vector<std::uint64_t> map(blocks, untouched);
                GetParam().map_newline_blocks(bytes.data(), map.data(), first, last);
                for (std::size_t b = 0; b < blocks; ++b) {
                    ASSERT_EQ(map[b], b >= first && b < last ? expected[b] : untouched) << "block " << b;
                }
            }
        }
    }
}

// Lines of lengths near the limit of a short line and near the map's words,
// in runs of short lines long enough for several words at a time, every
// other byte random.
std::string random_lines(std::mt19937& random, std::size_t size)
{
    const std::size_t lengths[] = {0,   1,   62,  63,  64,  65,  127, 128, 190, 191, 192,
                                   193, 200, 252, 253, 254, 255, 256, 300, 600, 1000};
    std::string bytes;
    while (bytes.size() < size) {
        std::size_t length = lengths[random() % std::size(lengths)];
        for (std::size_t run = random() % 4 == 0 ? random() % 200 : 0; run > 0; --run) {
            bytes += std::string(random() % 24, 's') + '\n';
        }
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<char>(random() % 255);
            bytes += c == '\n' ? '\xff' : c;
        }
        bytes += '\n';
    }
    bytes.resize(size);
    return bytes;
}

// count_short_lines_in's contract walked a line at a time over the bytes.
line_count plain_count(const std::string& bytes, std::size_t from, std::size_t end, std::size_t limit,
                       std::size_t max_lines)
{
    line_count counted{0, from};
    while (counted.lines < max_lines && counted.next_start < limit) {
        const std::size_t newline = bytes.find('\n', counted.next_start);
        if (newline >= end || newline - counted.next_start > longest_short_line) {
            break;
        }
        ++counted.lines;
        counted.next_start = newline + 1;
    }
    return counted;
}

// From every line start, and from places inside lines, to ends and limits
// at and beside the words' edges, with and without a most to count.
TEST_P(byte_scan, counts_the_short_lines_a_walk_over_them_would)
{
    std::mt19937 random(21);
    for (int round = 0; round < 3; ++round) {
        const std::string bytes = random_lines(random, 5000 + 700 * static_cast<std::size_t>(round));
        const std::vector<std::uint64_t> whole_map = plain_map(bytes);
        const std::size_t ends[] = {bytes.size(), bytes.size() - 1, 3 * map_block_bytes * 7,
                                    3 * map_block_bytes * 7 + 1, 1 + random() % bytes.size()};
        for (const std::size_t end : ends) {
            // The map ends with end's block, its bits past end cleared, as
            // the stream keeps it.
            std::vector<std::uint64_t> map(
                whole_map.begin(),
                whole_map.begin()
                    + static_cast<std::ptrdiff_t>((end + map_block_bytes - 1) / map_block_bytes));
            if (end % map_block_bytes != 0) {
                map.back() = bits_before(map.back(), end);
            }
            for (std::size_t from = 0; from < end; ++from) {
                if (from != 0 && bytes[from - 1] != '\n' && random() % 16 != 0) {
                    continue;
                }
                const std::size_t edge = (from + random() % (end - from)) / map_block_bytes * map_block_bytes;
                const std::size_t limits[] = {end, from + 1, std::max(edge, from + 1),
                                              std::clamp(edge + 1, from + 1, end),
                                              from + 1 + random() % (end - from)};
                const std::size_t max_lines[] = {SIZE_MAX, 0, 1, 1 + random() % 200};
                for (const std::size_t limit : limits) {
                    for (const std::size_t most : max_lines) {
                        const line_count expected = plain_count(bytes, from, end, limit, most);
                        const line_count counted =
                            GetParam().count_short_lines(map.data(), from, end, limit, most);
                        ASSERT_TRUE(counted.lines == expected.lines
                                    && counted.next_start == expected.next_start)
                            << "from " << from << " to " << end << ", limit " << limit << ", at most " << most
                            << ": counted " << counted.lines << " to " << counted.next_start << ", not "
                            << expected.lines << " to " << expected.next_start;
                    }
                }
            }
        }
    }
}

// count_pieces_in's contract walked a line at a time: each line that ends
// in the words, as many pieces as read_line would hand out.
piece_count plain_pieces(const std::string& bytes, std::size_t start, std::size_t end_block)
{
    constexpr std::size_t piece_chars = longest_short_line + 1;
    piece_count counted{0, start, start, false};
    for (;;) {
        const std::size_t newline = bytes.find('\n', counted.next_start);
        if (newline >= end_block * map_block_bytes) {
            return counted;
        }
        const std::size_t length = newline - counted.next_start;
        std::size_t pieces = length / piece_chars + 1;
        if (length >= piece_chars && length % piece_chars == 0 && bytes[newline - 1] == '\r') {
            --pieces;
        }
        counted.pieces += pieces;
        counted.last_piece = counted.next_start + (pieces - 1) * piece_chars;
        counted.long_line = counted.long_line || length > longest_short_line;
        counted.next_start = newline + 1;
    }
}

// Lines of every length about the pieces' edges, some ending in CR LF,
// among runs of short ones and of words without a newline: from each line
// start, and from places inside the first line, over every number of words
// up to the most.
TEST_P(byte_scan, counts_the_pieces_a_walk_over_the_lines_would)
{
    std::mt19937 random(23);
    std::string bytes = random_lines(random, 40000);
    for (const std::size_t length : {254, 255, 256, 509, 510, 511, 765, 5000}) {
        bytes += std::string(length - 1, 'x') + '\r' + '\n';
    }
    bytes += std::string(20 * map_block_bytes, 'y');
    bytes.resize((bytes.size() + map_block_bytes - 1) / map_block_bytes * map_block_bytes, 'z');
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i + 1] == '\n' && random() % 3 == 0) {
            bytes[i] = '\r';
        }
    }
    const std::vector<std::uint64_t> map = plain_map(bytes);
    const std::size_t blocks = map.size();
    for (std::size_t start = 0; start < bytes.size(); start = bytes.find('\n', start) + 1) {
        const std::size_t newline = std::min(bytes.find('\n', start), bytes.size());
        for (const std::size_t from : {start, start + (newline - start) / 2, newline}) {
            const std::size_t first = from / map_block_bytes;
            for (std::size_t end_block = first + 1;
                 end_block <= std::min(blocks, first + most_piece_count_words); ++end_block) {
                if (end_block - first > 3 && random() % 8 != 0) {
                    continue;
                }
                const piece_count expected = plain_pieces(bytes, start, end_block);
                const piece_count counted = GetParam().count_pieces(
                    bytes.data(), map.data(), start, std::min(from, bytes.size() - 1), end_block);
                ASSERT_TRUE(counted.pieces == expected.pieces && counted.next_start == expected.next_start
                            && (expected.pieces == 0 || counted.last_piece == expected.last_piece)
                            && counted.long_line == expected.long_line)
                    << "from " << start << " (looking from " << from << ") to block " << end_block
                    << ": counted " << counted.pieces << " to " << counted.next_start << ", the last at "
                    << counted.last_piece << (counted.long_line ? ", long" : "") << "; not "
                    << expected.pieces << " to " << expected.next_start << ", the last at "
                    << expected.last_piece << (expected.long_line ? ", long" : "");
            }
        }
        if (newline == bytes.size()) {
            break;
        }
    }
}

// The first candidate planted at every place of every count of places
// around the vectors' widths, after places that fit one probe or the other,
// in either case, but never both, and before places that may; the buffer
// ends where the last place's bytes do.
TEST_P(byte_scan, finds_the_first_place_where_both_probes_fit)
{
    std::mt19937 random(22);
    const std::size_t ats[][2] = {{0, 0}, {0, 1}, {2, 0}, {0, 17}, {40, 3}};
    const std::size_t starts_counts[] = {0,  1,  15, 16, 17,  31,  32,  33, 47,
                                         63, 64, 65, 96, 127, 128, 129, 200};
    const char alphabet[] = {'q', 'Q', 'z', 'Z', '5', '.', '.', '.'};
    for (const bool two_cases : {false, true}) {
        const candidate_scan scan = two_cases ? GetParam().scan_two_cases : GetParam().scan_one_case;
        for (const auto& at : ats) {
            // Both probes one byte of the text when at the same place; a
            // digit has one case only.
            const char second = at[0] == at[1] ? 'q' : random() % 3 == 0 ? '5' : 'z';
            const char probe[2][2] = {
                {'q', two_cases ? 'Q' : 'q'},
                {second, two_cases && second != '5' ? static_cast<char>(second & ~0x20) : second}};
            const auto fits = [&](const char* place) {
                return (place[at[0]] == probe[0][0] || place[at[0]] == probe[0][1])
                       && (place[at[1]] == probe[1][0] || place[at[1]] == probe[1][1]);
            };
            for (const std::size_t starts : starts_counts) {
                for (std::size_t planted = 0; planted <= starts; ++planted) {
                    const std::size_t offset = random() % 32;
                    std::vector<char> buffer(offset + starts + std::max(at[0], at[1]));
                    for (char& c : buffer) {
                        c = alphabet[random() % std::size(alphabet)];
                    }
                    char* const bytes = buffer.data() + offset;
                    for (std::size_t i = 0; i < planted; ++i) {
                        if (fits(bytes + i)) {
                            bytes[i + at[1]] = '.';
                        }
                    }
                    if (planted < starts) {
                        bytes[planted + at[0]] = probe[0][random() % 2];
                        bytes[planted + at[1]] = probe[1][random() % 2];
                    }
                    SCOPED_TRACE((two_cases ? "two cases" : "one case") + std::string(", probes at ")
                                 + std::to_string(at[0]) + " and " + std::to_string(at[1]) + ", "
                                 + std::to_string(starts) + " places");
                    ASSERT_EQ(scan(bytes, starts, at, probe), planted);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesk::text

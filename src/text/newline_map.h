// A map of the newlines in a buffer, a bit for each byte and a 64-bit word
// for each 64-byte block, and what is read off it: the next newline, where
// a line began, and how many short lines follow one another.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vesk::text {

constexpr std::size_t map_block_bytes = 64;

// The bits of word for the bytes of its block at and after offset `from`
// (of the buffer), the others cleared.
inline std::uint64_t bits_from(std::uint64_t word, std::size_t from)
{
    return word & ~std::uint64_t{0} << (from % map_block_bytes);
}

// The bits of word for the bytes of its block before offset `to`, the
// others cleared; to at a block's start keeps none.
inline std::uint64_t bits_before(std::uint64_t word, std::size_t to)
{
    return word & ~(~std::uint64_t{0} << (to % map_block_bytes));
}

// The first newline in [from, limit), or limit; limit is within the map.
inline std::size_t next_newline(const std::uint64_t* map, std::size_t from, std::size_t limit)
{
    if (from >= limit) {
        return limit;
    }
    std::size_t block = from / map_block_bytes;
    const std::size_t last = (limit - 1) / map_block_bytes;
    std::uint64_t bits = bits_from(map[block], from);
    while (bits == 0) {
        if (++block > last) {
            return limit;
        }
        bits = map[block];
    }
    const std::size_t at = block * map_block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
    return std::min(at, limit);
}

// Where the line that holds the byte before `before` began: after the last
// newline before it, or at from when there is none at or after from.
inline std::size_t line_start_before(const std::uint64_t* map, std::size_t from, std::size_t before)
{
    if (before <= from) {
        return from;
    }
    const std::size_t first = from / map_block_bytes;
    std::size_t block = (before - 1) / map_block_bytes;
    // The byte before `before` is in this block: all of it when before ends it.
    std::uint64_t bits = before % map_block_bytes == 0 ? map[block] : bits_before(map[block], before);
    for (;;) {
        if (block == first) {
            bits = bits_from(bits, from);
        }
        if (bits != 0) {
            return (block + 1) * map_block_bytes - static_cast<std::size_t>(std::countl_zero(bits));
        }
        if (block == first) {
            return from;
        }
        bits = map[--block];
    }
}

// The place of word's n-th set bit, counting from 0; word has more than n.
// Found by halves, without a branch.
inline std::size_t nth_set_bit(std::uint64_t word, std::size_t n)
{
    std::size_t at = 0;
#pragma GCC unroll 6
    for (unsigned width = 32; width != 0; width /= 2) {
        const std::uint64_t low = word & ((std::uint64_t{1} << width) - 1);
        const auto below = static_cast<std::size_t>(std::popcount(low));
        const bool above = n >= below;
        n -= above ? below : 0;
        word = above ? word >> width : low;
        at += above ? width : 0;
    }
    return at;
}

// A count of short lines: how many, and where the line after them begins.
struct line_count {
    std::size_t lines;
    std::size_t next_start;
};

// The longest a short line may be, newline not counted: one character less
// than the stream's longest line, so that neither a CR LF pair nor a piece
// of a long line can change where it ends.
constexpr std::size_t longest_short_line = 254;

// Which of eight words are empty, a bit each, the first in bit 0: a word
// at a time, for any processor.
struct empty_words_plain {
    [[gnu::always_inline]] static unsigned of_eight(const std::uint64_t* words)
    {
        unsigned empty = 0;
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            empty |= (words[i] == 0 ? 1U : 0U) << i;
        }
        return empty;
    }
};

// Where a count of short lines stands: the lines counted, the word of the
// map looked at next (block) with its newlines not yet counted (bits), and
// the two words before it (none before the first block counts, so they
// start full).
struct short_line_walk {
    std::size_t lines;
    std::size_t block;
    std::uint64_t bits;
    std::uint64_t before_1 = 1;
    std::uint64_t before_2 = 1;
};

// Counts eight words at a time while none of them stops the count: no three
// in a row are empty, the two before counted, and their newlines don't pass
// max_lines; only words before whole_blocks, and not the last. A bit a word
// tells which are empty.
template <class empty_words>
[[gnu::always_inline]] inline void count_eight_words_at_a_time(const std::uint64_t* map, std::size_t blocks,
                                                               std::size_t whole_blocks,
                                                               std::size_t max_lines, short_line_walk& w)
{
    unsigned empty_before = (w.before_2 == 0 ? 1U : 0U) | (w.before_1 == 0 ? 2U : 0U);
    while (w.block + 8 < blocks && w.block + 8 <= whole_blocks) {
        const std::uint64_t* const words = map + w.block;
        // The first word is bits: the bytes before from are not counted.
        const unsigned empty = (empty_words::of_eight(words) & ~1U) | (w.bits == 0 ? 1U : 0U);
        auto newlines = static_cast<std::size_t>(std::popcount(w.bits));
#pragma GCC unroll 8
        for (std::size_t i = 1; i < 8; ++i) {
            newlines += static_cast<std::size_t>(std::popcount(words[i]));
        }
        const unsigned run = empty_before | empty << 2;
        if ((run & run >> 1 & run >> 2) != 0 || newlines > max_lines - w.lines) {
            return;
        }
        w.lines += newlines;
        empty_before = empty >> 6;
        w.before_2 = words[6];
        w.before_1 = words[7];
        w.block += 8;
        w.bits = map[w.block];
    }
}

// Counts whole words of the map by their number of newlines alone, while no
// three in a row are empty: a short line's newline lies within three words
// of its start. Stops at the word whose newlines would pass max_lines, at
// whole_blocks or at the end; three empty words in a row are looked at
// closely, and when the line they are in is long the count ends before it,
// with that count returned.
template <class empty_words>
[[gnu::always_inline]] inline std::optional<line_count> count_whole_words(
    const std::uint64_t* map, std::size_t from, std::size_t blocks, std::size_t limit, std::size_t max_lines,
    short_line_walk& w)
{
    // The blocks every line of which begins before limit.
    const std::size_t whole_blocks = limit / map_block_bytes;
    for (;;) {
        count_eight_words_at_a_time<empty_words>(map, blocks, whole_blocks, max_lines, w);
        const auto newlines = static_cast<std::size_t>(std::popcount(w.bits));
        if (w.block >= whole_blocks || newlines > max_lines - w.lines) {
            return std::nullopt;
        }
        if ((w.before_2 | w.before_1 | w.bits) == 0) {
            // Does the line end, within longest_short_line characters, in
            // the next word with a newline?
            const std::size_t start = line_start_before(map, from, w.block * map_block_bytes);
            while (w.block < blocks && map[w.block] == 0
                   && (w.block + 1) * map_block_bytes - start <= longest_short_line) {
                ++w.block;
            }
            if (w.block == blocks || map[w.block] == 0
                || w.block * map_block_bytes + static_cast<std::size_t>(std::countr_zero(map[w.block]))
                           - start
                       > longest_short_line) {
                return line_count{w.lines, start};
            }
            w.bits = map[w.block];
            continue;
        }
        w.lines += newlines;
        w.before_2 = w.before_1;
        w.before_1 = w.bits;
        if (++w.block == blocks) {
            return std::nullopt;
        }
        w.bits = map[w.block];
    }
}

// From the word that stopped the count on, a line at a time, the line at
// start the next to count.
[[gnu::always_inline]] inline line_count count_line_by_line(const std::uint64_t* map, std::size_t blocks,
                                                            std::size_t limit, std::size_t max_lines,
                                                            short_line_walk& w, std::size_t start)
{
    for (;;) {
        for (; w.bits != 0; w.bits &= w.bits - 1) {
            const std::size_t newline =
                w.block * map_block_bytes + static_cast<std::size_t>(std::countr_zero(w.bits));
            if (start >= limit || newline - start > longest_short_line || w.lines == max_lines) {
                return {w.lines, start};
            }
            ++w.lines;
            start = newline + 1;
        }
        if (start >= limit || ++w.block == blocks || w.block * map_block_bytes - start > longest_short_line) {
            return {w.lines, start};
        }
        w.bits = map[w.block];
    }
}

// Counts the lines from `from` that end before end, each short, begin before
// limit, and number at most max_lines. A line that long spans three words of
// the map without a newline, so while no three such words come in a row,
// whole words are counted by their number of newlines alone; three in a row
// are looked at closely. Inlined into each of the processors' builds of it
// (see count_short_lines), which tell empty words their own way.
template <class empty_words = empty_words_plain>
[[gnu::always_inline]] inline line_count count_short_lines_in(const std::uint64_t* map,
                                                              const std::size_t from, std::size_t end,
                                                              std::size_t limit, std::size_t max_lines)
{
    const std::size_t blocks = (end + map_block_bytes - 1) / map_block_bytes;
    short_line_walk w{0, from / map_block_bytes, bits_from(map[from / map_block_bytes], from)};
    if (const std::optional<line_count> ended =
            count_whole_words<empty_words>(map, from, blocks, limit, max_lines, w)) {
        return *ended;
    }
    const std::size_t start = line_start_before(map, from, w.block * map_block_bytes);
    if (w.block == blocks) {
        return {w.lines, start};
    }
    // A word before limit with more newlines than may yet be counted, as in
    // a run of empty lines: when the line that ends at its first newline is
    // short, so are the others it ends, and the count ends at one of them.
    const auto word_newlines = static_cast<std::size_t>(std::popcount(w.bits));
    if (w.block < limit / map_block_bytes && w.lines < max_lines && word_newlines > max_lines - w.lines
        && w.block * map_block_bytes + static_cast<std::size_t>(std::countr_zero(w.bits)) - start
               <= longest_short_line) {
        return {max_lines, w.block * map_block_bytes + nth_set_bit(w.bits, max_lines - w.lines - 1) + 1};
    }
    return count_line_by_line(map, blocks, limit, max_lines, w, start);
}

// How many pieces the line from `line` to its newline at `newline` in bytes
// is read in: its length / (longest_short_line + 1) + 1, the newline going
// with the last one; but where the last piece would be the LF alone of a
// CR LF pair, the pair goes with the piece before it. The byte before the
// newline is looked at only then, which few lines' lengths allow.
inline std::size_t pieces_of_line(const char* bytes, std::size_t line, std::size_t newline)
{
    constexpr std::size_t piece_chars = longest_short_line + 1;
    const std::size_t length = newline - line;
    const std::size_t whole = length / piece_chars;
    if (whole * piece_chars == length && length != 0) [[unlikely]] {
        return whole + 1 - static_cast<std::size_t>(bytes[newline - 1] == '\r');
    }
    return whole + 1;
}

// A count of the lines that end in a run of the map's words, each in as many
// pieces as it is read in: how many pieces, where the last began, where the
// line after them begins, and whether any of the lines was long.
struct piece_count {
    std::size_t pieces;
    std::size_t last_piece;
    std::size_t next_start;
    bool long_line;
};

// The most words count_pieces_in looks at in a call: a bit each of a
// 64-bit word tells which have newlines.
constexpr std::size_t most_piece_count_words = 64;
static_assert(most_piece_count_words <= 64);

// Counts the lines from the one beginning at `start` that end in the words
// from the one holding `from` to the one before end_block, at most
// most_piece_count_words of them; no newline lies between start and from.
// Each line is pieces_of_line pieces. Nothing is asked of each word or line
// that could branch, but whether it is the last to look at and the lengths
// at which a CR LF pair could fall apart: in random bytes, long and short
// lines and empty and full words come in no order a processor could guess.
// Inlined into each of the processors' builds of it (see count_pieces),
// which tell empty words their own way.
template <class empty_words = empty_words_plain>
[[gnu::always_inline]] inline piece_count count_pieces_in(const char* bytes, const std::uint64_t* map,
                                                          std::size_t start, std::size_t from,
                                                          std::size_t end_block)
{
    const std::size_t first = from / map_block_bytes;
    const std::size_t base = first * map_block_bytes;
    piece_count counted{0, start, start, false};
    // The run's words, the first without the bytes before from.
    const std::uint64_t from_bits = ~std::uint64_t{0} << (from % map_block_bytes);
    const auto word_bits = [&](std::size_t i) {
        return map[first + i] & (i == 0 ? from_bits : ~std::uint64_t{0});
    };
    // The lowest and highest bits' places, for a word that has any, without
    // a branch on none.
    const auto lowest = [](std::uint64_t bits) {
        return static_cast<std::size_t>(std::countr_zero(bits | std::uint64_t{1} << 63));
    };
    const auto highest = [](std::uint64_t bits) {
        return static_cast<std::size_t>(std::bit_width(bits | 1)) - 1;
    };
    // Which of the words have newlines, a bit each: most words of random
    // bytes have none, and words without, as in a long line, are passed
    // over at once.
    const std::size_t words = end_block - first;
    std::uint64_t full = 0;
    std::size_t i = 0;
    for (; i + 8 <= words; i += 8) {
        full |= std::uint64_t{~empty_words::of_eight(map + first + i) & 0xffU} << i;
    }
    for (; i < words; ++i) {
        full |= std::uint64_t{map[first + i] != 0} << i;
    }
    full = (full & ~std::uint64_t{1}) | std::uint64_t{word_bits(0) != 0};
    if (full == 0) {
        return counted;
    }
    // Each newline ends a line of one piece at least.
    for (std::uint64_t rest = full; rest != 0; rest &= rest - 1) {
        counted.pieces += static_cast<std::size_t>(std::popcount(word_bits(lowest(rest))));
    }
    // Where the line ending at the first newline of the word `at` begins:
    // after the last newline of the word with newlines before it, or at
    // start.
    const auto line_before = [&](std::size_t at) {
        const std::uint64_t before = full & ((std::uint64_t{1} << at) - 1);
        const std::size_t word = highest(before);
        return before != 0 ? base + word * map_block_bytes + highest(word_bits(word)) + 1 : start;
    };
    // A line that ends at a word's other newlines begins within the word,
    // and one that ends at its first newline is short unless the three
    // words before have none (longest_short_line + 1 bytes span three
    // words whole): only those lines are worked out. Words before the run
    // count as empty, so the first with newlines is among them.
    for (std::uint64_t looked = full & ~(full << 1) & ~(full << 2) & ~(full << 3); looked != 0;
         looked &= looked - 1) {
        const std::size_t word = lowest(looked);
        const std::size_t line = line_before(word);
        const std::size_t newline = base + word * map_block_bytes + lowest(word_bits(word));
        counted.pieces += pieces_of_line(bytes, line, newline) - 1;
        counted.long_line |= newline - line > longest_short_line;
    }
    // The last line counted: within the last word, when it has more than
    // one newline, and short; else the one ending at its only newline.
    const std::size_t last = highest(full);
    const std::uint64_t last_bits = word_bits(last);
    const std::size_t last_offset = base + last * map_block_bytes;
    const std::size_t last_newline = last_offset + highest(last_bits);
    counted.next_start = last_newline + 1;
    const std::uint64_t before_last = last_bits & ~(std::uint64_t{1} << highest(last_bits));
    if (before_last != 0) {
        counted.last_piece = last_offset + highest(before_last) + 1;
    } else {
        const std::size_t line = line_before(last);
        counted.last_piece =
            line + (pieces_of_line(bytes, line, last_newline) - 1) * (longest_short_line + 1);
    }
    return counted;
}

}  // namespace vesk::text

// Counting lines by the newline map without looking at them.
#include <algorithm>
#include <bit>

#include "text/byte_scan.h"
#include "text/text_stream.h"

namespace vesk::text {

std::size_t text_stream::count_lines(std::size_t max_lines, std::int64_t before, std::int64_t& last_position)
{
    const std::size_t end = buffer_.end();
    if (max_lines == 0 || buffer_.begin() >= end || before <= tell()) {
        return 0;
    }
    const std::int64_t limit_at = before - buffer_.offset_of(0);
    const std::size_t limit =
        limit_at > static_cast<std::int64_t>(end) ? end : static_cast<std::size_t>(limit_at);
    std::size_t lines = 0;
    for (;;) {
        const std::size_t begin = buffer_.begin();
        const line_count counted =
            count_short_lines(buffer_.newline_map(), begin, end, limit, max_lines - lines);
        if (counted.lines > 0) {
            last_position =
                buffer_.offset_of(line_start_before(buffer_.newline_map(), begin, counted.next_start - 1));
            buffer_.consume_to(counted.next_start);
            lines += counted.lines;
        }
        // What stopped the count may be a long line: it is counted a piece
        // at a time, and the lines after it one by one while long ones come
        // often.
        const std::size_t more = count_lines_among_long(limit, max_lines - lines, last_position);
        if (more == 0) {
            return lines;
        }
        lines += more;
    }
}

namespace {

constexpr std::size_t piece_chars = text_stream::max_line_chars;
constexpr std::size_t block_bytes = text_stream::block_bytes;

// A count among long lines as it goes: the lines and pieces counted, where
// the last began, and where the one counted next begins; each begins
// before limit, and they number at most max_lines.
struct long_line_count {
    const char* bytes;
    const std::uint64_t* map;
    std::size_t limit;
    std::size_t max_lines;
    std::size_t start;
    std::size_t lines = 0;
    std::size_t last = 0;

    // How many pieces from start begin before `before`: pieces begin every
    // piece_chars bytes.
    std::size_t pieces_before(std::size_t before) const { return (before - start - 1) / piece_chars + 1; }
    // Counts the first `taken` pieces of the line at start.
    void take_pieces(std::size_t taken)
    {
        lines += taken;
        last = start + (taken - 1) * piece_chars;
        start = last + piece_chars;
    }
};

// Whole runs of the map's words before limit, the lines that end in them
// counted without a branch on each (see count_pieces_in), until a run holds
// short lines only, or more than max_lines allows. Newlines are looked for
// from `from` on, none lying between start and it; from is left after the
// last run counted. True when the count is over.
bool count_runs_of_words(long_line_count& c, std::size_t& from)
{
    for (;;) {
        const std::size_t first = from / block_bytes;
        const std::size_t end_block = std::min(first + most_piece_count_words, c.limit / block_bytes);
        if (end_block <= first) {
            return false;
        }
        const piece_count counted = count_pieces(c.bytes, c.map, c.start, from, end_block);
        if (counted.pieces > c.max_lines - c.lines) {
            return false;
        }
        from = end_block * block_bytes;
        if (counted.pieces == 0) {
            continue;
        }
        c.lines += counted.pieces;
        c.last = counted.last_piece;
        c.start = counted.next_start;
        if (!counted.long_line || c.lines == c.max_lines || c.start >= c.limit) {
            return true;
        }
    }
}

// Then newline by newline from `from`, as far as scan_end, until short
// lines come alone. True when the count is over; false when no newline is
// left before scan_end.
bool count_newline_by_newline(long_line_count& c, std::size_t from, std::size_t scan_end)
{
    // After this many short lines in a row, the count by whole words of the
    // map is the faster again.
    constexpr std::size_t short_lines_to_leave = 32;
    std::size_t short_run = 0;
    std::size_t block = from / block_bytes;
    const std::size_t blocks = (scan_end + block_bytes - 1) / block_bytes;
    std::uint64_t bits = from < scan_end ? bits_from(c.map[block], from) : 0;
    for (;;) {
        while (bits == 0 && ++block < blocks) {
            bits = c.map[block];
        }
        const std::size_t newline =
            bits == 0 ? scan_end : block * block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
        if (newline >= scan_end) {
            return false;
        }
        bits &= bits - 1;
        const std::size_t length = newline - c.start;
        // Each turn begins before limit and with a line left to count: a
        // short line is counted whole.
        if (length < piece_chars) {
            ++c.lines;
            c.last = c.start;
            c.start = newline + 1;
            if (c.start >= c.limit || c.lines == c.max_lines || ++short_run == short_lines_to_leave) {
                return true;
            }
            continue;
        }
        short_run = 0;
        const std::size_t pieces = pieces_of_line(c.bytes, c.start, newline);
        const std::size_t last_piece = c.start + (pieces - 1) * piece_chars;
        if (last_piece >= c.limit || pieces > c.max_lines - c.lines) {
            // Only the first pieces are counted: those before limit, as
            // many as max_lines allows, at least one.
            c.take_pieces(std::min(c.pieces_before(c.limit), c.max_lines - c.lines));
            return true;
        }
        c.lines += pieces;
        c.last = last_piece;
        c.start = newline + 1;
        if (c.start >= c.limit || c.lines == c.max_lines) {
            return true;
        }
    }
}

// The pieces of a line with no newline before scan_end: a piece at q is one
// when scan_end lies at least lookahead_bytes on.
void count_trailing_pieces(long_line_count& c, std::size_t scan_end, std::size_t lookahead_bytes)
{
    if (scan_end - c.start >= lookahead_bytes) {
        c.take_pieces(std::min({(scan_end - c.start - lookahead_bytes) / piece_chars + 1,
                                c.pieces_before(c.limit), c.max_lines - c.lines}));
    }
}

}  // namespace

std::size_t text_stream::count_lines_among_long(std::size_t limit, std::size_t max_lines,
                                                std::int64_t& last_position)
{
    long_line_count c{buffer_.data(), buffer_.newline_map(), limit, max_lines, buffer_.begin()};
    if (max_lines == 0 || c.start >= limit) {
        return 0;
    }
    // Newlines are looked for no further than the look-ahead of a piece
    // beginning before limit: each call walks the map only that far.
    const std::size_t scan_end = std::min(buffer_.end(), limit + lookahead_bytes);
    std::size_t from = c.start;
    if (!count_runs_of_words(c, from) && !count_newline_by_newline(c, from, scan_end)) {
        count_trailing_pieces(c, scan_end, lookahead_bytes);
    }
    if (c.lines == 0) {
        return 0;
    }
    buffer_.consume_to(c.start);
    last_position = buffer_.offset_of(c.last);
    return c.lines;
}

}  // namespace vesk::text

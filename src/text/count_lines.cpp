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

std::size_t text_stream::count_lines_among_long(std::size_t limit, std::size_t max_lines,
                                                std::int64_t& last_position)
{
    // After this many short lines in a row, the count by whole words of the
    // map is the faster again.
    constexpr std::size_t short_lines_to_leave = 32;
    const std::uint64_t* const map = buffer_.newline_map();
    const char* const bytes = buffer_.data();
    const std::size_t end = buffer_.end();
    std::size_t start = buffer_.begin();  // of the line or piece counted next
    if (max_lines == 0 || start >= limit) {
        return 0;
    }
    std::size_t lines = 0, last = 0, short_run = 0;
    // How many pieces from start begin before `before`: pieces begin every
    // max_line_chars bytes.
    const auto beginning_before = [&](std::size_t before) {
        return (before - start - 1) / max_line_chars + 1;
    };
    // Newlines are looked for no further than the look-ahead of a piece
    // beginning before limit: each call walks the map only that far.
    const std::size_t scan_end = std::min(end, limit + lookahead_bytes);
    const auto stop = [&] {
        buffer_.consume_to(start);
        last_position = buffer_.offset_of(last);
        return lines;
    };
    // Whole runs of the map's words before limit, the lines that end in them
    // counted without a branch on each (see count_pieces_in), until a run
    // holds short lines only, or more than max_lines allows. Newlines are
    // looked for from `from` on: none lies between start and it.
    std::size_t from = start;
    for (;;) {
        const std::size_t first = from / block_bytes;
        const std::size_t end_block = std::min(first + most_piece_count_words, limit / block_bytes);
        if (end_block <= first) {
            break;
        }
        const piece_count counted = count_pieces(bytes, map, start, from, end_block);
        if (counted.pieces > max_lines - lines) {
            break;
        }
        from = end_block * block_bytes;
        if (counted.pieces == 0) {
            continue;
        }
        lines += counted.pieces;
        last = counted.last_piece;
        start = counted.next_start;
        if (!counted.long_line || lines == max_lines || start >= limit) {
            return stop();
        }
    }
    // Then newline by newline.
    std::size_t block = from / block_bytes;
    const std::size_t blocks = (scan_end + block_bytes - 1) / block_bytes;
    std::uint64_t bits = from < scan_end ? bits_from(map[block], from) : 0;
    for (;;) {
        while (bits == 0 && ++block < blocks) {
            bits = map[block];
        }
        const std::size_t newline =
            bits == 0 ? scan_end : block * block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
        if (newline >= scan_end) {
            break;
        }
        bits &= bits - 1;
        const std::size_t length = newline - start;
        // Each turn begins before limit and with a line left to count: a
        // short line is counted whole.
        if (length < max_line_chars) {
            ++lines;
            last = start;
            start = newline + 1;
            if (start >= limit || lines == max_lines || ++short_run == short_lines_to_leave) {
                return stop();
            }
            continue;
        }
        short_run = 0;
        const std::size_t pieces = pieces_of_line(bytes, start, newline);
        const std::size_t last_piece = start + (pieces - 1) * max_line_chars;
        if (last_piece >= limit || pieces > max_lines - lines) {
            // Only the first pieces are counted: those before limit, as
            // many as max_lines allows, at least one.
            const std::size_t taken = std::min(beginning_before(limit), max_lines - lines);
            lines += taken;
            last = start + (taken - 1) * max_line_chars;
            start = last + max_line_chars;
            return stop();
        }
        lines += pieces;
        last = last_piece;
        start = newline + 1;
        if (start >= limit || lines == max_lines) {
            return stop();
        }
    }
    // With no newline before scan_end, a piece at q is one when scan_end
    // lies at least lookahead_bytes on.
    if (scan_end - start >= lookahead_bytes) {
        const std::size_t taken = std::min({(scan_end - start - lookahead_bytes) / max_line_chars + 1,
                                            beginning_before(limit), max_lines - lines});
        lines += taken;
        last = start + (taken - 1) * max_line_chars;
        start += taken * max_line_chars;
    }
    return lines > 0 ? stop() : 0;
}

}  // namespace vesk::text

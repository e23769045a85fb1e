// Passing over lines one by one without handing them out: the lines whole
// in the buffer by a walk over the newline map, the others by read_line.
// Included by text_stream.h, whose templates these are.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text_stream.h"

namespace vesk::text {

template <class on_line_fn>
bool text_stream::pass_lines_before(std::size_t stop_at, on_line_fn& on_line)
{
    // Walks the newline map a bit at a time.
    const std::uint64_t* map = buffer_.newline_map();
    const char* bytes = buffer_.data();
    const std::size_t end = buffer_.end();
    std::size_t begin = buffer_.begin();
    std::size_t block = begin / block_bytes;
    const std::size_t blocks = (end + block_bytes - 1) / block_bytes;
    std::uint64_t bits = begin < end ? bits_from(map[block], begin) : 0;
    for (;;) {
        // A newline further on than a piece's length ends no line here.
        while (bits == 0 && ++block < blocks && block * block_bytes <= begin + max_line_chars) {
            bits = map[block];
        }
        if (bits == 0) {
            break;
        }
        const std::size_t newline = block * block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
        const std::size_t at = newline - begin;
        if (newline >= stop_at || at > max_line_chars
            || (at == max_line_chars && bytes[newline - 1] != '\r')) {
            break;
        }
        const std::int64_t position = buffer_.offset_of(begin);
        begin = newline + 1;
        bits &= bits - 1;
        buffer_.consume_to(begin);
        if (!on_line(position)) {
            return false;
        }
    }
    buffer_.consume_to(begin);
    return true;
}

template <class on_line_fn>
read_status text_stream::skip_lines(on_line_fn&& on_line)
{
    for (;;) {
        // Anything the walk can't pass (a line that runs past the buffer, a
        // long line's piece) takes the one-line path.
        if (!pass_lines_before(buffer_.end(), on_line)) {
            return read_status::line;
        }
        std::string_view line;
        std::int64_t position = 0;
        const read_status status = read_line(line, position);
        if (status != read_status::line || !on_line(position)) {
            return status;
        }
    }
}

template <class on_line_fn>
bool text_stream::skip_lines_without(text_look& look, on_line_fn&& on_line)
{
    return pass_lines_before(find_text(look), on_line);
}

}  // namespace vesk::text

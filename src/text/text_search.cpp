// The search's fast path: finding where a finder's text stands in the
// unread bytes, and counting the lines before the first line that holds it
// and is wanted, passing over those that hold it but are not.
#include "text/text_search.h"

#include <algorithm>

#include "text/text_stream.h"

namespace vesk::text {

std::size_t text_stream::find_text(text_look& look)
{
    if (look.stream != this || look.seek_count != buffer_.seek_count() || look.free_to < tell()) {
        look.stream = this;
        look.seek_count = buffer_.seek_count();
        look.free_to = tell();
        look.found = false;
    }
    const std::size_t end = buffer_.end();
    const std::size_t from = static_cast<std::size_t>(look.free_to - buffer_.offset_of(0));
    if (look.found) {
        return from;
    }
    const std::size_t at = from + look.finder.find(buffer_.data() + from, end - from);
    if (at < end) {
        look.free_to = buffer_.offset_of(at);
        look.found = true;
        return at;
    }
    // A match may yet begin in the last bytes, once more have come.
    const std::size_t tail = std::min(end - from, look.finder.size() - 1);
    look.free_to = buffer_.offset_of(end - tail);
    return end;
}

std::size_t text_stream::first_line_to_read(text_look& look, line_check* pass_over, std::int64_t before)
{
    char* const bytes = buffer_.data();
    const std::size_t end = buffer_.end();
    for (std::size_t passed_over = 0;; ++passed_over) {
        const std::size_t at = find_text(look);
        if (at == end) {
            return end;
        }
        const std::size_t start = line_start_before(buffer_.newline_map(), buffer_.begin(), at + 1);
        // Only a short line is looked at here, so its newline is looked for
        // only as far as a short line reaches: a long one is read a piece at
        // a time, and each piece would otherwise walk the map to its end.
        const std::size_t short_end = std::min(end, start + longest_short_line + 1);
        const std::size_t newline = buffer_.find_newline(at, short_end);
        if (!pass_over || passed_over == max_passed_over || buffer_.offset_of(start) >= before
            || newline == short_end) {
            return start;
        }
        // The line as read_line would hand it out, as far as its first NUL:
        // a CR LF pair's CR as its newline, put back once it is looked at.
        const bool pair = newline > start && bytes[newline - 1] == '\r';
        if (pair) {
            bytes[newline - 1] = '\n';
        }
        const std::string_view line =
            buffer_.text_before_nul({bytes + start, (pair ? newline : newline + 1) - start});
        const bool passed = pass_over->pass_over(line);
        if (pair) {
            bytes[newline - 1] = '\r';
        }
        if (!passed) {
            return start;
        }
        // Passed over: the finder looks on after it.
        look.free_to = buffer_.offset_of(newline + 1);
        look.found = false;
    }
}

std::size_t text_stream::count_lines_without(text_look& look, line_check* pass_over, std::size_t max_lines,
                                             std::int64_t before, std::int64_t& last_position)
{
    const std::size_t start = first_line_to_read(look, pass_over, before);
    if (start < buffer_.end()) {
        before = std::min(before, buffer_.offset_of(start));
    }
    return count_lines(max_lines, before, last_position);
}

}  // namespace vesk::text

// The text-mode line reader: CR LF to newline, the final 1Ah dropped, lines
// handed out as views into one large buffer filled by one read at a time.
#include "text/text_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/byte_scan.h"

namespace vesk::text {

text_stream::text_stream(std::unique_ptr<byte_source> source, std::size_t buffer_bytes)
    : source_(std::move(source)), capacity_(buffer_bytes < min_buffer_bytes ? min_buffer_bytes : buffer_bytes)
{
    // The newline map is made of whole blocks, up to a block past the data.
    storage_ = std::make_unique<char[]>(capacity_ + block_bytes + buffer_alignment);
    void* start = storage_.get();
    std::size_t room = capacity_ + block_bytes + buffer_alignment;
    buf_ = static_cast<char*>(std::align(buffer_alignment, capacity_ + block_bytes, start, room));
    newline_map_ = std::make_unique<std::uint64_t[]>(capacity_ / block_bytes + 1);
}

void text_stream::map_newlines(std::size_t from)
{
    const std::size_t blocks = (end_ + block_bytes - 1) / block_bytes;
    // The bits of the bytes before from stay as they were: a CR handed out
    // as a newline is not one.
    const std::size_t first = from / block_bytes;
    const std::uint64_t kept = first < blocks ? bits_before(newline_map_[first], from) : 0;
    map_newline_blocks(buf_, newline_map_.get(), first, blocks);
    if (first < blocks) {
        newline_map_[first] = bits_from(newline_map_[first], from) | kept;
    }
    // Bytes past the data are stale.
    if (end_ % block_bytes != 0) {
        newline_map_[blocks - 1] = bits_before(newline_map_[blocks - 1], end_);
    }
}

read_status text_stream::read_line(std::string_view& line_out, std::int64_t& position_out)
{
    position_out = tell();
    for (;;) {
        char* const text = buf_ + begin_;
        const std::size_t unread = end_ - begin_;
        const std::size_t scan = unread < lookahead_bytes ? unread : lookahead_bytes;
        const std::size_t found = find_newline(begin_, begin_ + scan);
        if (found < begin_ + scan) {
            const std::size_t at = found - begin_;
            if (at > 0 && text[at - 1] == '\r') {
                // The pair becomes one newline where the CR was, so the view
                // stays in the buffer; the LF is passed over.
                text[at - 1] = '\n';
                return take_line(line_out, at, at + 1);
            }
            if (at < max_line_chars) {
                return take_line(line_out, at + 1, at + 1);
            }
            return take_line(line_out, max_line_chars, max_line_chars);
        }
        if (unread >= lookahead_bytes) {
            return take_line(line_out, max_line_chars, max_line_chars);
        }
        // The byte after a full piece matters only when the piece ends in a
        // CR (an LF there makes the pair a newline) or a 1Ah (no text if the
        // input ends there): the piece is handed out even where nothing more
        // can be read, as past the end of a spool that stopped.
        if (unread >= max_line_chars && text[max_line_chars - 1] != '\r'
            && text[max_line_chars - 1] != '\x1a') {
            return take_line(line_out, max_line_chars, max_line_chars);
        }
        if (refill()) {
            continue;
        }
        if (source_interrupted_) {
            return read_status::interrupted;
        }
        if (source_failed_) {
            return read_status::error;
        }

        // The input ends within the next line.
        std::size_t length = end_ - begin_;
        if (length > 0 && buf_[end_ - 1] == '\x1a') {
            --length;
        }
        if (length == 0) {
            eof_ = true;
            return read_status::end_of_file;
        }
        // A line cut short by the end has looked for one more character; a
        // full piece has not.
        if (length < max_line_chars) {
            eof_ = true;
        }
        // A final 1Ah stays unread: should the input grow, it is text.
        return take_line(line_out, length, length);
    }
}

read_status text_stream::take_line(std::string_view& line_out, std::size_t length, std::size_t consumed)
{
    line_out = std::string_view(buf_ + begin_, length);
    begin_ += consumed;
    return read_status::line;
}

bool text_stream::refill()
{
    // The last bytes handed out stay in front of the unread ones, so that a
    // source that can't go back can still be gone back in by a page or so.
    // They move by whole blocks, and their part of the newline map with
    // them: it is what tells a CR made a newline from a newline.
    const std::size_t history = capacity_ / 16;
    const std::size_t shift = begin_ > history ? (begin_ - history) / block_bytes * block_bytes : 0;
    if (shift > 0) {
        const std::size_t blocks = (end_ - shift + block_bytes - 1) / block_bytes;
        std::memmove(buf_, buf_ + shift, end_ - shift);
        std::memmove(newline_map_.get(), newline_map_.get() + shift / block_bytes,
                     blocks * sizeof newline_map_[0]);
        buf_offset_ += static_cast<std::int64_t>(shift);
        begin_ -= shift;
        end_ -= shift;
    }
    nul_known_ = false;
    const std::size_t old_end = end_;
    const std::int64_t got = source_->read_bytes(buf_ + end_, capacity_ - end_);
    source_interrupted_ = got == byte_source::interrupted;
    source_failed_ = got < 0 && !source_interrupted_;
    if (got > 0) {
        end_ += static_cast<std::size_t>(got);
        map_newlines(old_end);
    }
    return got > 0;
}

std::size_t text_stream::count_lines(std::size_t max_lines, std::int64_t before, std::int64_t& last_position)
{
    if (max_lines == 0 || begin_ >= end_ || before <= tell()) {
        return 0;
    }
    const std::int64_t limit = before - buf_offset_;
    const line_count counted = count_short_lines(
        newline_map_.get(), begin_, end_,
        limit > static_cast<std::int64_t>(end_) ? end_ : static_cast<std::size_t>(limit), max_lines);
    if (counted.lines > 0) {
        last_position = buf_offset_
                        + static_cast<std::int64_t>(
                            line_start_before(newline_map_.get(), begin_, counted.next_start - 1));
        begin_ = counted.next_start;
    }
    return counted.lines;
}

std::int64_t text_stream::tell() const
{
    return buf_offset_ + static_cast<std::int64_t>(begin_);
}

bool text_stream::seek(std::int64_t position)
{
    if (position < 0) {
        return false;
    }
    ++seek_count_;
    if (source_->seek_to(position)) {
        nul_known_ = false;
        begin_ = end_ = 0;
        buf_offset_ = position;
        source_failed_ = false;
        source_interrupted_ = false;
        eof_ = false;
        return true;
    }
    // A source that can't go back can still be moved among the bytes in the
    // buffer, those read ahead and those already handed out.
    if (position < buf_offset_ || position > buf_offset_ + static_cast<std::int64_t>(end_)) {
        return false;
    }
    const auto to = static_cast<std::size_t>(position - buf_offset_);
    restore_carriage_returns(to, begin_);
    begin_ = to;
    eof_ = false;
    return true;
}

void text_stream::restore_carriage_returns(std::size_t from, std::size_t to)
{
    // A line handed out had the CR of its CR LF pair made its newline; the
    // newline map, made as the bytes came in, still has the LF alone.
    for (std::size_t i = from; i < to; ++i) {
        if (buf_[i] == '\n' && (newline_map_[i / block_bytes] >> (i % block_bytes) & 1) == 0) {
            buf_[i] = '\r';
        }
    }
}

std::int64_t text_stream::length_bytes() const
{
    return source_->length_bytes();
}

std::size_t text_stream::find_text(text_finder& finder)
{
    text_finder::memo& memo = finder.last_look;
    if (memo.stream != this || memo.seek_count != seek_count_ || memo.free_to < tell()) {
        memo = {this, seek_count_, tell(), false};
    }
    const std::size_t from = static_cast<std::size_t>(memo.free_to - buf_offset_);
    if (memo.found) {
        return from;
    }
    const std::size_t at = from + finder.find(buf_ + from, end_ - from);
    if (at < end_) {
        memo.free_to = buf_offset_ + static_cast<std::int64_t>(at);
        memo.found = true;
        return at;
    }
    // A match may yet begin in the last bytes, once more have come.
    const std::size_t tail = std::min(end_ - from, finder.size() - 1);
    memo.free_to = buf_offset_ + static_cast<std::int64_t>(end_ - tail);
    return end_;
}

std::size_t text_stream::wanted_line(text_finder& finder, line_check turn_down, void* context,
                                     std::int64_t before)
{
    for (std::size_t turned_down = 0;; ++turned_down) {
        const std::size_t at = find_text(finder);
        if (at == end_) {
            return end_;
        }
        const std::size_t start = line_start_before(newline_map_.get(), begin_, at + 1);
        const std::size_t newline = find_newline(at, end_);
        if (!turn_down || turned_down == max_turned_down
            || buf_offset_ + static_cast<std::int64_t>(start) >= before || newline == end_
            || newline - start > longest_short_line) {
            return start;
        }
        // The line as read_line would hand it out, as far as its first NUL:
        // a CR LF pair's CR as its newline, put back once it is looked at.
        const bool pair = newline > start && buf_[newline - 1] == '\r';
        if (pair) {
            buf_[newline - 1] = '\n';
        }
        const std::string_view line = text_before_nul({buf_ + start, (pair ? newline : newline + 1) - start});
        const bool turned = turn_down(context, line);
        if (pair) {
            buf_[newline - 1] = '\r';
        }
        if (!turned) {
            return start;
        }
        // Turned down: the finder looks on after it.
        finder.last_look.free_to = buf_offset_ + static_cast<std::int64_t>(newline + 1);
        finder.last_look.found = false;
    }
}

std::size_t text_stream::count_lines_without(text_finder& finder, line_check turn_down, void* context,
                                             std::size_t max_lines, std::int64_t before,
                                             std::int64_t& last_position)
{
    const std::size_t start = wanted_line(finder, turn_down, context, before);
    if (start < end_) {
        before = std::min(before, buf_offset_ + static_cast<std::int64_t>(start));
    }
    return count_lines(max_lines, before, last_position);
}

std::string_view text_stream::text_before_nul(std::string_view line)
{
    const std::size_t at = static_cast<std::size_t>(line.data() - buf_);
    const std::size_t line_end = at + line.size();
    if (!nul_known_ || at < nul_scanned_from_ || next_nul_ < at || (!nul_found_ && next_nul_ < line_end)) {
        // A window of many lines at a time, not the whole buffer: a search
        // may look at only a few lines of it.
        const std::size_t window = std::min(end_ - at, std::max(line.size(), nul_window_bytes));
        const void* nul = std::memchr(buf_ + at, '\0', window);
        nul_found_ = nul != nullptr;
        next_nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buf_) : at + window;
        nul_scanned_from_ = at;
        nul_known_ = true;
    }
    return nul_found_ && next_nul_ < line_end ? line.substr(0, next_nul_ - at) : line;
}

}  // namespace vesk::text

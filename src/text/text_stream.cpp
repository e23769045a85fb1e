// Reading a line at a time: CR LF to newline, the final 1Ah dropped, lines
// handed out as views into the buffer.
#include "text/text_stream.h"

#include <utility>

namespace vesk::text {

text_stream::text_stream(std::unique_ptr<byte_source> source, std::size_t buffer_bytes)
    : buffer_(std::move(source), buffer_bytes)
{}

read_status text_stream::read_line(std::string_view& line_out, std::int64_t& position_out)
{
    position_out = tell();
    for (;;) {
        const std::size_t begin = buffer_.begin();
        char* const text = buffer_.data() + begin;
        const std::size_t unread = buffer_.end() - begin;
        const std::size_t scan = unread < lookahead_bytes ? unread : lookahead_bytes;
        const std::size_t found = buffer_.find_newline(begin, begin + scan);
        if (found < begin + scan) {
            const std::size_t at = found - begin;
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
        if (buffer_.refill()) {
            continue;
        }
        if (buffer_.interrupted()) {
            return read_status::interrupted;
        }
        if (buffer_.failed()) {
            return read_status::error;
        }

        // The input ends within the next line (the failed refill may have
        // moved the bytes).
        std::size_t length = buffer_.end() - buffer_.begin();
        if (length > 0 && buffer_.data()[buffer_.end() - 1] == '\x1a') {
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
    const std::size_t begin = buffer_.begin();
    line_out = std::string_view(buffer_.data() + begin, length);
    buffer_.consume_to(begin + consumed);
    return read_status::line;
}

bool text_stream::seek(std::int64_t position)
{
    if (!buffer_.seek(position)) {
        return false;
    }
    eof_ = false;
    return true;
}

}  // namespace vesk::text

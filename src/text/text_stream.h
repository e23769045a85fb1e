// A text-mode input stream over a byte source, read a line at a time.
//
// Text mode: a CR LF pair is one newline (also when the pair is split across
// two reads), a lone CR stays in the text, a 1Ah that is the input's very last
// byte is not text (any other 1Ah is an ordinary byte), a NUL is stored.
// Positions are raw byte offsets into the source.
//
// Like a C stream's, the end-of-file indicator is set when a read meets the
// end, or a line runs into it without a newline (but not a piece of
// max_line_chars that ends there); input added after the end is read on. A
// read error leaves the indicator clear and the stream where it was, so the
// next read tries again.
//
// The stream stands on a line_buffer. Its reads come in three strategies,
// each in a file of its own: a line at a time (text_stream.cpp), lines
// passed over one by one (skip_lines.h), and lines counted by the newline
// map without being looked at (count_lines.cpp). The search's fast path
// passes over or counts the lines before a finder's text (text_search.h,
// text_search.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/byte_source.h"
#include "text/line_buffer.h"
#include "text/newline_map.h"
#include "text/text_search.h"

namespace vesk::text {

// interrupted: a key typed while the read waited for input ended the wait
// (see keyboard::set_keys_end_waits); as after an error, nothing was read
// and the next read goes on from the same place.
enum class read_status { line, end_of_file, error, interrupted };

class text_stream {
public:
    // The longest line handed out; longer lines come in pieces of this size.
    static constexpr std::size_t max_line_chars = 255;
    static_assert(longest_short_line == max_line_chars - 1);
    static constexpr std::size_t default_buffer_bytes = line_buffer::default_bytes;
    static constexpr std::size_t block_bytes = line_buffer::block_bytes;
    static constexpr std::size_t min_buffer_bytes = line_buffer::min_bytes;

    // buffer_bytes is raised to min_buffer_bytes when smaller.
    explicit text_stream(std::unique_ptr<byte_source> source,
                         std::size_t buffer_bytes = default_buffer_bytes);

    // Reads the next line, up to and including its newline and at most
    // max_line_chars, as a view into the buffer valid until the next read or
    // seek; position_out is where it began.
    [[nodiscard]] read_status read_line(std::string_view& line_out, std::int64_t& position_out);

    // Reads on as read_line does without handing the lines out: calls
    // on_line(position) for each line, and stops after the line for which
    // it returns false. Returns what the last read returned.
    template <class on_line_fn>
    [[nodiscard]] read_status skip_lines(on_line_fn&& on_line);

    // Passes over lines as skip_lines does while they certainly don't hold
    // the finder's text, and stops before the first line that may, or that
    // is not whole in the buffer; the caller reads that one. False when
    // on_line said stop.
    template <class on_line_fn>
    [[nodiscard]] bool skip_lines_without(text_look& look, on_line_fn&& on_line);

    // Passes over at most max_lines lines that begin before the offset
    // `before`, without handing them out: each line whose newline is in the
    // buffer, a piece at a time when it is long, and the pieces of a long
    // line that the buffer shows to be pieces. Returns how many, and when
    // there were any sets last_position to where the last began. Whatever
    // stops it is left to read_line.
    [[nodiscard]] std::size_t count_lines(std::size_t max_lines, std::int64_t before,
                                          std::int64_t& last_position);

    // The search's fast path (text_search.h): counts as count_lines does,
    // but stops before the first line that holds the finder's text and that
    // pass_over, when given, does not pass over.
    // pass_over is asked only about lines that count_lines could count, and
    // at most max_passed_over times a call, so that the caller looks at the
    // keyboard that often at least.
    static constexpr std::size_t max_passed_over = 64;
    [[nodiscard]] std::size_t count_lines_without(text_look& look, line_check* pass_over,
                                                  std::size_t max_lines, std::int64_t before,
                                                  std::int64_t& last_position);

    // The offset of the next byte to be read.
    std::int64_t tell() const { return buffer_.tell(); }
    // Clears the end-of-file indicator and moves to position; false (the
    // stream left where it was) when the source refuses and position is not
    // in the buffer either.
    [[nodiscard]] bool seek(std::int64_t position);
    bool eof() const { return eof_; }
    // Whether every line read is rereadable, whatever is read later: a seek
    // back to it reads it again (see byte_source.h).
    bool always_rereadable() const { return buffer_.always_rereadable(); }
    bool told_why_not_rereadable() const { return buffer_.told_why_not_rereadable(); }
    std::int64_t length_bytes() const { return buffer_.length_bytes(); }
    // Whether all the bytes read ahead are rereadable (where a pipe's copy
    // has stopped, they may not be).
    bool read_ahead_rereadable() const { return buffer_.holds_only_rereadable(); }
    // A source of its own over what the input's copy holds (see
    // byte_source::copy_reader).
    std::unique_ptr<byte_source> copy_reader() const { return buffer_.copy_reader(); }

    // The text of a line this stream handed out last, up to its first NUL.
    std::string_view text_before_nul(std::string_view line) { return buffer_.text_before_nul(line); }

private:
    // The bytes a line is looked for in: a line of max_line_chars characters
    // whose newline is a CR LF pair ends one byte further on.
    static constexpr std::size_t lookahead_bytes = max_line_chars + 1;

    // Passes over the lines that end in the buffer before stop_at and fit
    // in one piece; false when on_line said stop.
    template <class on_line_fn>
    bool pass_lines_before(std::size_t stop_at, on_line_fn& on_line);
    // Passes over at most max_lines lines and pieces of long lines from the
    // next byte, each beginning before the buffer's byte limit, until short
    // lines come alone (a run of map words, or many lines in a row): a line
    // whose newline is in the buffer, and a piece whose look-ahead is, with
    // no newline in it. Runs of map words are counted whole, the rest
    // newline by newline. Returns how many, and when there were any sets
    // last_position to where the last began.
    std::size_t count_lines_among_long(std::size_t limit, std::size_t max_lines, std::int64_t& last_position);
    // The search's fast path (text_search.cpp). Where the finder's text
    // first stands in the unread bytes, or the buffer's end; bytes looked at
    // already are not looked at again.
    std::size_t find_text(text_look& look);
    // Where the first line begins that holds the finder's text and that
    // pass_over does not pass over (see count_lines_without), or the end.
    std::size_t first_line_to_read(text_look& look, line_check* pass_over, std::int64_t before);
    // Hands out length bytes from the buffer's next one as the line and
    // moves past consumed.
    read_status take_line(std::string_view& line_out, std::size_t length, std::size_t consumed);

    line_buffer buffer_;
    bool eof_ = false;
};

}  // namespace vesk::text

#include "text/skip_lines.h"

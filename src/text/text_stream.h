// A text-mode input stream over a byte source, read a line at a time.
//
// Text mode: a CR LF pair is one newline (also when the pair is split across
// two reads), a lone CR stays in the text, a 1Ah that is the input's very last
// byte is not text (any other 1Ah is an ordinary byte), a NUL is stored.
// Positions are raw byte offsets into the source.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/byte_source.h"
#include "text/newline_map.h"
#include "text/text_finder.h"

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
    static constexpr std::size_t default_buffer_bytes = 256 * 1024;
    // The unit of the stream's map of newlines: a bit a byte, a word a block.
    static constexpr std::size_t block_bytes = map_block_bytes;
    static constexpr std::size_t min_buffer_bytes = 1024;

    // buffer_bytes is raised to min_buffer_bytes when smaller.
    explicit text_stream(std::unique_ptr<byte_source> source,
                         std::size_t buffer_bytes = default_buffer_bytes);

    // Reads the next line: characters up to and including the next newline,
    // at most max_line_chars. line_out views the stream's own buffer and is
    // valid until the next read or seek; position_out is the offset at which
    // the line began. At the end: end_of_file, and the end-of-file indicator
    // is set. On a read error: error, the indicator stays clear and the
    // stream where it was, so the next read tries again. Like a C stream,
    // the indicator is also set when a line runs into the end of the input
    // without a newline, but not by a piece of max_line_chars that ends
    // there. Input added after the end was met is read on.
    [[nodiscard]] read_status read_line(std::string_view& line_out, std::int64_t& position_out);

    // Reads on line by line as read_line does, without handing the lines
    // out: calls on_line(position) for each line read, and stops after the
    // line for which it returns false. Returns what the last read returned.
    // For running through a file at the speed of the newline search.
    template <class on_line_fn>
    [[nodiscard]] read_status skip_lines(on_line_fn&& on_line);

    // Passes over lines as skip_lines does while they certainly don't hold
    // the finder's text, and stops before the first line that may, or that
    // is not whole in the buffer; the caller reads that one. False when
    // on_line said stop.
    template <class on_line_fn>
    [[nodiscard]] bool skip_lines_without(text_finder& finder, on_line_fn&& on_line);

    // Passes over at most max_lines lines without handing them out, while
    // each is whole in the buffer, has its newline within 254 characters (so
    // that neither a CR LF pair nor a piece of a long line can change where
    // it ends) and begins before the offset `before`; returns how many, and
    // when there were any, sets last_position to where the last began.
    // Counting by the newline map's words, it runs at about the speed of
    // the read; whatever stops it is left to read_line.
    [[nodiscard]] std::size_t count_lines(std::size_t max_lines, std::int64_t before,
                                          std::int64_t& last_position);
    // Turns down a line (its text up to its first NUL, as read_line would
    // hand it out) that holds a finder's text but is not wanted all the
    // same; context is the caller's.
    using line_check = bool (*)(void* context, std::string_view line);

    // Counts lines as count_lines does, but none from the first line that
    // holds the finder's text and that turn_down, when given, does not turn
    // down. It is asked only about lines that count_lines could pass (whole
    // in the buffer, short, no CR LF pair) and that begin before `before`,
    // and at most max_turned_down times a call, so that the caller's own
    // look at each line it reads (the keyboard) comes that often at least.
    static constexpr std::size_t max_turned_down = 64;
    [[nodiscard]] std::size_t count_lines_without(text_finder& finder, line_check turn_down, void* context,
                                                  std::size_t max_lines, std::int64_t before,
                                                  std::int64_t& last_position);

    // The offset of the next byte to be read.
    std::int64_t tell() const;
    // Clears the end-of-file indicator and moves to position; false (the
    // stream left where it was) when the source refuses and position is not
    // in the buffer either.
    [[nodiscard]] bool seek(std::int64_t position);
    bool eof() const { return eof_; }
    // Whether a seek is sure to go back to lines read before, now and later.
    bool always_goes_back() const { return source_->always_goes_back(); }
    bool told_why_it_cant_go_back() const { return source_->told_why_it_cant_go_back(); }
    std::int64_t length_bytes() const;

    // The text of a line this stream handed out last, up to its first NUL
    // byte. Text rarely holds a NUL, so the buffer is scanned for one many
    // lines at a time rather than every line.
    std::string_view text_before_nul(std::string_view line);

private:
    // The bytes a line is looked for in: a line of max_line_chars characters
    // whose newline is a CR LF pair ends one byte further on.
    static constexpr std::size_t lookahead_bytes = max_line_chars + 1;
    // Reads are copied fastest into a buffer aligned to the processor's
    // cache lines (on some, several times faster than into one that is not).
    static constexpr std::size_t buffer_alignment = 64;

    // Moves the unread bytes to the front and reads more from the source
    // behind them; false when nothing more came.
    bool refill();
    // The first newline in buf_[from, limit), or limit; limit <= end_.
    std::size_t find_newline(std::size_t from, std::size_t limit) const
    {
        return next_newline(newline_map_.get(), from, limit);
    }
    // Passes over the lines that end in the buffer before stop_at and fit
    // in one piece; false when on_line said stop.
    template <class on_line_fn>
    bool pass_lines_before(std::size_t stop_at, on_line_fn& on_line);
    // Where the finder's text first stands in the unread bytes, or end_;
    // the bytes it has looked at already are not looked at again.
    std::size_t find_text(text_finder& finder);
    // Where the first line begins that holds the finder's text and that
    // turn_down does not turn down (see count_lines_without), or end_.
    std::size_t wanted_line(text_finder& finder, line_check turn_down, void* context, std::int64_t before);
    // Puts back the CRs of CR LF pairs in buf_[from, to) that were handed
    // out as newlines.
    void restore_carriage_returns(std::size_t from, std::size_t to);
    // Maps the newlines of buf_ from the block holding from up to end_.
    void map_newlines(std::size_t from);
    // Hands out length bytes from begin_ as the line and moves past consumed.
    read_status take_line(std::string_view& line_out, std::size_t length, std::size_t consumed);

    std::unique_ptr<byte_source> source_;
    // The buffer: buf_ is its start in storage_, aligned for the copy.
    std::unique_ptr<char[]> storage_;
    char* buf_ = nullptr;
    std::size_t capacity_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes: buf_[begin_, end_)
    std::int64_t buf_offset_ = 0;  // source offset of buf_[0]
    // The first NUL at or after nul_scanned_from_ when nul_found_, else the
    // end of the bytes seen to hold none; only valid while nul_known_.
    static constexpr std::size_t nul_window_bytes = 16 * 1024;
    std::size_t next_nul_ = 0, nul_scanned_from_ = 0;
    bool nul_known_ = false, nul_found_ = false;
    // A bit for every byte of buf_ up to end_, set where it is a newline.
    std::unique_ptr<std::uint64_t[]> newline_map_;
    bool source_failed_ = false;  // the last read failed
    bool source_interrupted_ = false;  // the last read was interrupted
    std::uint64_t seek_count_ = 0;
    bool eof_ = false;
};

template <class on_line_fn>
bool text_stream::pass_lines_before(std::size_t stop_at, on_line_fn& on_line)
{
    // Walks the newline map a bit at a time.
    std::size_t begin = begin_;
    std::size_t block = begin / block_bytes;
    const std::size_t blocks = (end_ + block_bytes - 1) / block_bytes;
    std::uint64_t bits = begin < end_ ? bits_from(newline_map_[block], begin) : 0;
    for (;;) {
        // A newline further on than a piece's length ends no line here.
        while (bits == 0 && ++block < blocks && block * block_bytes <= begin + max_line_chars) {
            bits = newline_map_[block];
        }
        if (bits == 0) {
            break;
        }
        const std::size_t newline = block * block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
        const std::size_t at = newline - begin;
        if (newline >= stop_at || at > max_line_chars
            || (at == max_line_chars && buf_[newline - 1] != '\r')) {
            break;
        }
        const std::int64_t position = buf_offset_ + static_cast<std::int64_t>(begin);
        begin = newline + 1;
        bits &= bits - 1;
        begin_ = begin;
        if (!on_line(position)) {
            return false;
        }
    }
    begin_ = begin;
    return true;
}

template <class on_line_fn>
read_status text_stream::skip_lines(on_line_fn&& on_line)
{
    for (;;) {
        // Anything the walk can't pass (a line that runs past the buffer, a
        // long line's piece) takes the one-line path.
        if (!pass_lines_before(end_, on_line)) {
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
bool text_stream::skip_lines_without(text_finder& finder, on_line_fn&& on_line)
{
    return pass_lines_before(find_text(finder), on_line);
}

}  // namespace vesk::text

// The bytes of a text stream's source, in one large buffer filled a read at
// a time.
//
// The last bytes handed out stay in front of the unread ones, so that a
// source that can't go back can still be gone back in by a page or so. A map
// of the buffer's newlines, a bit a byte, is made as the bytes come in; the
// first NUL is looked for many lines at a time and remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text/byte_source.h"
#include "text/newline_map.h"

namespace vesk::text {

class line_buffer {
public:
    static constexpr std::size_t default_bytes = 256 * 1024;
    static constexpr std::size_t min_bytes = 1024;
    // The unit of the newline map: a bit a byte, a word a block.
    static constexpr std::size_t block_bytes = map_block_bytes;

    // capacity_bytes is raised to min_bytes when smaller.
    line_buffer(std::unique_ptr<byte_source> source, std::size_t capacity_bytes);

    // The bytes; data()[begin(), end()) are the unread ones.
    char* data() { return buf_; }
    std::size_t begin() const { return begin_; }
    std::size_t end() const { return end_; }
    // Marks the bytes before at read; at lies in [begin(), end()].
    void consume_to(std::size_t at) { begin_ = at; }
    // The source offset of data()[at].
    std::int64_t offset_of(std::size_t at) const { return buf_offset_ + static_cast<std::int64_t>(at); }
    // The offset of the next byte to be read.
    std::int64_t tell() const { return offset_of(begin_); }

    // The map of the newlines of data()[0, end()).
    const std::uint64_t* newline_map() const { return newline_map_.get(); }
    // The first newline in [from, limit), or limit; limit <= end().
    std::size_t find_newline(std::size_t from, std::size_t limit) const
    {
        return next_newline(newline_map_.get(), from, limit);
    }

    // Moves the unread bytes to the front and reads more from the source
    // behind them; false when nothing more came, and then failed() or
    // interrupted() says whether a read failed or a key ended its wait.
    bool refill();
    bool failed() const { return source_failed_; }
    bool interrupted() const { return source_interrupted_; }

    // Moves to position; false (nothing moved) when the source refuses and
    // position is not among the bytes in the buffer either. Within the
    // buffer, a CR that a text-mode read wrote its newline over is put back.
    [[nodiscard]] bool seek(std::int64_t position);
    // How many seeks there have been: what is known of the bytes holds only
    // until the next one.
    std::uint64_t seek_count() const { return seek_count_; }
    bool always_rereadable() const { return source_->always_rereadable(); }
    bool told_why_not_rereadable() const { return source_->told_why_not_rereadable(); }
    std::int64_t length_bytes() const { return source_->length_bytes(); }
    // Whether every byte in the buffer is rereadable (see byte_source.h).
    bool holds_only_rereadable() const { return offset_of(end_) <= source_->rereadable_before(); }
    std::unique_ptr<byte_source> copy_reader() const { return source_->copy_reader(); }

    // line (a view into data()) up to its first NUL byte.
    std::string_view text_before_nul(std::string_view line);

private:
    // Reads are copied fastest into a buffer aligned to the processor's
    // cache lines (on some, several times faster than into one that is not).
    static constexpr std::size_t alignment = 64;
    // How far the NUL is looked for at a time: many lines, not the whole
    // buffer, as a search may look at only a few lines of it.
    static constexpr std::size_t nul_window_bytes = 16 * 1024;

    // Maps the newlines of the bytes from the block holding from up to end_.
    void map_newlines(std::size_t from);
    // Puts back the CRs of CR LF pairs in buf_[from, to) that were handed
    // out as newlines.
    void restore_carriage_returns(std::size_t from, std::size_t to);

    std::unique_ptr<byte_source> source_;
    // The buffer: buf_ is its start in storage_, aligned for the copy.
    std::unique_ptr<char[]> storage_;
    char* buf_ = nullptr;
    std::size_t capacity_;
    std::size_t begin_ = 0, end_ = 0;
    std::int64_t buf_offset_ = 0;  // source offset of buf_[0]
    std::unique_ptr<std::uint64_t[]> newline_map_;
    bool source_failed_ = false;
    bool source_interrupted_ = false;
    std::uint64_t seek_count_ = 0;
    // The first NUL at or after nul_scanned_from_ when nul_found_, else the
    // end of the bytes seen to hold none; only valid while nul_known_.
    std::size_t next_nul_ = 0, nul_scanned_from_ = 0;
    bool nul_known_ = false, nul_found_ = false;
};

}  // namespace vesk::text

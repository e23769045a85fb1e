// Filling the buffer, keeping its history, and seeking within it.
#include "text/line_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/byte_scan.h"

namespace vesk::text {

line_buffer::line_buffer(std::unique_ptr<byte_source> source, std::size_t capacity_bytes)
    : source_(std::move(source)), capacity_(capacity_bytes < min_bytes ? min_bytes : capacity_bytes)
{
    // The newline map is made of whole blocks, up to a block past the data.
    storage_ = std::make_unique<char[]>(capacity_ + block_bytes + alignment);
    void* start = storage_.get();
    std::size_t room = capacity_ + block_bytes + alignment;
    buf_ = static_cast<char*>(std::align(alignment, capacity_ + block_bytes, start, room));
    newline_map_ = std::make_unique<std::uint64_t[]>(capacity_ / block_bytes + 1);
}

void line_buffer::map_newlines(std::size_t from)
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

bool line_buffer::refill()
{
    // The kept bytes move by whole blocks, and their part of the newline map
    // with them: it is what tells a CR made a newline from a newline.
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
    const result<std::size_t> got = source_->read_bytes(buf_ + end_, capacity_ - end_);
    source_interrupted_ = got.error() == key_ended_wait;
    source_failed_ = !got.ok() && !source_interrupted_;
    if (!got.ok() || got.value() == 0) {
        return false;
    }
    end_ += got.value();
    map_newlines(old_end);
    return true;
}

bool line_buffer::seek(std::int64_t position)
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
        return true;
    }
    // A source that can't go back can still be moved among the bytes in the
    // buffer, those read ahead and those already handed out.
    if (position < buf_offset_ || position > offset_of(end_)) {
        return false;
    }
    const auto to = static_cast<std::size_t>(position - buf_offset_);
    restore_carriage_returns(to, begin_);
    begin_ = to;
    return true;
}

void line_buffer::restore_carriage_returns(std::size_t from, std::size_t to)
{
    // A line handed out had the CR of its CR LF pair made its newline; the
    // newline map, made as the bytes came in, still has the LF alone.
    for (std::size_t i = from; i < to; ++i) {
        if (buf_[i] == '\n' && (newline_map_[i / block_bytes] >> (i % block_bytes) & 1) == 0) {
            buf_[i] = '\r';
        }
    }
}

std::string_view line_buffer::text_before_nul(std::string_view line)
{
    const std::size_t at = static_cast<std::size_t>(line.data() - buf_);
    const std::size_t line_end = at + line.size();
    if (!nul_known_ || at < nul_scanned_from_ || next_nul_ < at || (!nul_found_ && next_nul_ < line_end)) {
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

// The text-mode line reader: CR LF to newline, the final 1Ah dropped, lines
// handed out as views into one large buffer filled by one read at a time.
#include "platform/text_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::platform {

namespace {

constexpr std::size_t block_bytes = text_stream::block_bytes;

// Bit i of map[b] is set where byte i of the b-th 64-byte block of buf is a
// newline, for the blocks first..last-1. Reads whole blocks.
#if !defined(__x86_64__)
void map_blocks_portable(const char* buf, std::uint64_t* map, std::size_t first, std::size_t last)
{
    for (std::size_t b = first; b < last; ++b) {
        const char* block = buf + b * block_bytes;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < block_bytes; ++i) {
            bits |= std::uint64_t{block[i] == '\n'} << i;
        }
        map[b] = bits;
    }
}
#else
void map_blocks_sse2(const char* buf, std::uint64_t* map, std::size_t first, std::size_t last)
{
    const __m128i newline = _mm_set1_epi8('\n');
    for (std::size_t b = first; b < last; ++b) {
        const char* block = buf + b * block_bytes;
        std::uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            bits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)))}
                    << (16 * i);
        }
        map[b] = bits;
    }
}

__attribute__((target("avx2")))
void map_blocks_avx2(const char* buf, std::uint64_t* map, std::size_t first, std::size_t last)
{
    const __m256i newline = _mm256_set1_epi8('\n');
    for (std::size_t b = first; b < last; ++b) {
        const char* block = buf + b * block_bytes;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
        const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
        map[b] = std::uint64_t{high_bits} << 32 | low_bits;
    }
}
#endif

using map_blocks_fn = void (*)(const char*, std::uint64_t*, std::size_t, std::size_t);

// The widest vector instructions this processor has.
map_blocks_fn choose_map_blocks()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") ? map_blocks_avx2 : map_blocks_sse2;
#else
    return map_blocks_portable;
#endif
}

const map_blocks_fn map_blocks = choose_map_blocks();

// Where the line that holds the byte before `before` began: after the last
// newline before it, or at from when there is none at or after from.
std::size_t line_start_before(const std::uint64_t* map, std::size_t from, std::size_t before)
{
    if (before <= from) {
        return from;
    }
    const std::size_t first = from / block_bytes;
    std::size_t block = (before - 1) / block_bytes;
    const std::size_t in_block = before - block * block_bytes;
    std::uint64_t bits = map[block] & (in_block == block_bytes ? ~std::uint64_t{0} : (std::uint64_t{1} << in_block) - 1);
    for (;;) {
        if (block == first) {
            bits &= ~std::uint64_t{0} << (from % block_bytes);
        }
        if (bits != 0) {
            return (block + 1) * block_bytes - static_cast<std::size_t>(std::countl_zero(bits));
        }
        if (block == first) {
            return from;
        }
        bits = map[--block];
    }
}

// A count of short lines: how many, and where the line after them begins.
struct line_count {
    std::size_t lines;
    std::size_t next_start;
};

// The longest a line passed by count_lines may be, newline not counted.
constexpr std::size_t longest_counted = text_stream::max_line_chars - 1;

// Counts the lines from start that end before end, each in at most
// longest_counted characters, begin before limit, and number at most
// max_lines. A line that long spans three words of the map without a
// newline, so while no three such words come in a row, whole words are
// counted by their number of newlines alone; three in a row are looked at
// closely.
[[gnu::always_inline]] inline line_count count_short_lines(const std::uint64_t* map, const std::size_t from,
                                                           std::size_t end, std::size_t limit,
                                                           std::size_t max_lines)
{
    std::size_t lines = 0;
    std::size_t block = from / block_bytes;
    const std::size_t blocks = (end + block_bytes - 1) / block_bytes;
    // The blocks every line of which begins before limit.
    const std::size_t whole_blocks = limit / block_bytes;
    std::uint64_t bits = map[block] & ~std::uint64_t{0} << (from % block_bytes);
    // The two words before: none before from's block counts.
    std::uint64_t before_1 = 1, before_2 = 1;
    for (;;) {
        // Four words at a time while none of them stops the count: no three
        // in a row are empty (the smallest of the four threes' unions is not
        // zero), and their newlines don't pass max_lines.
        while (block + 4 < blocks && block + 4 <= whole_blocks) {
            const std::uint64_t w1 = map[block + 1], w2 = map[block + 2], w3 = map[block + 3];
            const std::uint64_t middle = bits | w1;
            const std::uint64_t threes = std::min(std::min(before_2 | before_1 | bits, before_1 | middle),
                                                  std::min(middle | w2, w1 | w2 | w3));
            const auto newlines = static_cast<std::size_t>(std::popcount(bits) + std::popcount(w1)
                                                           + std::popcount(w2) + std::popcount(w3));
            if (threes == 0 || newlines > max_lines - lines) {
                break;
            }
            lines += newlines;
            before_2 = w2;
            before_1 = w3;
            block += 4;
            bits = map[block];
        }
        const auto newlines = static_cast<std::size_t>(std::popcount(bits));
        if (block >= whole_blocks || newlines > max_lines - lines) {
            break;
        }
        if ((before_2 | before_1 | bits) == 0) {
            // Does the line end, within longest_counted characters, in the
            // next word with a newline?
            const std::size_t start = line_start_before(map, from, block * block_bytes);
            while (block < blocks && map[block] == 0 && (block + 1) * block_bytes - start <= longest_counted) {
                ++block;
            }
            if (block == blocks || map[block] == 0
                || block * block_bytes + static_cast<std::size_t>(std::countr_zero(map[block])) - start
                       > longest_counted) {
                return {lines, start};
            }
            bits = map[block];
            continue;
        }
        lines += newlines;
        before_2 = before_1;
        before_1 = bits;
        if (++block == blocks) {
            break;
        }
        bits = map[block];
    }
    std::size_t start = line_start_before(map, from, block * block_bytes);
    if (block == blocks) {
        return {lines, start};
    }
    // From the word that stops the count on, a line at a time.
    for (;;) {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t newline = block * block_bytes + static_cast<std::size_t>(std::countr_zero(bits));
            if (start >= limit || newline - start > longest_counted || lines == max_lines) {
                return {lines, start};
            }
            ++lines;
            start = newline + 1;
        }
        if (start >= limit || ++block == blocks || block * block_bytes - start > longest_counted) {
            return {lines, start};
        }
        bits = map[block];
    }
}

line_count count_short_lines_portable(const std::uint64_t* map, std::size_t start, std::size_t end,
                                      std::size_t limit, std::size_t max_lines)
{
    return count_short_lines(map, start, end, limit, max_lines);
}

#if defined(__x86_64__)
__attribute__((target("popcnt,bmi")))
line_count count_short_lines_bmi(const std::uint64_t* map, std::size_t start, std::size_t end,
                                 std::size_t limit, std::size_t max_lines)
{
    return count_short_lines(map, start, end, limit, max_lines);
}
#endif

using count_short_lines_fn = line_count (*)(const std::uint64_t*, std::size_t, std::size_t, std::size_t,
                                            std::size_t);

count_short_lines_fn choose_count_short_lines()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi")) {
        return count_short_lines_bmi;
    }
#endif
    return count_short_lines_portable;
}

const count_short_lines_fn count_short_lines_chosen = choose_count_short_lines();

}  // namespace

text_stream::text_stream(std::unique_ptr<byte_source> source, std::size_t buffer_bytes)
    : source_(std::move(source)),
      capacity_(buffer_bytes < min_buffer_bytes ? min_buffer_bytes : buffer_bytes)
{
    // The newline map is made of whole blocks, up to a block past the data.
    buf_ = std::make_unique<char[]>(capacity_ + block_bytes);
    newline_map_ = std::make_unique<std::uint64_t[]>(capacity_ / block_bytes + 1);
}

void text_stream::map_newlines(std::size_t from)
{
    const std::size_t blocks = (end_ + block_bytes - 1) / block_bytes;
    // The bits of the bytes before from stay as they were: a CR handed out
    // as a newline is not one.
    const std::size_t first = from / block_bytes;
    const std::uint64_t before_from = (std::uint64_t{1} << (from % block_bytes)) - 1;
    const std::uint64_t kept = first < blocks ? newline_map_[first] & before_from : 0;
    map_blocks(buf_.get(), newline_map_.get(), first, blocks);
    if (first < blocks) {
        newline_map_[first] = (newline_map_[first] & ~before_from) | kept;
    }
    // Bytes past the data are stale.
    if (end_ % block_bytes != 0) {
        newline_map_[blocks - 1] &= (std::uint64_t{1} << (end_ % block_bytes)) - 1;
    }
}

read_status text_stream::read_line(std::string_view& line_out, std::int64_t& position_out)
{
    position_out = tell();
    for (;;) {
        char* const text = buf_.get() + begin_;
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
            if (at < max_line_chars)
                return take_line(line_out, at + 1, at + 1);
            return take_line(line_out, max_line_chars, max_line_chars);
        }
        if (unread >= lookahead_bytes)
            return take_line(line_out, max_line_chars, max_line_chars);
        if (refill())
            continue;
        if (source_interrupted_)
            return read_status::interrupted;
        if (source_failed_)
            return read_status::error;

        // The input ends within the next line.
        std::size_t length = end_ - begin_;
        if (length > 0 && buf_[end_ - 1] == '\x1a')
            --length;
        if (length == 0) {
            eof_ = true;
            return read_status::end_of_file;
        }
        // A line cut short by the end has looked for one more character; a
        // full piece has not.
        if (length < max_line_chars)
            eof_ = true;
        // A final 1Ah stays unread: should the input grow, it is text.
        return take_line(line_out, length, length);
    }
}

read_status text_stream::take_line(std::string_view& line_out, std::size_t length,
                                   std::size_t consumed)
{
    line_out = std::string_view(buf_.get() + begin_, length);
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
        std::memmove(buf_.get(), buf_.get() + shift, end_ - shift);
        std::memmove(newline_map_.get(), newline_map_.get() + shift / block_bytes,
                     blocks * sizeof newline_map_[0]);
        buf_offset_ += static_cast<std::int64_t>(shift);
        begin_ -= shift;
        end_ -= shift;
    }
    nul_known_ = false;
    const std::size_t old_end = end_;
    const std::int64_t got = source_->read_bytes(buf_.get() + end_, capacity_ - end_);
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
    const line_count counted = count_short_lines_chosen(
        newline_map_.get(), begin_, end_,
        limit > static_cast<std::int64_t>(end_) ? end_ : static_cast<std::size_t>(limit), max_lines);
    if (counted.lines > 0) {
        last_position = buf_offset_
                        + static_cast<std::int64_t>(line_start_before(newline_map_.get(), begin_, counted.next_start - 1));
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
    if (position < 0)
        return false;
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
    if (position < buf_offset_ || position > buf_offset_ + static_cast<std::int64_t>(end_))
        return false;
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
        if (buf_[i] == '\n' && (newline_map_[i / block_bytes] >> (i % block_bytes) & 1) == 0)
            buf_[i] = '\r';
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
    const std::size_t at = from + finder.find(buf_.get() + from, end_ - from);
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
        if (!turn_down || turned_down == max_turned_down || buf_offset_ + static_cast<std::int64_t>(start) >= before
            || newline == end_
            || newline - start > longest_counted || (newline > start && buf_[newline - 1] == '\r')) {
            return start;
        }
        // The line as read_line would hand it out, as far as its first NUL.
        const std::size_t size = newline + 1 - start;
        const void* nul = std::memchr(buf_.get() + start, '\0', size);
        const std::string_view line(buf_.get() + start,
                                    nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (buf_.get() + start))
                                        : size);
        if (!turn_down(context, line)) {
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
    const std::size_t at = static_cast<std::size_t>(line.data() - buf_.get());
    const std::size_t line_end = at + line.size();
    if (!nul_known_ || at < nul_scanned_from_ || next_nul_ < at || (!nul_found_ && next_nul_ < line_end)) {
        // A window of many lines at a time, not the whole buffer: a search
        // may look at only a few lines of it.
        const std::size_t window = std::min(end_ - at, std::max(line.size(), nul_window_bytes));
        const void* nul = std::memchr(buf_.get() + at, '\0', window);
        nul_found_ = nul != nullptr;
        next_nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buf_.get()) : at + window;
        nul_scanned_from_ = at;
        nul_known_ = true;
    }
    return nul_found_ && next_nul_ < line_end ? line.substr(0, next_nul_ - at) : line;
}

}  // namespace vesk::platform

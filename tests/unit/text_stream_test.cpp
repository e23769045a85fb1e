// The text-mode line reader over an in-memory source that hands out a few
// bytes per read, so that every split of the input is met.
#include "text/text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "unit/each_variant.h"
#include "unit/line_reads.h"
#include "unit/memory_source.h"

namespace vesk::text {
namespace {

using vesk::testing::memory_source;

struct stream_fixture {
    memory_source* source;
    text_stream stream;

    stream_fixture(std::string bytes, std::size_t max_read,
                   std::size_t buffer_bytes = text_stream::default_buffer_bytes)
        : stream_fixture(std::make_unique<memory_source>(std::move(bytes), max_read), buffer_bytes)
    {}

private:
    stream_fixture(std::unique_ptr<memory_source> s, std::size_t buffer_bytes)
        : source(s.get()), stream(std::move(s), buffer_bytes)
    {}
};

const std::size_t read_sizes[] = {1, 2, 3, 4096, 1 << 20};

std::string x(std::size_t n)
{
    return std::string(n, 'x');
}

TEST(text_stream, splits_lines_like_a_dos_text_stream)
{
    struct case_ {
        const char* what;
        std::string bytes;
        std::vector<line_read> lines;
        bool eof_after_last;  // the indicator once the last line is read
    };
    const case_ cases[] = {
        {"empty input", "", {}, true},
        {"lf ends a line", "a\nbc\n", {{"a\n", 0}, {"bc\n", 2}}, false},
        {"crlf is one newline", "a\r\nb\r\n", {{"a\n", 0}, {"b\n", 3}}, false},
        {"lone cr stays", "a\rb\n", {{"a\rb\n", 0}}, false},
        {"cr before crlf stays", "\r\r\n", {{"\r\n", 0}}, false},
        {"last line without newline", "a\nb", {{"a\n", 0}, {"b", 2}}, true},
        {"cr at the very end", "a\r", {{"a\r", 0}}, true},
        {"cr alone after a line", "a\n\r", {{"a\n", 0}, {"\r", 2}}, true},
        {"final 1Ah is no text", "a\n\x1a", {{"a\n", 0}}, false},
        {"final 1Ah after an open line", "a\x1a", {{"a", 0}}, true},
        {"1Ah alone", "\x1a", {}, true},
        {"only the last 1Ah goes", "\x1a\x1a", {{"\x1a", 0}}, true},
        {"1Ah inside is text",
         "a\x1a"
         "b\n\x1a\n",
         {{"a\x1a"
           "b\n",
           0},
          {"\x1a\n", 4}},
         false},
        {"cr 1Ah at the end", "a\r\x1a", {{"a\r", 0}}, true},
        {"nul is stored",
         std::string("a\0b\n\0\n", 6),
         {{std::string("a\0b\n", 4), 0}, {std::string("\0\n", 2), 4}},
         false},
        {"254 chars and lf", x(254) + "\n", {{x(254) + "\n", 0}}, false},
        {"254 chars and crlf", x(254) + "\r\n", {{x(254) + "\n", 0}}, false},
        {"253 chars, cr and crlf", x(253) + "\r\r\n", {{x(253) + "\r\n", 0}}, false},
        {"254 chars, cr and crlf", x(254) + "\r\r\n", {{x(254) + "\r", 0}, {"\n", 255}}, false},
        {"255 chars and lf", x(255) + "\n", {{x(255), 0}, {"\n", 255}}, false},
        {"255 chars and crlf", x(255) + "\r\n", {{x(255), 0}, {"\n", 255}}, false},
        {"256 chars and lf", x(256) + "\n", {{x(255), 0}, {"x\n", 255}}, false},
        {"600 chars and lf", x(600) + "\n", {{x(255), 0}, {x(255), 255}, {x(90) + "\n", 510}}, false},
        {"600 chars and crlf, then a line",
         x(600) + "\r\nz\r\n",
         {{x(255), 0}, {x(255), 255}, {x(90) + "\n", 510}, {"z\n", 602}},
         false},
        {"255 chars at the end", x(255), {{x(255), 0}}, false},
        {"254 chars at the end", x(254), {{x(254), 0}}, true},
        {"254 chars and cr at the end", x(254) + "\r", {{x(254) + "\r", 0}}, false},
        {"255 chars and a final 1Ah", x(255) + "\x1a", {{x(255), 0}}, false},
        {"510 chars at the end", x(510), {{x(255), 0}, {x(255), 255}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t read_size : read_sizes) {
            SCOPED_TRACE("read size " + std::to_string(read_size));
            stream_fixture f(c.bytes, read_size);
            std::vector<line_read> lines;
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                lines.push_back(next_line(f.stream));
                const bool last = i + 1 == c.lines.size();
                EXPECT_EQ(f.stream.eof(), last && c.eof_after_last) << "after line " << i;
            }
            EXPECT_EQ(lines, c.lines);
            std::string_view text;
            std::int64_t position = 0;
            EXPECT_EQ(f.stream.read_line(text, position), read_status::end_of_file);
            EXPECT_TRUE(f.stream.eof());
            EXPECT_EQ(f.stream.read_line(text, position), read_status::end_of_file);

            // Passing over the lines finds the same lines, with the same
            // indicator after each.
            stream_fixture g(c.bytes, read_size);
            std::vector<std::int64_t> positions;
            EXPECT_EQ(g.stream.skip_lines([&](std::int64_t p) {
                positions.push_back(p);
                const bool last = positions.size() == c.lines.size();
                EXPECT_EQ(g.stream.eof(), last && c.eof_after_last) << "after line " << positions.size();
                return true;
            }),
                      read_status::end_of_file);
            std::vector<std::int64_t> expected;
            for (const line_read& l : c.lines) {
                expected.push_back(l.position);
            }
            EXPECT_EQ(positions, expected);
            EXPECT_TRUE(g.stream.eof());
        }
    }
}

// Many lines of every ending through a buffer a few times smaller than the
// input, so that lines straddle the refills.
TEST(text_stream, keeps_lines_whole_across_buffer_refills)
{
    std::string bytes;
    std::vector<line_read> expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string body(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
        const auto at = static_cast<std::int64_t>(bytes.size());
        const char* const raw_endings[] = {"\r\n", "\n", "\r\r\n"};
        const char* const text_endings[] = {"\n", "\n", "\r\n"};
        bytes += body + raw_endings[i % 3];
        // Every character but the newline of a pair is one byte, so a piece
        // begins as many bytes on as characters.
        const std::string text = body + text_endings[i % 3];
        for (std::size_t from = 0; from < text.size(); from += 255) {
            expected.push_back({text.substr(from, 255), at + static_cast<std::int64_t>(from)});
        }
    }
    for (std::size_t read_size : {std::size_t{3}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f(bytes, read_size, text_stream::min_buffer_bytes);
        EXPECT_EQ(next_lines(f.stream), expected);

        // Passing over lines stops after the line the caller says, and the
        // next read goes on from there.
        for (std::size_t stop : {std::size_t{0}, std::size_t{1234}, expected.size() - 2}) {
            stream_fixture g(bytes, read_size, text_stream::min_buffer_bytes);
            std::vector<std::int64_t> positions;
            EXPECT_EQ(g.stream.skip_lines([&](std::int64_t p) {
                positions.push_back(p);
                return positions.size() <= stop;
            }),
                      read_status::line);
            ASSERT_EQ(positions.size(), stop + 1);
            for (std::size_t i = 0; i <= stop; ++i) {
                ASSERT_EQ(positions[i], expected[i].position) << "line " << i;
            }
            EXPECT_EQ(next_line(g.stream), expected[stop + 1]);
        }
    }
}

// Lines of every length near the limits (a piece's 255 characters, the
// 64-byte words of the newline map), in every ending, and a last one
// without a newline.
std::string lines_near_the_limits()
{
    std::string bytes;
    const std::size_t lengths[] = {0,   1,   62,  63,  64,  65, 127, 128, 190, 191, 192, 193, 200, 252, 253,
                                   254, 255, 256, 300, 600, 40, 10,  10,  10,  509, 510, 511, 765, 766, 2000};
    const char* const endings[] = {"\n", "\r\n", "\r\r\n"};
    for (int i = 0; i < 700; ++i) {
        const std::size_t length = lengths[(i * 7) % std::size(lengths)];
        bytes += std::string(length, static_cast<char>('a' + i % 26)) + endings[i % 3];
    }
    return bytes + "no newline at the end";
}

// Random bytes: lines short and long in no order, NULs in them, lone CRs
// and CR LF pairs wherever they fall, pieces across the buffer's edges.
std::string random_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t seed = 12345;
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        const auto r = static_cast<std::uint8_t>(seed >> 24);
        // Newlines and CRs more often than one in 256, to meet them often
        // at a piece's end.
        c = r < 3 ? '\n' : r < 6 ? '\r' : static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Lines of 64 bytes, each newline a word's last byte, and now and then a
// long one, a multiple of 64 bytes too: counts that stop where a word ends.
std::string word_lines()
{
    std::string bytes = std::string(319, 'l') + "\n";
    while (bytes.size() < 20000) {
        bytes += std::string(63, 'w') + "\n" + (bytes.size() % 1000 < 64 ? std::string(639, 'L') + "\n" : "");
    }
    return bytes;
}

// Whether counting may pass the k-th of the lines read from bytes: one that
// ends in a newline, or a piece of a long line that a newline follows, or
// the input's end at least a byte after the piece.
bool countable_line(const std::vector<line_read>& lines, const std::string& bytes, std::size_t k)
{
    if (lines[k].text.back() == '\n') {
        return true;
    }
    const auto at = static_cast<std::size_t>(lines[k].position);
    return lines[k].text.size() == text_stream::max_line_chars
           && (bytes.find('\n', at) != std::string::npos || bytes.size() - at >= 256);
}

// Run once with each build of the byte scans.
struct text_stream_each_variant : vesk::testing::each_scan_variant {};
VESK_EACH_SCAN_VARIANT(text_stream_each_variant);

// Counting passes over lines exactly as reading them would: short lines by
// the words of the newline map, long ones a piece at a time, and every line
// whose newline the buffer holds; it leaves to read_line the pieces whose
// look-ahead runs past the buffer and a line cut short by the end. Counted
// and read by turns, in buffers that hold all the input and in small ones.
TEST_P(text_stream_each_variant, counting_passes_the_lines_and_pieces_that_reading_would)
{
    struct input {
        const char* what;
        std::string bytes;
    };
    // In the smallest buffer, filled first with 1,024 bytes, the CR of a
    // pair after 254 characters is the last byte, and its LF not yet in.
    std::string split_pair;
    while (split_pair.size() < 760) {
        split_pair += "xxxxxxxxx\n";
    }
    split_pair += "yyyyyyyy\n" + std::string(254, 'a') + "\r\n";
    while (split_pair.size() < 3000) {
        split_pair += "zzzz\n";
    }
    const input inputs[] = {{"lines near the limits", lines_near_the_limits()},
                            {"random bytes", random_bytes(200000)},
                            {"a CR LF pair split at the buffer's end", split_pair},
                            {"lines of a word each among long ones", word_lines()}};
    for (const input& in : inputs) {
        SCOPED_TRACE(in.what);
        const std::string& bytes = in.bytes;
        // The lines a read gives.
        stream_fixture reference(bytes, 1 << 20, 1 << 20);
        const std::vector<line_read> lines = next_lines(reference.stream);
        const auto countable = [&](std::size_t k) { return countable_line(lines, bytes, k); };

        struct setup {
            std::size_t read_size, buffer_bytes;
            bool holds_all;  // the whole input is in the buffer once a line is read
        };
        const setup setups[] = {{1 << 20, 1 << 20, true},
                                {1 << 20, text_stream::min_buffer_bytes, false},
                                {4096, text_stream::min_buffer_bytes, false},
                                {3, text_stream::min_buffer_bytes, false}};
        const std::size_t max_lines[] = {SIZE_MAX, 0, 1, 7, SIZE_MAX, 3000};
        const std::int64_t before_offsets[] = {INT64_MAX / 2, 0,   1,    100, 5000, INT64_MAX / 2, 64,
                                               300,           511, 1024, 128};
        for (const setup& u : setups) {
            SCOPED_TRACE("read size " + std::to_string(u.read_size) + ", buffer "
                         + std::to_string(u.buffer_bytes));
            stream_fixture f(bytes, u.read_size, u.buffer_bytes);
            std::size_t next = 0;  // the reference line the stream is at
            for (std::size_t step = 0; next < lines.size(); ++step) {
                SCOPED_TRACE("step " + std::to_string(step) + " at line " + std::to_string(next));
                const std::size_t max = max_lines[step % std::size(max_lines)];
                const std::int64_t before =
                    lines[next].position + before_offsets[step % std::size(before_offsets)];
                std::int64_t last = -1;
                const std::size_t counted = f.stream.count_lines(max, before, last);
                ASSERT_LE(counted, max);
                std::size_t expected = 0;  // the most it may pass
                while (next + expected < lines.size() && expected < max && countable(next + expected)
                       && lines[next + expected].position < before) {
                    ++expected;
                }
                if (u.holds_all && step > 0) {
                    ASSERT_EQ(counted, expected);
                } else {
                    ASSERT_LE(counted, expected);
                }
                if (counted > 0) {
                    EXPECT_EQ(last, lines[next + counted - 1].position);
                }
                next += counted;
                if (next < lines.size()) {
                    ASSERT_EQ(next_line(f.stream), lines[next]);
                    ++next;
                }
            }
            EXPECT_EQ(next_line(f.stream).position, -1);
            EXPECT_TRUE(f.stream.eof());
        }
    }
}

// From every line, a count up to any offset a word's length apart passes
// the lines and pieces that begin before it, and no more: a limit where a
// word ends, right after a newline, included.
TEST_P(text_stream_each_variant, counting_stops_before_its_limit_wherever_it_falls)
{
    struct input {
        const char* what;
        std::string bytes;
    };
    const input inputs[] = {{"lines of a word each among long ones", word_lines()},
                            {"random bytes", random_bytes(12000)}};
    for (const input& in : inputs) {
        SCOPED_TRACE(in.what);
        stream_fixture reference(in.bytes, 1 << 20, 1 << 20);
        const std::vector<line_read> lines = next_lines(reference.stream);
        stream_fixture f(in.bytes, 1 << 20, 1 << 20);
        for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
            for (std::int64_t past = 1; past <= 16; ++past) {
                const std::int64_t before = lines[k + 1].position + past * 64;
                SCOPED_TRACE("after line " + std::to_string(k) + ", up to " + std::to_string(before));
                ASSERT_TRUE(f.stream.seek(lines[k].position));
                ASSERT_EQ(next_line(f.stream), lines[k]);
                std::int64_t last = -1;
                const std::size_t counted = f.stream.count_lines(SIZE_MAX, before, last);
                // Those that begin before `before`, but for a last one that
                // the end cuts short.
                std::size_t expected = 0;
                while (k + 1 + expected < lines.size() && lines[k + 1 + expected].position < before
                       && countable_line(lines, in.bytes, k + 1 + expected)) {
                    ++expected;
                }
                ASSERT_EQ(counted, expected);
                if (counted > 0) {
                    ASSERT_EQ(last, lines[k + counted].position);
                }
                const std::size_t next = k + 1 + counted;
                ASSERT_EQ(f.stream.tell(), next < lines.size() ? lines[next].position
                                                               : static_cast<std::int64_t>(in.bytes.size()));
            }
        }
    }
}

// Moved on into the middle of a line on a source that can't go back, the
// stream counts from there: the first line counted begins where it stands.
TEST_P(text_stream_each_variant, counting_from_the_middle_of_a_line_begins_there)
{
    stream_fixture f("ab\ncd\nef\n", 1 << 20);
    f.source->forward_only_from = 0;
    EXPECT_EQ(next_line(f.stream), (line_read{"ab\n", 0}));
    ASSERT_TRUE(f.stream.seek(4));
    std::int64_t last = -1;
    EXPECT_EQ(f.stream.count_lines(1, INT64_MAX, last), 1u);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(next_line(f.stream), (line_read{"ef\n", 6}));
}

// Every line is found again by seeking to its position, in any order: the
// CR rewritten for a CR LF line read before must not turn it into two lines.
TEST(text_stream, seek_to_a_line_position_reads_that_line_again)
{
    const std::string bytes = "one\r\ntwo\rtwo\r\n" + x(300) + "\r\n\r\nlast";
    for (std::size_t read_size : read_sizes) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f(bytes, read_size);
        const std::vector<line_read> lines = next_lines(f.stream);
        ASSERT_EQ(lines.size(), 6u);
        std::vector<std::size_t> order;
        for (std::size_t i = lines.size(); i-- > 0;) {
            order.push_back(i);
        }
        order.insert(order.end(), {0, 2, 1, 5, 3, 4});
        for (std::size_t i : order) {
            SCOPED_TRACE("line " + std::to_string(i));
            ASSERT_TRUE(f.stream.seek(lines[i].position));
            EXPECT_FALSE(f.stream.eof());
            EXPECT_EQ(f.stream.tell(), lines[i].position);
            EXPECT_EQ(next_line(f.stream), lines[i]);
            if (i + 1 < lines.size()) {
                EXPECT_EQ(next_line(f.stream), lines[i + 1]);
            }
        }
    }
}

TEST(text_stream, seek_clears_the_end_of_file_indicator)
{
    stream_fixture f("a\nb", 4096);
    EXPECT_EQ(next_line(f.stream), (line_read{"a\n", 0}));
    EXPECT_EQ(next_line(f.stream), (line_read{"b", 2}));
    ASSERT_TRUE(f.stream.eof());
    ASSERT_TRUE(f.stream.seek(0));
    EXPECT_FALSE(f.stream.eof());
    EXPECT_EQ(next_line(f.stream), (line_read{"a\n", 0}));

    ASSERT_TRUE(f.stream.seek(100));  // past the end, as a file allows
    EXPECT_FALSE(f.stream.eof());
    EXPECT_EQ(next_line(f.stream).position, -1);
    EXPECT_TRUE(f.stream.eof());
}

TEST(text_stream, a_refused_seek_leaves_the_stream_where_it_was)
{
    struct case_ {
        const char* what;
        bool forward_only;
        std::int64_t to;
    };
    // 200 lines of 11 bytes: the first ones have left a buffer of 1 KiB by
    // the time line 150 is read.
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        bytes += "line " + std::to_string(1000 + i) + "\r\n";
    }
    const case_ cases[] = {
        {"negative offset", false, -1},
        {"before the buffer, source refuses going back", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stream_fixture f(bytes, 4096, text_stream::min_buffer_bytes);
        f.source->forward_only_from = c.forward_only ? 0 : SIZE_MAX;
        ASSERT_EQ(next_lines(f.stream, 150).size(), 150u);
        EXPECT_FALSE(f.stream.seek(c.to));
        EXPECT_EQ(f.stream.tell(), 150 * 11);
        EXPECT_EQ(next_line(f.stream), (line_read{"line 1150\n", 150 * 11}));
    }
}

// A source that reads forward only is gone back in within the buffer: the
// lines handed out are read again as they were, their CR LF pairs too.
TEST(text_stream, goes_back_within_the_buffer_on_a_source_that_cannot)
{
    const std::string bytes = "one\r\n\r\ntwo\n\nx\ry\r\nend\n";
    const std::vector<line_read> lines = {{"one\n", 0}, {"\n", 5},      {"two\n", 7},
                                          {"\n", 11},   {"x\ry\n", 12}, {"end\n", 17}};
    for (std::size_t read_size : read_sizes) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f(bytes, read_size);
        f.source->forward_only_from = 0;
        ASSERT_EQ(next_lines(f.stream), lines);
        for (std::size_t i : {0, 4, 1, 5, 2, 0, 3}) {
            SCOPED_TRACE("line " + std::to_string(i));
            ASSERT_TRUE(f.stream.seek(lines[i].position));
            EXPECT_FALSE(f.stream.eof());
            EXPECT_EQ(next_lines(f.stream),
                      std::vector<line_read>(lines.begin() + static_cast<long>(i), lines.end()));
        }
    }
}

// A source that reads forward only can still be moved on within what has
// been read ahead into the buffer, and past it.
TEST(text_stream, seeks_forward_on_a_source_that_cannot_go_back)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes += "line " + std::to_string(1000 + i) + "\r\n";  // 11 bytes a line
    }
    stream_fixture f(bytes, 1 << 20, text_stream::min_buffer_bytes);
    f.source->forward_only_from = 0;
    EXPECT_EQ(next_line(f.stream), (line_read{"line 1000\n", 0}));
    ASSERT_TRUE(f.stream.seek(11 * 3));
    EXPECT_EQ(next_line(f.stream), (line_read{"line 1003\n", 33}));
    ASSERT_TRUE(f.stream.seek(11 * 500));
    EXPECT_EQ(next_line(f.stream), (line_read{"line 1500\n", 5500}));
    EXPECT_FALSE(f.stream.seek(11 * 499));
    EXPECT_EQ(next_line(f.stream), (line_read{"line 1501\n", 5511}));
}

// Data added after the end was seen is read on, without a seek; a final 1Ah
// that is no longer last becomes text.
TEST(text_stream, reads_on_when_the_input_grows)
{
    for (std::size_t read_size : read_sizes) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f("a\nb", read_size);
        EXPECT_EQ(next_line(f.stream), (line_read{"a\n", 0}));
        EXPECT_EQ(next_line(f.stream), (line_read{"b", 2}));
        EXPECT_EQ(next_line(f.stream).position, -1);
        ASSERT_TRUE(f.stream.eof());

        f.source->bytes += "c\r\n\x1a";
        EXPECT_EQ(next_line(f.stream), (line_read{"c\n", 3}));
        EXPECT_EQ(next_line(f.stream).position, -1);

        f.source->bytes += "d\n";
        EXPECT_EQ(next_line(f.stream), (line_read{"\x1a"
                                                  "d\n",
                                                  6}));
    }
}

TEST(text_stream, ends_where_the_input_was_cut_short)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "some text of a line\n";  // 20 bytes a line
    }
    stream_fixture f(bytes, 4096, text_stream::min_buffer_bytes);
    EXPECT_EQ(next_line(f.stream).position, 0);
    f.source->bytes.resize(1000);
    int lines = 1;
    while (next_line(f.stream).position >= 0 && lines < 20000) {
        ++lines;
    }
    EXPECT_LT(lines, 20000);
    EXPECT_TRUE(f.stream.eof());
    ASSERT_TRUE(f.stream.seek(980));
    EXPECT_EQ(next_line(f.stream), (line_read{"some text of a line\n", 980}));
    EXPECT_EQ(next_line(f.stream).position, -1);
    EXPECT_TRUE(f.stream.eof());
}

// A failed read gives no line and no end of file; nothing is lost, and once
// the source reads again the same line comes.
TEST(text_stream, a_read_error_ends_the_read_but_not_the_file)
{
    for (std::size_t read_size : read_sizes) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f("hello\r\nworld\r\n", read_size);
        std::string_view text;
        std::int64_t position = 0;
        f.source->fail_from = 0;
        EXPECT_EQ(f.stream.read_line(text, position), read_status::error);
        EXPECT_FALSE(f.stream.eof());
        f.source->fail_from = 9;
        EXPECT_EQ(next_line(f.stream), (line_read{"hello\n", 0}));
        EXPECT_EQ(f.stream.read_line(text, position), read_status::error);
        EXPECT_FALSE(f.stream.eof());
        EXPECT_EQ(f.stream.tell(), 7);
        f.source->fail_from = -1;
        EXPECT_EQ(next_line(f.stream), (line_read{"world\n", 7}));
        EXPECT_EQ(next_line(f.stream).position, -1);
        EXPECT_TRUE(f.stream.eof());
    }
}

// A piece of 255 characters that ends where the source stops reading (a
// spool that stopped growing there) is whole: it is handed out, and the
// read after it fails. Only a piece whose last byte a following one could
// change (CR before LF, a final 1Ah) waits for the read that fails.
TEST(text_stream, a_piece_that_ends_where_reads_fail_is_handed_out)
{
    struct case_ {
        const char* what;
        char last;  // the piece's last byte
        bool handed_out;
    };
    const case_ cases[] = {{"an ordinary byte", 'x', true},
                           {"a NUL", '\0', true},
                           {"a CR", '\r', false},
                           {"a 1Ah", '\x1a', false}};
    for (const auto& c : cases) {
        const std::string piece = x(254) + c.last;
        for (std::size_t read_size : read_sizes) {
            SCOPED_TRACE(std::string(c.what) + ", read size " + std::to_string(read_size));
            stream_fixture f("a\n" + piece + "\nmore\n", read_size);
            f.source->fail_from = 257;
            EXPECT_EQ(next_line(f.stream), (line_read{"a\n", 0}));
            std::string_view text;
            std::int64_t position = 0;
            if (c.handed_out) {
                EXPECT_EQ(next_line(f.stream), (line_read{piece, 2}));
            }
            EXPECT_EQ(f.stream.read_line(text, position), read_status::error);
            EXPECT_FALSE(f.stream.eof());
            f.source->fail_from = -1;
            if (!c.handed_out) {
                EXPECT_EQ(next_line(f.stream), (line_read{c.last == '\r' ? x(254) + "\n" : piece, 2}));
            }
            EXPECT_EQ(next_line(f.stream),
                      (line_read{c.last == '\r' ? "more\n" : "\n", c.last == '\r' ? 258 : 257}));
        }
    }
}

// A read that fails after the unread rest of the buffer was moved to its
// front: the next read finds the newlines where the bytes now are, not where
// they were before the move.
TEST(text_stream, a_failed_refill_leaves_the_newlines_found_where_they_are)
{
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
        bytes += "a\n";
    }
    bytes += x(text_stream::min_buffer_bytes - bytes.size()) + "yyy\n";
    stream_fixture f(bytes, 1 << 20, text_stream::min_buffer_bytes);
    f.source->fail_from = static_cast<std::int64_t>(text_stream::min_buffer_bytes);
    EXPECT_EQ(next_lines(f.stream, 400).size(), 400u);
    std::string_view text;
    std::int64_t position = 0;
    EXPECT_EQ(f.stream.read_line(text, position), read_status::error);
    f.source->fail_from = -1;
    EXPECT_EQ(next_line(f.stream), (line_read{x(224) + "yyy\n", 800}));
    EXPECT_EQ(next_line(f.stream).position, -1);
}

// The text before a NUL is found however the NULs and the buffer's fills
// fall: none, one in a line, several in one line, one in every line.
TEST(text_stream, text_before_nul_ends_each_line_at_its_first_nul)
{
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        std::string line(static_cast<std::size_t>(i % 200), 'x');
        if (i % 7 == 0 && !line.empty()) {
            line[line.size() / 2] = '\0';
        }
        if (i % 11 == 0 && line.size() > 3) {
            line[1] = line[2] = '\0';
        }
        line += '\n';
        bytes += line;
        expected.push_back(line.substr(0, line.find('\0')));
    }
    for (std::size_t read_size : {std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE("read size " + std::to_string(read_size));
        stream_fixture f(bytes, read_size, text_stream::min_buffer_bytes);
        std::vector<std::string> texts;
        std::string_view line;
        std::int64_t position = 0;
        while (f.stream.read_line(line, position) == read_status::line) {
            texts.emplace_back(f.stream.text_before_nul(line));
        }
        EXPECT_EQ(texts, expected);
    }
}

}  // namespace
}  // namespace vesk::text

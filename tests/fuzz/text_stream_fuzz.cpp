// Fuzzes the text-mode stream: random bytes, handed out in random read sizes
// with read errors among them, must give the lines, positions and end-of-file
// indicator of a one-shot split of the whole input, also after seeks (on a
// source that can't go back, those the buffer serves) and when lines are run
// over without being handed out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "text/text_stream.h"
#include "unit/memory_source.h"

namespace {

using vesk::text::read_status;
using vesk::text::text_stream;

// The input handed out in the read sizes given, one per read; a size of 0
// is a failed read. Once the sizes are used up every read gets all it asks
// for.
std::unique_ptr<vesk::testing::memory_source> chunked_source(std::string_view bytes,
                                                             std::vector<std::size_t> sizes,
                                                             bool forward_only = false)
{
    auto source = std::make_unique<vesk::testing::memory_source>(std::string(bytes), SIZE_MAX);
    source->read_sizes = std::move(sizes);
    if (forward_only) {
        source->forward_only_from = 0;
    }
    return source;
}

struct expected_line {
    std::string text;
    std::int64_t position;
    bool eof_after;  // the indicator once this line has been read
};

// The lines of the input read from offset `from`, split in one go: drop a
// final 1Ah, turn each CR LF into a newline at the CR's offset, then cut the
// characters after every newline and after every 255 characters without one.
std::vector<expected_line> reference_split(std::string_view raw, std::size_t from)
{
    std::string_view rest = from < raw.size() ? raw.substr(from) : std::string_view{};
    if (!rest.empty() && rest.back() == '\x1a') {
        rest.remove_suffix(1);
    }

    std::string chars;
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        offsets.push_back(static_cast<std::int64_t>(from + i));
        if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') {
            chars += '\n';
            ++i;
        } else {
            chars += rest[i];
        }
    }

    std::vector<expected_line> lines;
    std::size_t start = 0;
    while (start < chars.size()) {
        std::size_t end = start;
        while (end < chars.size() && end - start < text_stream::max_line_chars && chars[end] != '\n') {
            ++end;
        }
        const bool newline =
            end < chars.size() && chars[end] == '\n' && end - start < text_stream::max_line_chars;
        if (newline) {
            ++end;
        }
        const bool cut_by_the_end = !newline && end - start < text_stream::max_line_chars;
        lines.push_back({chars.substr(start, end - start), offsets[start], cut_by_the_end});
        start = end;
    }
    return lines;
}

void show_line(const char* what, std::string_view text, std::int64_t position)
{
    std::fprintf(stderr, "%s at %lld: \"", what, static_cast<long long>(position));
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            std::fputc(b, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", b);
        }
    }
    std::fprintf(stderr, "\"\n");
}

// Reads every line from where the stream stands, retrying failed reads, and
// compares them with the expected ones.
void check_lines(text_stream& stream, std::span<const expected_line> expected)
{
    std::size_t next = 0;
    for (int errors_left = 10000;;) {
        const std::int64_t before = stream.tell();
        const bool eof_before = stream.eof();
        std::string_view text;
        std::int64_t position = -1;
        const read_status status = stream.read_line(text, position);
        if (status == read_status::error) {
            FUZZ_CHECK(--errors_left > 0);
            // As a C stream's: an error leaves the end-of-file indicator as
            // it was.
            FUZZ_CHECK(stream.eof() == eof_before);
            FUZZ_CHECK(stream.tell() == before);
            continue;
        }
        if (status == read_status::end_of_file) {
            FUZZ_CHECK(next == expected.size());
            FUZZ_CHECK(stream.eof());
            FUZZ_CHECK(text.size() <= text_stream::max_line_chars);
            return;
        }
        FUZZ_CHECK(next < expected.size());
        FUZZ_CHECK(text.size() <= text_stream::max_line_chars);
        if (std::string(text) != expected[next].text || position != expected[next].position) {
            show_line("read    ", text, position);
            show_line("expected", expected[next].text, expected[next].position);
        }
        FUZZ_CHECK(std::string(text) == expected[next].text);
        FUZZ_CHECK(position == expected[next].position);
        FUZZ_CHECK(position == before);
        FUZZ_CHECK(stream.eof() == expected[next].eof_after);
        ++next;
    }
}

// Runs over the first `count` lines with skip_lines, retrying failed reads,
// then reads the rest line by line; the positions and lines as expected.
void check_skipping(text_stream& stream, std::span<const expected_line> expected, std::size_t count)
{
    std::size_t seen = 0;
    for (int errors_left = 10000;;) {
        const read_status status = stream.skip_lines([&](std::int64_t position) {
            FUZZ_CHECK(seen < expected.size());
            FUZZ_CHECK(position == expected[seen].position);
            ++seen;
            return seen < count;
        });
        if (status == read_status::error) {
            FUZZ_CHECK(--errors_left > 0);
            continue;
        }
        if (status == read_status::end_of_file) {
            FUZZ_CHECK(seen == expected.size());
            FUZZ_CHECK(stream.eof());
            return;
        }
        FUZZ_CHECK(seen == count);
        FUZZ_CHECK(stream.eof() == expected[seen - 1].eof_after);
        check_lines(stream, expected.subspan(seen));
        return;
    }
}

// Reads a line and checks that it is expected[next], moving next on; at the
// end, that every expected line was read. False at the end; a failed read
// counts against errors_left and leaves next as it was.
template <class counter>
bool read_expected(text_stream& stream, std::span<const expected_line> expected, std::size_t& next,
                   counter& errors_left)
{
    std::string_view text;
    std::int64_t position = -1;
    const read_status status = stream.read_line(text, position);
    if (status == read_status::error) {
        FUZZ_CHECK(--errors_left > 0);
        return true;
    }
    if (status == read_status::end_of_file) {
        FUZZ_CHECK(next == expected.size());
        return false;
    }
    FUZZ_CHECK(next < expected.size());
    FUZZ_CHECK(std::string(text) == expected[next].text);
    FUZZ_CHECK(position == expected[next].position);
    ++next;
    return true;
}

// Counts lines and reads one by turns, retrying failed reads, with the
// limits given in turn: a count passes only lines that end in a newline
// and pieces of long lines that a newline follows, or the input's end at
// least a byte after them, that begin before its offset, at most its
// number of them, and they are the lines a read would give.
void check_counting(text_stream& stream, std::string_view raw, std::span<const expected_line> expected,
                    std::span<const std::pair<std::size_t, std::int64_t>> limits)
{
    const auto countable = [&](std::size_t k) {
        const expected_line& line = expected[k];
        const auto position = static_cast<std::size_t>(line.position);
        if (!line.text.empty() && line.text.back() == '\n') {
            return true;
        }
        return line.text.size() == text_stream::max_line_chars
               && (raw.find('\n', position) != std::string_view::npos || raw.size() - position >= 256);
    };
    std::size_t next = 0;
    for (std::size_t turn = 0, errors_left = 10000;; ++turn) {
        const auto& [max_lines, ahead] = limits.empty()
                                             ? std::pair<std::size_t, std::int64_t>{SIZE_MAX, INT64_MAX / 2}
                                             : limits[turn % limits.size()];
        const std::int64_t before = stream.tell() + ahead;
        std::int64_t last = -1;
        const std::size_t counted = stream.count_lines(max_lines, before, last);
        FUZZ_CHECK(counted <= max_lines);
        FUZZ_CHECK(next + counted <= expected.size());
        for (std::size_t k = next; k < next + counted; ++k) {
            FUZZ_CHECK(countable(k));
            FUZZ_CHECK(expected[k].position < before);
        }
        if (counted > 0) {
            FUZZ_CHECK(last == expected[next + counted - 1].position);
            next += counted;
            FUZZ_CHECK(next == expected.size() || stream.tell() == expected[next].position);
        }
        if (!read_expected(stream, expected, next, errors_left)) {
            return;
        }
    }
}

// Over a source that can't go back, reads every line, retrying failed
// reads, and after each of the first ones tries to go back steps[i] lines
// (0: not at all): a seek the buffer serves gives those lines again, as
// they were; one it can't leaves the stream where it was.
void check_going_back_in_the_buffer(text_stream& stream, std::span<const expected_line> expected,
                                    std::span<const std::size_t> steps)
{
    std::size_t next = 0;
    std::size_t turn = 0;
    for (int errors_left = 10000;;) {
        const std::size_t read = next;
        if (!read_expected(stream, expected, next, errors_left)) {
            return;
        }
        if (next == read) {
            continue;  // a failed read
        }
        const std::size_t back = turn < steps.size() ? std::min(steps[turn++], next) : 0;
        if (back > 0) {
            const std::int64_t was = stream.tell();
            if (stream.seek(expected[next - back].position)) {
                next -= back;
            } else {
                FUZZ_CHECK(stream.tell() == was);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto buffer_bytes = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
    std::vector<std::size_t> sizes(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    for (std::size_t& s : sizes) {
        s = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 8)
                             : in.ConsumeIntegralInRange<std::size_t>(0, 5000);
    }
    std::vector<std::size_t> seeks(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (std::size_t& s : seeks) {
        s = in.ConsumeIntegral<std::uint16_t>();
    }
    const auto skipped = in.ConsumeIntegralInRange<std::size_t>(1, 64);
    std::vector<std::pair<std::size_t, std::int64_t>> limits(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& [max_lines, ahead] : limits) {
        max_lines = in.ConsumeIntegralInRange<std::size_t>(0, 40);
        ahead = in.ConsumeIntegralInRange<std::int64_t>(0, 3000);
    }
    std::vector<std::size_t> steps_back(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t& s : steps_back) {
        s = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    }
    const std::string raw = in.ConsumeRemainingBytesAsString();
    const std::vector<expected_line> expected = reference_split(raw, 0);

    text_stream skipping(chunked_source(raw, sizes), buffer_bytes);
    check_skipping(skipping, expected, skipped);

    text_stream counting(chunked_source(raw, sizes), buffer_bytes);
    check_counting(counting, raw, expected, limits);

    text_stream forward(chunked_source(raw, sizes, true), buffer_bytes);
    check_going_back_in_the_buffer(forward, expected, steps_back);

    text_stream stream(chunked_source(raw, std::move(sizes)), buffer_bytes);
    check_lines(stream, expected);
    for (std::size_t to : seeks) {
        to %= raw.size() + 3;
        FUZZ_CHECK(stream.seek(static_cast<std::int64_t>(to)));
        FUZZ_CHECK(!stream.eof());
        FUZZ_CHECK(stream.tell() == static_cast<std::int64_t>(to));
        check_lines(stream, reference_split(raw, to));
    }
    return 0;
}

#include "paging/running_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_loop.h"
#include "console/progress.h"
#include "paging/line_reader.h"
#include "paging/moving_back.h"
#include "unit/each_variant.h"
#include "unit/fakes.h"

namespace vesk {
namespace {

using testing::numbered_lines;
using testing::viewer_fixture;

using testing::blank_line;

// A keyboard on which a key is hit once the pager has found none waiting
// polls_per_key times, keys times over. A read with no key waiting is the
// user typing 'x' at a prompt.
class keys_between_polls final : public platform::keyboard {
public:
    keys_between_polls(int polls_per_key, int keys) : polls_per_key_(polls_per_key), keys_left_(keys) {}

    std::uint16_t key_waiting() override
    {
        ++polls;
        if (!waiting_ && keys_left_ > 0 && ++empty_polls_ > polls_per_key_) {
            waiting_ = true;
            empty_polls_ = 0;
            --keys_left_;
        }
        return waiting_ ? 'x' : 0;
    }
    std::uint16_t read_key() override
    {
        if (!waiting_) {
            ++blocking_reads;
            return 'x';
        }
        waiting_ = false;
        ++taken;
        return 'x';
    }

    int polls = 0;
    int taken = 0;
    int blocking_reads = 0;

private:
    int polls_per_key_;
    int keys_left_;
    int empty_polls_ = 0;
    bool waiting_ = false;
};

// Lines of 100 bytes, "line N" padded with blanks.
std::string log_lines(int line_count)
{
    std::string text;
    for (int i = 1; i <= line_count; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(99, ' ');
        text += line + "\n";
    }
    return text;
}

// A viewer over text, the keys coming between polls.
struct polled_viewer {
    polled_viewer(int line_count, int polls_per_key, int key_count)
        : polled_viewer(log_lines(line_count), polls_per_key, key_count)
    {}
    polled_viewer(std::string text, int polls_per_key, int key_count)
        : keys(polls_per_key, key_count), con{output, keys, platform::charset::ascii}, s(con)
    {
        auto owned = std::make_unique<testing::memory_source>(std::move(text));
        source = owned.get();
        s.cur_file = std::make_unique<text::text_stream>(std::move(owned));
        s.file_length = s.cur_file->length_bytes();
    }
    // Every line whose start is recorded as the newest has been counted.
    std::int64_t lines_read() const { return s.pos_stack.newest() / 100 + 1; }

    testing::memory_source* source;
    testing::captured_output output;
    keys_between_polls keys;
    console con;
    viewer_state s;
};

// Lines of 100 bytes in which the keyboard is asked several times in a run.
constexpr int big_line_count = 4 * key_poller::interval_bytes / 100;

TEST(skip_line, a_count_of_10_skips_ten_lines_unseen)
{
    viewer_fixture f(numbered_lines(100));
    f.s.repeat_count = 10;
    EXPECT_FALSE(dispatch_command(f.s, 's', false));
    EXPECT_EQ(f.s.line_number, 10);
    EXPECT_EQ(f.s.pos_stack.size(), 10u);
    // Each skip erases the status line and writes its own figure; the
    // tenth line begins at byte 18 of 292.
    EXPECT_EQ(std::count(f.output.out.begin(), f.output.out.end(), '\r'), 30);
    EXPECT_EQ(f.output.out.substr(f.output.out.size() - blank_line.size() - 6), blank_line + " 6.2%\r");
}

TEST(rows_after_the_banner, s_and_esc_finish_the_file_and_e_reads_nothing)
{
    struct case_ {
        char key;
        bool done;
    };
    const case_ cases[] = {{'s', true}, {27, true}, {'e', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        viewer_fixture f(numbered_lines(30));
        show_page(f.s);
        show_page(f.s);
        ASSERT_TRUE(f.s.cur_file->eof());
        f.output.clear();
        f.keys.type_ahead("zz");
        f.s.repeat_count = 4;
        EXPECT_EQ(dispatch_command(f.s, c.key, true), c.done);
        EXPECT_EQ(f.s.line_number, 30);
        EXPECT_EQ(f.output.out.find('\n'), std::string::npos);
        if (c.key == 27) {
            EXPECT_EQ(f.keys.key_waiting(), 0) << "ESC flushes the keys";
            EXPECT_LE(f.s.repeat_count, 0) << "and forgets the count";
        }
    }
}

TEST(run_to_end, reads_everything_unseen_and_b_then_shows_45_lines_back)
{
    viewer_fixture f(numbered_lines(100));
    EXPECT_FALSE(dispatch_command(f.s, 'e', false));
    EXPECT_EQ(f.s.line_number, 100);
    EXPECT_TRUE(f.s.cur_file->eof());
    const std::string& out = f.output.out;
    EXPECT_EQ(out.find('\n'), std::string::npos) << "nothing of the file is printed";
    EXPECT_EQ(out.substr(0, blank_line.size()), blank_line);
    EXPECT_EQ(out.substr(out.size() - 6), "98.6%\r") << "line 100 begins at byte 288 of 292";

    f.output.clear();
    f.s.repeat_count = 1;
    EXPECT_FALSE(dispatch_command(f.s, 'b', true));
    std::string page;
    for (int i = 55; i <= 76; ++i) {
        page += std::to_string(i) + "\n";
    }
    EXPECT_EQ(f.output.out, "\r" + std::string(79, '=') + "\n" + page);
}

TEST(run_to_end, writes_each_figure_once_and_seldom_asks_the_keyboard)
{
    polled_viewer v(big_line_count, 0, 0);
    EXPECT_FALSE(dispatch_command(v.s, 'e', false));
    EXPECT_EQ(v.s.line_number, big_line_count);
    // The lines are 100 bytes apart, so every tenth of a per cent from 0.0
    // to 100.0 is reached; the last line begins 100 bytes before the end.
    EXPECT_EQ(std::count(v.output.out.begin(), v.output.out.end(), '%'), 1001);
    EXPECT_EQ(v.output.out.substr(v.output.out.size() - 7), "100.0%\r");
    EXPECT_LE(v.keys.polls, 1 + big_line_count * 100 / key_poller::interval_bytes);
}

TEST(run_to_end, a_key_typed_ahead_stops_it_at_the_first_line)
{
    viewer_fixture f(numbered_lines(100));
    f.keys.type_ahead("xy");
    EXPECT_FALSE(dispatch_command(f.s, 'e', false));
    EXPECT_EQ(f.s.line_number, 1);
    EXPECT_FALSE(f.s.cur_file->eof());
    EXPECT_EQ(f.keys.key_waiting(), 0) << "every key waiting is discarded";
}

TEST(run_to_end, a_key_hit_stops_it_and_the_prompt_counts_every_line_read)
{
    polled_viewer v(big_line_count, 2, 1);
    EXPECT_FALSE(dispatch_command(v.s, 'e', false));
    EXPECT_EQ(v.keys.taken, 1);
    EXPECT_FALSE(v.s.cur_file->eof());
    EXPECT_GT(v.s.line_number, 1);
    EXPECT_LT(v.s.line_number, big_line_count);
    EXPECT_EQ(v.s.line_number, v.lines_read());

    EXPECT_EQ(v.keys.blocking_reads, 0);

    v.output.clear();
    (void)read_command(v.s);
    const std::string count = ", line " + std::to_string(v.s.line_number) + " (";
    EXPECT_NE(v.output.out.find(count), std::string::npos) << v.output.out;
}

TEST(run_to_end, with_a_count_each_key_ends_one_run)
{
    struct case_ {
        int keys;
        bool reaches_end;
    };
    const case_ cases[] = {{3, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        polled_viewer v(big_line_count, 1, c.keys);
        v.s.repeat_count = 3;
        EXPECT_FALSE(dispatch_command(v.s, 'e', false));
        EXPECT_EQ(v.keys.taken, c.keys);
        EXPECT_EQ(v.s.cur_file->eof(), c.reaches_end);
        EXPECT_EQ(v.s.line_number, c.reaches_end ? big_line_count : v.lines_read());
        EXPECT_EQ(v.keys.blocking_reads, 0);
        std::size_t runs = 0;
        for (std::size_t at = 0; (at = v.output.out.find(blank_line, at)) != std::string::npos; ++at) {
            ++runs;
        }
        EXPECT_EQ(runs, 3u) << "each run erases the status line";
    }
}

// A wait for the input that a key ended stops the run there, and the key
// goes with it: with a count each such key ends one run, and the lines of
// the input are all read once.
TEST(run_to_end, a_wait_ended_by_a_key_ends_one_run_and_loses_no_line)
{
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        viewer_fixture f;
        auto source = std::make_unique<testing::memory_source>(numbered_lines(3000), 512);
        source->interrupt_at = {2000, 9000};
        source->on_interrupt = [&] { f.keys.type_ahead("x"); };
        if (pipe) {
            source->forward_only_from = 0;
        }
        f.s.cur_file = std::make_unique<text::text_stream>(std::move(source));
        f.s.file_length = f.s.cur_file->length_bytes();
        f.s.repeat_count = 3;
        EXPECT_FALSE(dispatch_command(f.s, 'e', false));
        EXPECT_EQ(f.keys.key_waiting(), 0);
        EXPECT_TRUE(f.s.cur_file->eof()) << "the third run reads to the end";
        EXPECT_EQ(f.s.line_number, 3000);
        EXPECT_EQ(f.s.pos_stack.newest(), static_cast<std::int64_t>(numbered_lines(2999).size()));
        if (pipe) {
            continue;  // this one can't go back
        }
        f.output.clear();
        f.s.repeat_count = 1;
        EXPECT_FALSE(dispatch_command(f.s, 'b', true));
        EXPECT_EQ(f.output.out, testing::double_rule + testing::lines(2955, 2976));
    }
}

// Every entry of the record, the newest first.
std::vector<std::int64_t> record_of(const viewer_state& s)
{
    std::vector<std::int64_t> entries;
    for (std::size_t n = 1; n <= s.pos_stack.size(); ++n) {
        entries.push_back(s.pos_stack.nth_newest(n));
    }
    return entries;
}

// Lines of many lengths (long ones come in pieces) and endings.
std::string mixed_lines(int line_count)
{
    const std::size_t lengths[] = {0, 12, 99, 254, 255, 600, 40, 3000, 7, 180};
    const char* const endings[] = {"\n", "\r\n", "\n"};
    std::string text;
    for (int i = 0; i < line_count; ++i) {
        text +=
            std::string(lengths[i % std::size(lengths)], static_cast<char>('a' + i % 26)) + endings[i % 3];
    }
    return text;
}

// Bytes of every value, as random as the seed makes them: short lines and
// long ones, NULs, lone CRs and CR LF pairs, wherever they fall.
std::string random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string text(size, '\0');
    for (char& c : text) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return text;
}

// What a run leaves, the same whether it counted lines or took each one:
// the output, the count, every entry of the record, the polls, and where
// the next read begins.
void expect_the_same_run(polled_viewer& counting, polled_viewer& taking)
{
    EXPECT_EQ(counting.output.both, taking.output.both);
    EXPECT_EQ(counting.s.line_number, taking.s.line_number);
    EXPECT_EQ(counting.keys.polls, taking.keys.polls);
    EXPECT_EQ(counting.keys.taken, taking.keys.taken);
    EXPECT_EQ(counting.s.cur_file->eof(), taking.s.cur_file->eof());
    EXPECT_EQ(counting.s.cur_file->tell(), taking.s.cur_file->tell());
    const std::vector<std::int64_t> counted = record_of(counting.s), taken = record_of(taking.s);
    ASSERT_EQ(counted.size(), taken.size());
    const auto differ = std::mismatch(counted.begin(), counted.end(), taken.begin());
    EXPECT_EQ(differ.first, counted.end())
        << "entry " << differ.first - counted.begin() + 1 << " from the newest";
}

// Run once with each build of the byte scans.
struct run_to_end_each_variant : vesk::testing::each_scan_variant {};
VESK_EACH_SCAN_VARIANT(run_to_end_each_variant);

// The run counts most lines and finds their positions again at the end:
// on a file, and on a pipe's copy. Where the copy stops growing, the lines
// counted are found in it at once, and each line after is taken as it is
// read. Taking each line from the start (a pipe without a copy) leaves the
// same, wherever the copy stops.
TEST_P(run_to_end_each_variant, counting_leaves_what_taking_every_line_would)
{
    struct case_ {
        const char* what;
        std::string text;
        int lines_before;  // read before the e
        int polls_per_key, keys;
        std::int16_t count;
        std::size_t max_read = 1 << 20;
    };
    const case_ cases[] = {
        {"no compression", numbered_lines(3000), 0, 0, 0, 1},
        {"a few compressions, after a page", numbered_lines(20000), 22, 0, 0, 1},
        {"many compressions, from a full record", log_lines(60000), 7000, 0, 0, 1},
        {"long lines and CR LF, a key midway", mixed_lines(30000), 22, 3, 1, 1},
        {"a count of three, two keys", log_lines(60000), 0, 4, 2, 3},
        {"a key at once", log_lines(20000), 0, 0, 1, 1},
        {"random bytes, short reads", random_bytes(3 << 20, 7), 22, 0, 0, 1, 4093},
        {"one line longer than the buffer", std::string(700000, 'x') + "\r\n" + std::string(300, 'y'), 0, 0,
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the pipe's copy stops: never, at once, in the first read,
        // a third of the way, past the middle, in the last bytes.
        const std::size_t size = c.text.size();
        const std::size_t stops[] = {SIZE_MAX, 0, 5000, size / 3, size / 2 + 17, size - 200, size - 1};
        for (const bool pipe : {false, true}) {
            for (const std::size_t stop : stops) {
                if (!pipe && stop != SIZE_MAX) {
                    continue;
                }
                SCOPED_TRACE(pipe ? "pipe, its copy stopping at " + std::to_string(stop) : "file");
                polled_viewer counting(c.text, c.polls_per_key, c.keys);
                polled_viewer taking(c.text, c.polls_per_key, c.keys);
                for (polled_viewer* v : {&counting, &taking}) {
                    v->source->max_read = c.max_read;
                    v->source->spooled = pipe;
                }
                counting.source->copy_stops_at = stop;
                if (pipe) {
                    taking.source->copy_stops_at = 0;
                } else {
                    taking.source->forward_only_from = 0;
                }
                for (polled_viewer* v : {&counting, &taking}) {
                    v->s.file_length = v->s.cur_file->length_bytes();
                    for (int i = 0; i < c.lines_before; ++i) {
                        ASSERT_TRUE(read_line(v->s, true));
                    }
                    v->s.repeat_count = c.count;
                    EXPECT_FALSE(dispatch_command(v->s, 'e', false));
                }
                EXPECT_EQ(counting.keys.taken, c.keys);
                expect_the_same_run(counting, taking);
            }
        }
    }
}

// Should going back fail at the end, the lines are still each counted once
// and the newest is recorded.
TEST(run_to_end, going_back_refused_at_the_end_keeps_the_count_and_the_newest_line)
{
    const int count = 20000;
    polled_viewer v(count, 0, 0);
    v.source->forward_only_from = 1 << 20;
    EXPECT_FALSE(dispatch_command(v.s, 'e', false));
    EXPECT_EQ(v.s.line_number, count);
    EXPECT_EQ(v.s.pos_stack.newest(), std::int64_t{100} * (count - 1));
}

// A read back that fails (the file's, or a pipe's copy's, also where the
// copy stops growing and the lines counted are read back from it at once)
// leaves no false record: the count and the record are those of the lines
// read back before it, as reading each of them would leave them, and the
// input reads on from the line after the last. A run over many
// compressions reads back from where it began instead, on the record as it
// was.
TEST(run_to_end, a_read_back_that_fails_leaves_the_lines_read_back)
{
    struct case_ {
        const char* what;
        int lines, lines_before;
        bool pipe;
        std::size_t read_back;  // bytes read back before the failing read
        int lines_left;  // that the record ends with
        // Where a pipe's copy stops: the read back that fails is the copy's.
        std::size_t copy_stops_at = SIZE_MAX;
    };
    const case_ cases[] = {
        {"the first read back", 20000, 0, false, 0, 0},
        {"after a page, the first read back", 20000, 22, false, 0, 22},
        {"midway", 20000, 22, false, 5000, 72},
        {"midway in a line", 20000, 0, false, 5050, 50},
        {"a pipe's copy, midway", 20000, 0, true, 7000, 70},
        {"many compressions", 60000, 0, false, 5000, 60000},
        {"a pipe's copy that stops, midway", 20000, 0, true, 5000, 50, 20000 * 100 / 2},
        {"a pipe's copy that stops, many compressions", 200000, 0, true, 5000, 200000, 200000 * 100 / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = log_lines(c.lines);
        polled_viewer v(text, 0, 0);
        polled_viewer reading(text.substr(0, std::size_t{100} * static_cast<std::size_t>(c.lines_left)), 0,
                              0);
        v.source->spooled = c.pipe;
        v.source->copy_stops_at = c.copy_stops_at;
        for (int i = 0; i < c.lines_before; ++i) {
            ASSERT_TRUE(read_line(v.s, true));
        }
        if (c.copy_stops_at == SIZE_MAX) {
            v.source->fail_after = text.size() + c.read_back;
        } else {
            v.source->copy_fail_after = c.read_back;
        }
        EXPECT_FALSE(dispatch_command(v.s, 'e', false));
        while (read_line(reading.s, true)) {
        }
        EXPECT_EQ(v.s.line_number, c.lines_left);
        EXPECT_EQ(record_of(v.s), record_of(reading.s));
        if (c.lines_left < c.lines) {
            ASSERT_TRUE(read_line(v.s, true));
            EXPECT_EQ(v.s.line_buf,
                      text.substr(std::size_t{100} * static_cast<std::size_t>(c.lines_left), 100));
        }
    }
}

// A file cut after e has counted its lines, before it finds their
// positions again: the record and the count are those of the lines left,
// as reading each of them would leave them, wherever the cut falls.
TEST(run_to_end, a_file_cut_before_the_read_back_leaves_the_lines_it_has)
{
    const int count = 20000;
    const std::string text = log_lines(count);
    for (const std::size_t cut : {std::size_t{2250}, std::size_t{5000 * 100}, std::size_t{7000 * 100 + 37},
                                  std::size_t{19000 * 100}, std::size_t{(count - 1) * 100 + 50}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        polled_viewer counting(text, 0, 0);
        polled_viewer reading(text.substr(0, cut), 0, 0);
        for (polled_viewer* v : {&counting, &reading}) {
            for (int i = 0; i < 22; ++i) {
                ASSERT_TRUE(read_line(v->s, true));
            }
        }
        counting.source->on_end = [&] {
            counting.source->bytes.resize(cut);
            counting.source->on_end = nullptr;
        };
        EXPECT_FALSE(dispatch_command(counting.s, 'e', false));
        while (read_line(reading.s, true)) {
        }
        EXPECT_EQ(counting.s.line_number, reading.s.line_number);
        EXPECT_EQ(record_of(counting.s), record_of(reading.s));
        EXPECT_TRUE(counting.s.cur_file->eof());
    }
}

TEST(scroll_until_key, prints_lines_until_a_key_and_runs_once_whatever_the_count)
{
    struct case_ {
        const char* what;
        int polls_per_key;
        int keys;
        std::int64_t lines_shown;
    };
    const case_ cases[] = {
        // Each line is followed by a poll and, when it finds nothing, a
        // second one from flush_keys: the fifth poll is the third line's.
        {"a key after four empty polls", 4, 1, 3},
        // The fourth poll is the second line's flush: the key that came
        // after the look is a hit all the same, not thrown away.
        {"a key between the look and the flush", 3, 1, 2},
        {"no key: to the end", 0, 0, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        polled_viewer v(50, c.polls_per_key, c.keys);
        v.s.repeat_count = 3;
        EXPECT_FALSE(dispatch_command(v.s, 27, false));
        EXPECT_EQ(v.s.line_number, c.lines_shown);
        EXPECT_EQ(std::count(v.output.out.begin(), v.output.out.end(), '\n'), c.lines_shown);
        EXPECT_EQ(v.keys.taken, c.keys);
        EXPECT_EQ(v.keys.blocking_reads, 0);
        EXPECT_EQ(v.s.cur_file->eof(), c.keys == 0);
    }
}

}  // namespace
}  // namespace vesk

// Skipping, running to the end and scrolling.
#include "paging/running_ahead.h"

#include "console/console.h"
#include "console/progress.h"
#include "paging/line_reader.h"

namespace vesk {

void skip_line(viewer_state& s)
{
    rule_line(s.con, ' ', false);
    (void)read_line(s, true);
    show_position_percent(s, "\r");
}

namespace {

// The record of a run to the end that counts most lines without taking
// their positions. The lines the run does look at (those the progress
// figure or the keyboard is due at, the one that compresses the record, any
// that counting can't pass) come with their positions; the others are
// found again when the run stops, by reading back over the lines whose
// positions the record can still hold, however long the run.
class counted_run {
public:
    explicit counted_run(viewer_state& s) : s_(s), start_(s.cur_file->tell()), pushes_(s.pos_stack) {}

    // How many lines can be counted before the next compresses the record.
    std::size_t lines_before_full() const { return pushes_.before_full(); }

    // Lines passed over; the last of them began at last_position.
    void count(std::size_t lines, std::int64_t last_position)
    {
        if (lines > 0) {
            s_.line_number += static_cast<std::int64_t>(lines);
            pushes_.count(lines);
            newest_ = last_position;
        }
    }

    // A line read at position: counted, and announced first when it is the
    // one that compresses the record.
    void push(std::int64_t position)
    {
        ++s_.line_number;
        if (pushes_.before_full() == 0) {
            announce_compression(s_);
        }
        (void)pushes_.push(position);
        newest_ = position;
    }

    // Fills the record as if every line of the run had been pushed. at_end:
    // the run met the end of the input.
    void settle(bool at_end)
    {
        if (pushes_.pushes() == 0) {
            return;
        }
        const auto replay = pushes_.replay_point();
        std::uint64_t lines = replay.pushes;
        if (s_.cur_file->seek(replay.from_start ? start_ : replay.position)) {
            pushes_.prepare(s_.pos_stack);
            // The compressions met again were announced on the way.
            (void)s_.cur_file->skip_lines([&](std::int64_t position) {
                (void)s_.pos_stack.push(position);
                return --lines > 0;
            });
        }
        if (lines > 0) {
            // Going back was refused, or the read back came short (a read
            // error, a file cut since): the newest line at least is where it
            // was, and what follows it has been counted already.
            (void)s_.pos_stack.push(newest_);
            return;
        }
        if (at_end) {
            // Meets the end again, and reads on should the input have grown.
            skip_lines(s_, [](std::int64_t) { return true; });
        }
    }

private:
    viewer_state& s_;
    std::int64_t start_;  // where the run began
    position_stack::counted_pushes pushes_;
    std::int64_t newest_ = 0;
};

}  // namespace

void run_to_end(viewer_state& s)
{
    rule_line(s.con, ' ', false);
    keys_ending_waits heeded(s.con);
    // Ten million lines a gigabyte: the figure is written only when its text
    // changes and the keyboard asked only every so many bytes.
    read_progress progress(s.file_length);
    const auto goes_on = [&](std::int64_t position) { return progress.goes_on(s.con, position); };
    // Counting needs to read back at the end: a pipe's spool may fill up
    // before that, so its lines are each recorded as they are read.
    if (!s.cur_file || !s.cur_file->always_goes_back()) {
        if (skip_lines(s, goes_on) == platform::read_status::interrupted) {
            (void)flush_keys(s.con);  // the key that ended the wait ends only this run
        }
        return;
    }
    // Between the lines the figure or the keyboard is due at, lines are
    // only counted.
    s.line_buf = {};
    counted_run run(s);
    platform::read_status status = platform::read_status::line;
    // After a piece of a long line, the next is most likely a piece too.
    bool in_long_line = false;
    for (;;) {
        if (!in_long_line) {
            std::int64_t last_position = 0;
            const std::size_t lines =
                s.cur_file->count_lines(run.lines_before_full(), progress.quiet_before(), last_position);
            run.count(lines, last_position);
        }
        std::string_view line;
        std::int64_t position = 0;
        status = s.cur_file->read_line(line, position);
        if (status != platform::read_status::line) {
            break;
        }
        in_long_line = line.size() == platform::text_stream::max_line_chars && line.back() != '\n';
        run.push(position);
        if (!goes_on(position)) {
            break;
        }
    }
    if (status == platform::read_status::interrupted) {
        (void)flush_keys(s.con);
    }
    run.settle(status == platform::read_status::end_of_file);
}

void scroll_until_key(viewer_state& s)
{
    keys_ending_waits heeded(s.con);
    while (read_line(s, false)) {
        // A key that comes between the look and the flush is one hit too.
        if (key_hit(s.con) || flush_keys(s.con)) {
            return;
        }
    }
}

}  // namespace vesk

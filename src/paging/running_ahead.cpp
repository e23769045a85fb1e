// Skipping, running to the end and scrolling.
#include "paging/running_ahead.h"

#include "console/console.h"
#include "console/progress.h"
#include "paging/counted_run.h"
#include "paging/line_reader.h"

namespace vesk {

void skip_line(viewer_state& s)
{
    rule_line(s.con, ' ', false);
    (void)read_line(s, true);
    show_position_percent(s, "\r");
}

void run_to_end(viewer_state& s)
{
    rule_line(s.con, ' ', false);
    keys_ending_waits keys_end_waits(s.con);
    // Ten million lines a gigabyte: the figure is written only when its text
    // changes and the keyboard asked only every so many bytes.
    read_progress progress(s.file_length);
    const auto keep_reading = [&](std::int64_t position) { return progress.keep_reading(s.con, position); };
    // Counting needs to read back at the end: a pipe's spool may fill up
    // before that, so its lines are each recorded as they are read.
    if (!s.cur_file || !s.cur_file->always_goes_back()) {
        if (skip_lines(s, keep_reading) == text::read_status::interrupted) {
            (void)flush_keys(s.con);  // the key that ended the wait ends only this run
        }
        return;
    }
    // Between the lines the figure or the keyboard is due at, lines are
    // only counted.
    s.line_buf = {};
    counted_run run(s);
    for (;;) {
        std::int64_t last_position = 0;
        const std::size_t lines =
            s.cur_file->count_lines(run.lines_before_full(), progress.due_from(), last_position);
        run.count(lines, last_position);
        std::string_view line;
        if (!run.read_line(line)) {
            break;
        }
        if (!keep_reading(run.newest())) {
            break;
        }
    }
    if (run.status() == text::read_status::interrupted) {
        (void)flush_keys(s.con);
    }
    run.fill_record();
}

void scroll_until_key(viewer_state& s)
{
    keys_ending_waits keys_end_waits(s.con);
    while (read_line(s, false)) {
        // A key that comes between the look and the flush is one hit too.
        if (key_hit(s.con) || flush_keys(s.con)) {
            return;
        }
    }
}

}  // namespace vesk

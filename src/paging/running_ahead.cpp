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
    // Between the lines the figure or the keyboard is due at, lines are
    // only counted, as long as the input can read them again.
    s.line_buf = {};
    if (!s.cur_file) {
        return;
    }
    counted_run run(s);
    bool stopped = false;
    while (!stopped && run.keep_counting()) {
        std::int64_t last_position = 0;
        const std::size_t lines =
            s.cur_file->count_lines(run.lines_before_full(), progress.due_from(), last_position);
        run.count(lines, last_position);
        std::string_view line;
        stopped = !run.read_line(line) || !keep_reading(run.newest());
    }
    text::read_status status = run.status();
    if (!stopped) {
        // A pipe whose copy has stopped growing: from here on each line is
        // recorded as it is read.
        status = skip_lines(s, keep_reading);
    }
    if (status == text::read_status::interrupted) {
        (void)flush_keys(s.con);  // the key that ended the wait ends only this run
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

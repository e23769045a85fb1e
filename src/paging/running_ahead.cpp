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
    // Ten million lines a gigabyte: the figure is written only when its text
    // changes and the keyboard asked only every so many bytes.
    read_progress progress(s.file_length);
    const auto goes_on = [&](std::int64_t position) { return progress.goes_on(s.con, position); };
    // Counting needs to read back at the end: a pipe's spool may fill up
    // before that, so its lines are each recorded as they are read.
    if (!s.cur_file || !s.cur_file->always_goes_back()) {
        skip_lines(s, goes_on);
        return;
    }
    // Between the lines the figure or the keyboard is due at, lines are
    // only counted.
    s.line_buf = {};
    counted_run run(s);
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
        if (!run.read_line(line)) {
            break;
        }
        in_long_line = line.size() == platform::text_stream::max_line_chars && line.back() != '\n';
        if (!goes_on(run.newest())) {
            break;
        }
    }
    run.settle();
}

void scroll_until_key(viewer_state& s)
{
    while (read_line(s, false)) {
        if (key_hit(s.con)) {
            return;
        }
        flush_keys(s.con);
    }
}

bool skip_unseen(viewer_state& s, bool at_end)
{
    if (at_end) {
        return true;
    }
    skip_line(s);
    return false;
}

bool read_to_end(viewer_state& s, bool)
{
    run_to_end(s);
    return false;
}

bool scroll_lines(viewer_state& s, bool at_end)
{
    if (!at_end) {
        scroll_until_key(s);
    }
    flush_keys(s.con);
    s.repeat_count = 0;
    return at_end;
}

}  // namespace vesk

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

void run_to_end(viewer_state& s)
{
    rule_line(s.con, ' ', false);
    // Ten million lines a gigabyte: the figure is written only when its text
    // changes and the keyboard asked only every so many bytes.
    progress_meter meter(s.file_length);
    key_poller poller;
    skip_lines(s, [&](std::int64_t position) {
        if (poller.key_hit(s.con, position)) {
            return false;
        }
        meter.show(s.con, position);
        return true;
    });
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

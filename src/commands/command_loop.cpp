// The status prompt and the repeat loop.
#include "commands/command_loop.h"

#include <algorithm>

#include "commands/command_table.h"
#include "console/help_box.h"
#include "paging/line_reader.h"
#include "platform/process_end.h"

namespace vesk {

void end_if_asked(const console& con)
{
    if (const platform::end_request* asked = con.keys.end_requested()) {
        platform::end_as_requested(*asked);
    }
}

char read_command(viewer_state& s)
{
    console& con = s.con;
    end_if_asked(con);
    flush_keys(con);
    end_if_asked(con);
    show_position_percent(s, "");
    format_out(con, ", line %lld (? for commands): ", static_cast<long long>(s.line_number));

    int count = 0;
    char key = get_key(con);
    for (; key >= '0' && key <= '9'; key = get_key(con)) {
        count = std::min(count * 10 + (key - '0'), 32767);
    }
    s.repeat_count = static_cast<std::int16_t>(count == 0 ? 1 : count);

    rule_line(con, ' ', false);
    end_if_asked(con);
    if (key == ctrl_c_key) {
        platform::end_process(1);
    }
    return key;
}

bool dispatch_command(viewer_state& s, char key, bool at_end)
{
    const command_row* row = find_command(key);
    while (!row) {
        // Any other key: the box, then the key typed at the new prompt, with
        // its own count.
        show_help(s.con);
        row = find_command(read_command(s));
    }
    if (row->count != count_rule::repeats) {
        const std::int16_t count = row->count == count_rule::given ? s.repeat_count : 1;
        s.repeat_count = 0;
        const bool done = row->action(s, at_end, count);
        end_if_asked(s.con);
        return done;
    }
    // Once at least: a view's first page is shown with the count the last
    // file left at 0.
    bool done = false;
    do {
        done = row->action(s, at_end, 1) || done;
        end_if_asked(s.con);
        --s.repeat_count;
    } while (s.repeat_count > 0);
    return done;
}

}  // namespace vesk

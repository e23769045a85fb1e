// The status prompt and the repeat loop.
#include "console/command_loop.h"

#include <algorithm>

#include "console/command_table.h"
#include "console/help_box.h"
#include "paging/line_reader.h"
#include "platform/terminal.h"

namespace vesk {

char read_command(viewer_state& s)
{
    console& con = s.con;
    flush_keys(con);
    show_position_percent(s, "");
    format_out(con, ", line %lld (? for commands): ", static_cast<long long>(s.line_number));

    int count = 0;
    char key = get_key(con);
    for (; key >= '0' && key <= '9'; key = get_key(con)) {
        count = std::min(count * 10 + (key - '0'), 32767);
    }
    s.repeat_count = static_cast<std::int16_t>(count == 0 ? 1 : count);

    rule_line(con, ' ', false);
    if (key == 3) {
        platform::end_process(1);
    }
    return key;
}

bool dispatch_command(viewer_state& s, char key, bool at_end)
{
    bool done = false;
    for (;;) {
        if (const command_row* row = find_command(key)) {
            done = row->action(s, at_end) || done;
        } else {
            // The key typed at the new prompt runs as often as its own count
            // says: the decrement below takes this 1 off again.
            show_help(s.con);
            key = read_command(s);
            s.repeat_count = static_cast<std::int16_t>(s.repeat_count + 1);
        }
        s.repeat_count = static_cast<std::int16_t>(s.repeat_count - 1);
        if (s.repeat_count <= 0) {
            return done;
        }
    }
}

}  // namespace vesk

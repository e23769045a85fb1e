// The status prompt and the repeat loop.
#include "commands/command_loop.h"

#include <algorithm>

#include "commands/command_table.h"
#include "console/help_box.h"
#include "paging/line_reader.h"
#include "platform/process_end.h"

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
        return row->action(s, at_end, count);
    }
    // Once at least: a view's first page is shown with the count the last
    // file left at 0.
    bool done = false;
    do {
        done = row->action(s, at_end, 1) || done;
        --s.repeat_count;
    } while (s.repeat_count > 0);
    return done;
}

}  // namespace vesk

// The command table: what each key does, at the ordinary prompt and at the
// prompt after the end-of-file banner, and what it does with the count.
#include "console/command_table.h"

#include "dialogs/search.h"
#include "paging/line_reader.h"
#include "paging/moving_back.h"
#include "paging/running_ahead.h"
#include "platform/terminal.h"

namespace vesk {

namespace {

bool next_page(viewer_state& s, bool at_end)
{
    show_page(s);  // finds nothing more to read after the banner
    return at_end;
}

bool next_line(viewer_state& s, bool at_end)
{
    if (at_end) {
        return true;
    }
    (void)read_line(s, false);
    return false;
}

bool next_file(viewer_state&, bool)
{
    return true;
}

bool quit(viewer_state&, bool)
{
    platform::end_process(0);
}

// Ctrl-X: nothing, so a count typed before it is dropped.
bool nothing(viewer_state&, bool)
{
    return false;
}

constexpr command_row command_rows[] = {
    {' ', next_page},
    {'\n', next_line},
    {'b', back_pages},
    {'r', rewind_input},
    {'o', show_offsets},
    {'s', skip_unseen},
    {'e', read_to_end},
    {27, scroll_lines},
    {'n', next_file},
    {'q', quit},
    {24, nothing},
    {'/', search_command},
};

}  // namespace

const command_row* find_command(char key)
{
    for (const command_row& row : command_rows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace vesk

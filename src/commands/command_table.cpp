// The command table: what each key does, at the ordinary prompt and at the
// prompt after the end-of-file banner, and what it does with the count.
#include "commands/command_table.h"

#include "dialogs/run_program.h"
#include "dialogs/search.h"
#include "paging/line_reader.h"
#include "paging/moving_back.h"
#include "paging/running_ahead.h"
#include "platform/program_start.h"
#include "platform/process_end.h"

namespace vesk {

namespace {

// Each row's action as the table calls it. After the end-of-file banner
// space, Enter, n, s and ESC finish the file; space and e then find nothing
// more to read.
constexpr command_row command_rows[] = {
    {' ', count_rule::repeats,
     [](viewer_state& s, bool at_end, std::int16_t) {
         show_page(s);
         return at_end;
     }},
    {'\n', count_rule::repeats,
     [](viewer_state& s, bool at_end, std::int16_t) {
         if (!at_end) {
             (void)read_line(s, false);
         }
         return at_end;
     }},
    {'b', count_rule::given,
     [](viewer_state& s, bool, std::int16_t pages) {
         go_back(s, pages);
         return false;
     }},
    {'r', count_rule::repeats,
     [](viewer_state& s, bool, std::int16_t) {
         rewind_file(s);
         return false;
     }},
    {'o', count_rule::repeats,
     [](viewer_state& s, bool, std::int16_t) {
         report_offsets(s);
         return false;
     }},
    {'s', count_rule::repeats,
     [](viewer_state& s, bool at_end, std::int16_t) {
         if (!at_end) {
             skip_line(s);
         }
         return at_end;
     }},
    // Each repeat reads on from where the last one stopped; a key ends only
    // the current one.
    {'e', count_rule::repeats,
     [](viewer_state& s, bool, std::int16_t) {
         run_to_end(s);
         return false;
     }},
    {escape_key, count_rule::dropped,
     [](viewer_state& s, bool at_end, std::int16_t) {
         if (!at_end) {
             scroll_until_key(s);
         }
         flush_keys(s.con);
         return at_end;
     }},
    {'n', count_rule::repeats, [](viewer_state&, bool, std::int16_t) { return true; }},
    {'q', count_rule::dropped, [](viewer_state&, bool, std::int16_t) -> bool { platform::end_process(0); }},
    // Nothing, so a count typed before it is dropped.
    {ctrl_x_key, count_rule::repeats, [](viewer_state&, bool, std::int16_t) { return false; }},
    // Each repeat asks for an expression again.
    {'/', count_rule::repeats,
     [](viewer_state& s, bool, std::int16_t) {
         search_forward(s);
         return false;
     }},
    {'!', count_rule::dropped,
     [](viewer_state& s, bool at_end, std::int16_t) {
         // The terminal can't be taken back from the program: the pager ends.
         const text::result<bool> done = run_program(s, at_end, platform::start_program);
         if (!done) {
             platform::end_process(1);
         }
         return done.value();
     }},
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

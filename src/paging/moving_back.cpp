// Going back, rewinding and the offsets report.
#include "paging/moving_back.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"

namespace vesk {

bool go_back(viewer_state& s, int pages)
{
    // Pops past the oldest entry find nothing but still count as lines.
    const std::int32_t pops = back_step_lines * pages + (back_step_lines - 1);
    const std::int64_t recorded = static_cast<std::int64_t>(s.pos_stack.size());
    // The page begins with the entry under the pops, or at byte 0.
    const std::int64_t target =
        recorded > pops ? s.pos_stack.nth_newest(static_cast<std::size_t>(pops) + 1) : 0;
    if (!seek_back(s, target)) {
        return false;
    }
    for (std::int64_t i = std::min<std::int64_t>(pops, recorded); i > 0; --i) {
        (void)pop_position(s);
    }
    s.line_number -= pops;
    rule_line(s.con, platform::double_rule_glyph, true);
    (void)pop_position(s);
    s.line_number = std::max<std::int64_t>(s.line_number - 1, 0);
    show_page(s);
    return true;
}

void rewind_file(viewer_state& s)
{
    if (!seek_back(s, 0)) {
        return;
    }
    rule_line(s.con, platform::double_rule_glyph, true);
    s.pos_stack.clear();
    s.line_number = 0;
    show_page(s);
}

void report_offsets(viewer_state& s)
{
    const std::int64_t top = s.pos_stack.nth_newest(back_step_lines);
    const std::int64_t bottom = s.pos_stack.newest();
    format_out(s.con, "Top line = %lld, Bottom line = %lld\n", static_cast<long long>(top),
               static_cast<long long>(bottom));
}

}  // namespace vesk

// The search: its prompt, the read forward, and the page of the match.
#include "dialogs/search.h"

#include <cstring>
#include <optional>

#include "console/progress.h"
#include "dialogs/line_entry.h"
#include "paging/line_reader.h"
#include "platform/regex_matcher.h"

namespace vesk {


namespace {

// Reads silently until a line matches, a key is hit or the input ends.
// True when a key stopped it, or a read that a key or an error cut short.
bool read_to_match(viewer_state& s, platform::compiled_pattern* compiled,
                   const std::optional<platform::plain_text>& plain)
{
    read_progress progress(s.file_length);
    // After each line read: false when the search is over.
    const auto goes_on = [&](std::int64_t position) { return progress.goes_on(s.con, position); };
    for (;;) {
        // Lines that can't hold the text of a plain expression are passed
        // over whole; the others are read and matched.
        if (plain && !skip_lines_without(s, plain->text(), plain->caseless, goes_on)) {
            return true;
        }
        if (!read_line(s, true)) {
            return !s.cur_file->eof();
        }
        // Matching a line may cost far more than reading it.
        if (!progress.goes_on_after_costly(s.con, s.pos_stack.newest())) {
            return true;
        }
        // The expression sees the line as far as its first NUL.
        if (platform::match_pattern(s.cur_file->text_before_nul(s.line_buf), compiled, 0)) {
            return false;
        }
    }
}

}  // namespace

void search_forward(viewer_state& s)
{
    print_out(s.con, "/");
    entry_buffer pattern_buf = {};
    if (!read_entry(s.con, pattern_buf)) {
        std::memcpy(pattern_buf, s.last_pattern, sizeof pattern_buf);
    }
    std::memcpy(s.last_pattern, pattern_buf, sizeof pattern_buf);

    platform::compiled_pattern* compiled = platform::compile_pattern(pattern_buf, 0);
    if (!compiled) {
        format_out(s.con, "Illegal regular expression: %s\n", pattern_buf);
        return;
    }
    rule_line(s.con, ' ', false);
    format_out(s.con, "/%s\n", pattern_buf);
    // A key that ends a wait for the input ends the search there. After a
    // key a key ends the page's waits too, and the key that ended a wait is
    // left in place for the prompt to drop: an input gone quiet may have no
    // page to give.
    std::optional<keys_ending_waits> heeded(std::in_place, s.con);
    if (!read_to_match(s, compiled, platform::plain_text_of(pattern_buf))) {
        heeded.reset();
    }
    platform::free_pattern(compiled);

    // The line read last (the match, the line a key stopped at, or the last
    // line of the input) is read again as the page's first line. An input
    // that can't go back there, not even in the read buffer, goes on from
    // the line after it, which stays counted.
    if (seek_back(s, s.pos_stack.newest())) {
        (void)pop_position(s);
        if (s.line_number > 0) {
            --s.line_number;
        }
    }
    rule_line(s.con, platform::double_rule_glyph, true);
    show_page(s);
}

}  // namespace vesk

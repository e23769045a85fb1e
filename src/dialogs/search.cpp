// The search: its prompt, the read forward, and the page of the match.
#include "dialogs/search.h"

#include <cstring>

#include "console/progress.h"
#include "dialogs/line_entry.h"
#include "paging/counted_run.h"
#include "paging/line_reader.h"
#include "platform/regex_matcher.h"

namespace vesk {

static_assert(sizeof(viewer_state::last_pattern) == sizeof(entry_buffer));

namespace {

// Matches every line read; with a finder, the lines that can't hold its text
// are passed over whole, each counted and recorded.
void match_each_line(viewer_state& s, platform::compiled_pattern* compiled, platform::text_finder* finder)
{
    read_progress progress(s.file_length);
    // After each line read: false when the search is over.
    const auto goes_on = [&](std::int64_t position) { return progress.goes_on(s.con, position); };
    for (;;) {
        if (finder && !skip_lines_without(s, *finder, goes_on)) {
            return;
        }
        if (!read_line(s, true) || !goes_on(s.pos_stack.newest())) {
            return;
        }
        // The expression sees the line as far as its first NUL.
        if (platform::match_pattern(s.cur_file->text_before_nul(s.line_buf), compiled, 0)) {
            return;
        }
    }
}

// Matches only the lines that may hold the finder's text, and those the
// progress figure or the keyboard is due at; the others are only counted,
// and the record is filled in when the search is over.
void match_where_text_stands(viewer_state& s, platform::compiled_pattern* compiled,
                             platform::text_finder& finder)
{
    read_progress progress(s.file_length);
    s.line_buf = {};
    counted_run run(s);
    // Lines that hold the text but don't match are turned down where they
    // stand in the buffer, and counted with the others.
    const auto turn_down = [](void* context, std::string_view line) {
        return !platform::match_pattern(line, static_cast<platform::compiled_pattern*>(context), 0);
    };
    for (;;) {
        std::int64_t last_position = 0;
        const std::size_t lines = s.cur_file->count_lines_without(finder, turn_down, compiled, run.lines_before_full(),
                                                                  progress.quiet_before(), last_position);
        run.count(lines, last_position);
        std::string_view line;
        if (!run.read_line(line) || !progress.goes_on(s.con, run.newest())
            || platform::match_pattern(s.cur_file->text_before_nul(line), compiled, 0)) {
            break;
        }
    }
    run.settle();
}

}  // namespace

void read_to_match(viewer_state& s, platform::compiled_pattern* compiled, const platform::required_text* text)
{
    if (!text) {
        match_each_line(s, compiled, nullptr);
        return;
    }
    platform::text_finder finder(text->text(), text->caseless);
    // Counting needs to read back at the end, which a pipe's spool may not
    // allow by then.
    if (s.cur_file && s.cur_file->always_goes_back()) {
        match_where_text_stands(s, compiled, finder);
    } else {
        match_each_line(s, compiled, &finder);
    }
}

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
    const std::optional<platform::required_text> text = platform::required_text_of_pattern(pattern_buf, compiled);
    read_to_match(s, compiled, text ? &*text : nullptr);
    platform::free_pattern(compiled);

    // The line read last (the match, the line a key stopped at, or the last
    // line of the input) is read again as the page's first line.
    seek_file(s, pop_position(s));
    if (s.line_number > 0) {
        --s.line_number;
    }
    rule_line(s.con, 0xCD, true);
    show_page(s);
}

bool search_command(viewer_state& s, bool)
{
    search_forward(s);
    return false;
}

}  // namespace vesk

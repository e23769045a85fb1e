// The search: its prompt, the read forward, and the page of the match.
#include "dialogs/search.h"

#include <cstring>
#include <optional>

#include "console/progress.h"
#include "dialogs/line_entry.h"
#include "paging/counted_run.h"
#include "paging/line_reader.h"
#include "text/regex_matcher.h"

namespace vesk {

namespace {

// Matches a line (as far as its first NUL) with the keyboard asked by the
// clock while the match runs long: given up when a key was hit meanwhile.
text::match_verdict match_hearing_keys(console& con, read_progress& progress, std::string_view line,
                                       text::compiled_pattern* compiled)
{
    struct listener {
        console& con;
        read_progress& progress;
    } heard{con, progress};
    const text::match_watch watch{[](void* context) {
                                      auto& h = *static_cast<listener*>(context);
                                      return !h.progress.keep_reading_late(h.con);
                                  },
                                  &heard};
    return text::match_pattern_watched(line, compiled, watch);
}

// Matches every line read; with a finder, the lines that can't hold its text
// are passed over whole, each counted and recorded. True when a key stopped
// it, or a read that a key or an error cut short.
bool match_each_line(viewer_state& s, text::compiled_pattern* compiled, text::text_look* look)
{
    read_progress progress(s.file_length);
    // After each line read: false when the search is over.
    const auto keep_reading = [&](std::int64_t position) { return progress.keep_reading(s.con, position); };
    for (;;) {
        if (look && !skip_lines_without(s, *look, keep_reading)) {
            return true;
        }
        if (!read_line(s, true)) {
            return s.cur_file && !s.cur_file->eof();
        }
        if (!progress.keep_reading(s.con, s.pos_stack.newest())) {
            return true;
        }
        // Matching a line may cost far more than reading it: the keyboard is
        // asked by the clock after matches, and during a long one.
        const text::match_verdict verdict =
            match_hearing_keys(s.con, progress, s.cur_file->text_before_nul(s.line_buf), compiled);
        if (verdict.found != text::match_result::none) {
            return verdict.found == text::match_result::given_up;
        }
        if (!progress.keep_reading_after_match(s.con, verdict.costly)) {
            return true;
        }
    }
}

// Matches only the lines that may hold the finder's text, and those the
// progress figure or the keyboard is due at; the others are only counted,
// and the record is filled in when the search is over. Returns as
// match_each_line does.
bool match_where_text_stands(viewer_state& s, text::compiled_pattern* compiled, text::text_look& look)
{
    read_progress progress(s.file_length);
    s.line_buf = {};
    counted_run run(s);
    // Lines that hold the text but don't match are passed over where they
    // stand in the buffer, and counted with the others. After each match,
    // and during a long one, the keyboard is asked by the clock: a key hit
    // ends the count before the line, which is then read and stopped at.
    struct passing_over {
        text::compiled_pattern* compiled;
        console& con;
        read_progress& progress;
        bool key_hit = false;
    } passing{compiled, s.con, progress};
    const auto pass_over = [](void* context, std::string_view line) {
        auto& t = *static_cast<passing_over*>(context);
        const text::match_verdict verdict = match_hearing_keys(t.con, t.progress, line, t.compiled);
        t.key_hit = verdict.found == text::match_result::given_up
                    || (verdict.found == text::match_result::none
                        && !t.progress.keep_reading_after_match(t.con, verdict.costly));
        return verdict.found == text::match_result::none && !t.key_hit;
    };
    bool stopped = false;
    for (;;) {
        std::int64_t last_position = 0;
        const std::size_t lines = s.cur_file->count_lines_without(
            look, pass_over, &passing, run.lines_before_full(), progress.due_from(), last_position);
        run.count(lines, last_position);
        std::string_view line;
        if (!run.read_line(line)) {
            stopped = !s.cur_file->eof();
            break;
        }
        // A line read here may lack the text (a piece of a long line, the
        // line the figure or the keyboard is due at): it can't match.
        const bool may_hold = look.finder.find(line.data(), line.size()) < line.size();
        if (passing.key_hit || !progress.keep_reading(s.con, run.newest())) {
            stopped = true;
            break;
        }
        if (!may_hold) {
            continue;
        }
        const text::match_verdict verdict =
            match_hearing_keys(s.con, progress, s.cur_file->text_before_nul(line), compiled);
        if (verdict.found != text::match_result::none) {
            stopped = verdict.found == text::match_result::given_up;
            break;
        }
        if (!progress.keep_reading_after_match(s.con, verdict.costly)) {
            stopped = true;
            break;
        }
    }
    run.fill_record();
    return stopped;
}

}  // namespace

bool read_to_match(viewer_state& s, text::compiled_pattern* compiled, const text::required_text* text)
{
    if (!text) {
        return match_each_line(s, compiled, nullptr);
    }
    const text::text_finder finder(text->text(), text->caseless);
    text::text_look look(finder);
    // Counting needs to read back at the end, which a pipe's spool may not
    // allow by then.
    if (s.cur_file && s.cur_file->always_goes_back()) {
        return match_where_text_stands(s, compiled, look);
    }
    return match_each_line(s, compiled, &look);
}

void search_forward(viewer_state& s)
{
    print_out(s.con, "/");
    entry_buffer pattern_buf = {};
    if (!read_entry(s.con, pattern_buf)) {
        std::memcpy(pattern_buf, s.last_pattern, sizeof pattern_buf);
    }
    std::memcpy(s.last_pattern, pattern_buf, sizeof pattern_buf);

    text::compiled_pattern* compiled = text::compile_pattern(pattern_buf, 0);
    // What is matched is the text as typed; what is shown, the text as its
    // echo showed it.
    const std::string shown = platform::shown_entry(pattern_buf, s.con.cs);
    if (!compiled) {
        format_out(s.con, "Illegal regular expression: %s\n", shown.c_str());
        return;
    }
    rule_line(s.con, ' ', false);
    format_out(s.con, "/%s\n", shown.c_str());
    const std::optional<text::required_text> text = text::required_text_of_pattern(pattern_buf, compiled);
    // The line read last (the match, the line a key stopped at, or the last
    // line of the input) is read again as the page's first line. An input
    // that can't go back there, not even in the read buffer, goes on from
    // the line after it, which stays counted.
    const auto show_from_line_read_last = [&s, compiled] {
        text::free_pattern(compiled);
        if (seek_back(s, s.pos_stack.newest())) {
            (void)pop_position(s);
            if (s.line_number > 0) {
                --s.line_number;
            }
        }
        rule_line(s.con, platform::double_rule_glyph, true);
        show_page(s);
    };
    // A key that ends a wait for the input ends the search there. After a
    // key a key ends the page's waits too, and the key that ended a wait is
    // left in place for the prompt to drop: an input gone quiet may have no
    // page to give.
    {
        keys_ending_waits keys_end_waits(s.con);
        if (read_to_match(s, compiled, text ? &*text : nullptr)) {
            show_from_line_read_last();
            return;
        }
    }
    show_from_line_read_last();
}

}  // namespace vesk

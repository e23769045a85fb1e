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

// What matching a line decided: read on, stop at the line as it matches,
// or stop at it as a key was hit.
enum class line_verdict { read_on, matched, key_hit };

// Matches lines for the search, hearing the keyboard as it goes: matching a
// line may cost far more than reading it, so the keyboard is asked by the
// clock after matches, and during a long one. Each line the search matches
// is matched by match(), whether it was read or passed over in the buffer.
class line_matcher final : public text::line_check, public text::match_watch {
public:
    line_matcher(console& con, read_progress& progress, text::compiled_pattern* compiled)
        : con_(con), progress_(progress), compiled_(compiled)
    {}

    // Matches a line, as far as its first NUL, and decides whether the
    // search stops at it.
    line_verdict match(std::string_view line)
    {
        const text::match_verdict verdict = text::match_pattern_watched(line, compiled_, *this);
        if (verdict.found != text::match_result::none) {
            return verdict.found == text::match_result::match ? line_verdict::matched : line_verdict::key_hit;
        }
        return progress_.keep_reading_after_match(con_, verdict.costly) ? line_verdict::read_on
                                                                        : line_verdict::key_hit;
    }

    // Whether a key was hit while a line that holds the text was matched
    // where it stands in the buffer: the count ended before that line.
    bool key_hit_passing_over() const { return key_hit_passing_over_; }

private:
    // A line that holds the text but doesn't match is passed over, and
    // counted with the others; one that matches, or that a key was hit
    // at, is read and stopped at.
    bool pass_over(std::string_view line) override
    {
        const line_verdict verdict = match(line);
        key_hit_passing_over_ = verdict == line_verdict::key_hit;
        return verdict == line_verdict::read_on;
    }
    // A long match gives its line up once a key was hit.
    bool give_up() override { return !progress_.keep_reading_late(con_); }

    console& con_;
    read_progress& progress_;
    text::compiled_pattern* compiled_;
    bool key_hit_passing_over_ = false;
};

// Matches every line read; with a finder, the lines that can't hold its text
// are passed over whole, each counted and recorded. True when a key stopped
// it, or a read that a key or an error cut short.
bool match_each_line(viewer_state& s, text::compiled_pattern* compiled, text::text_look* look)
{
    read_progress progress(s.file_length);
    line_matcher matcher(s.con, progress, compiled);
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
        const line_verdict verdict = matcher.match(s.cur_file->text_before_nul(s.line_buf));
        if (verdict != line_verdict::read_on) {
            return verdict == line_verdict::key_hit;
        }
    }
}

// Matches only the lines that may hold the finder's text, and those the
// progress figure or the keyboard is due at; the others are only counted,
// and the record is filled in when the search is over. Lines that hold the
// text are matched where they stand in the buffer (see line_matcher).
// Returns as match_each_line does.
bool match_where_text_stands(viewer_state& s, text::compiled_pattern* compiled, text::text_look& look)
{
    read_progress progress(s.file_length);
    s.line_buf = {};
    counted_run run(s);
    line_matcher matcher(s.con, progress, compiled);
    bool stopped = false;
    for (;;) {
        std::int64_t last_position = 0;
        const std::size_t lines = s.cur_file->count_lines_without(look, &matcher, run.lines_before_full(),
                                                                  progress.due_from(), last_position);
        run.count(lines, last_position);
        std::string_view line;
        if (!run.read_line(line)) {
            stopped = !s.cur_file->eof();
            break;
        }
        // A line read here may lack the text (a piece of a long line, the
        // line the figure or the keyboard is due at): it can't match.
        const bool may_hold = look.finder.find(line.data(), line.size()) < line.size();
        if (matcher.key_hit_passing_over() || !progress.keep_reading(s.con, run.newest())) {
            stopped = true;
            break;
        }
        if (!may_hold) {
            continue;
        }
        const line_verdict verdict = matcher.match(s.cur_file->text_before_nul(line));
        if (verdict != line_verdict::read_on) {
            stopped = verdict == line_verdict::key_hit;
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
    if (s.cur_file && s.cur_file->always_rereadable()) {
        return match_where_text_stands(s, compiled, look);
    }
    return match_each_line(s, compiled, &look);
}

void search_forward(viewer_state& s)
{
    print_out(s.con, "/");
    entry_buffer pattern_buf = {};
    if (!read_entry(s.con, pattern_buf)) {
        if (s.con.keys.end_requested()) {
            return;
        }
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
    // A key that ends a wait for the input ends the search there. After a
    // key a key ends the page's waits too, and the key that ended a wait is
    // left in place for the prompt to drop: an input gone quiet may have no
    // page to give.
    keys_ending_waits keys_end_waits(s.con);
    const bool key_stopped = read_to_match(s, compiled, text ? &*text : nullptr);
    if (!key_stopped) {
        keys_end_waits.end();
    }
    text::free_pattern(compiled);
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

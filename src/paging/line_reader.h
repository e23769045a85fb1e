// Reading lines and pages, recording where each line began.
#pragma once

#include <cstdint>

#include "paging/viewer_state.h"

namespace vesk {

constexpr int page_lines = 22;

// Records position as the newest line start, compressing the record (with
// its message) when it is full.
void push_position(viewer_state& s, std::int64_t position);
// The message of a compression of the record.
void announce_compression(viewer_state& s);
// The newest line start, taken off the record; 0 when it is empty.
std::int64_t pop_position(viewer_state& s);

// Reads the next line of cur_file into line_buf, counts and records it, and
// prints it unless silent. False at the end of the input or on a read error,
// with nothing counted or recorded.
bool read_line(viewer_state& s, bool silent);
// What a line passed over does: it is counted and recorded as read_line
// would, then after_each(position) says whether to go on.
template <class after_each_fn>
auto counting_lines(viewer_state& s, after_each_fn& after_each)
{
    return [&s, &after_each](std::int64_t position) {
        ++s.line_number;
        push_position(s, position);
        return after_each(position);
    };
}

// Reads lines silently as read_line does, counting and recording each, and
// calls after_each(position) after each; stops at the end of the input or
// after the line for which after_each returns false. line_buf is left empty:
// the lines are passed over, not handed out. Returns what the last read
// returned (end_of_file without an input).
template <class after_each_fn>
text::read_status skip_lines(viewer_state& s, after_each_fn&& after_each)
{
    s.line_buf = {};
    return s.cur_file ? s.cur_file->skip_lines(counting_lines(s, after_each))
                      : text::read_status::end_of_file;
}

// Passes over lines as skip_lines does while they certainly don't hold the
// finder's text (see text_stream::skip_lines_without), stopping before the
// first that may. False when it stopped after the line for which after_each
// returned false.
template <class after_each_fn>
[[nodiscard]] bool skip_lines_without(viewer_state& s, text::text_look& look, after_each_fn&& after_each)
{
    s.line_buf = {};
    return !s.cur_file || s.cur_file->skip_lines_without(look, counting_lines(s, after_each));
}

// Reads and prints up to a page of lines, stopping at the end, or where a
// key ends a wait for the input (see keys_ending_waits); that key is left
// waiting.
void show_page(viewer_state& s);

// Moves cur_file to position; a refused seek leaves it where it was and
// gives false.
bool seek_file(viewer_state& s, std::int64_t position);
// seek_file for a move back to a line read before. When it is refused
// (input that can't seek, beyond what its copy holds) the bell sounds, and
// the first time in the view a line on standard error says why; the caller
// then changes neither the record nor line_number.
[[nodiscard]] bool seek_back(viewer_state& s, std::int64_t position);

// The percentage for the newest recorded line, then suffix.
void show_position_percent(viewer_state& s, std::string_view suffix);

}  // namespace vesk

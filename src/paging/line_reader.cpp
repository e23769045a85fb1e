// The line reader and the page reader.
#include "paging/line_reader.h"

#include "platform/input_file.h"

namespace vesk {

void push_position(viewer_state& s, std::int64_t position)
{
    if (s.pos_stack.push(position)) {
        announce_compression(s);
    }
}

void announce_compression(viewer_state& s)
{
    print_err(s.con, "\aStack Full:  Compressing\n");
}

std::int64_t pop_position(viewer_state& s)
{
    return s.pos_stack.pop();
}

bool read_line(viewer_state& s, bool silent)
{
    if (!s.cur_file) {
        return false;
    }
    // Straight into line_buf: copying a view the callee has just stored
    // stalls on the store, and this runs for every line of a long run.
    std::int64_t position = 0;
    if (s.cur_file->read_line(s.line_buf, position) != text::read_status::line) {
        return false;
    }
    ++s.line_number;
    push_position(s, position);
    const std::string_view line = s.line_buf;
    if (!silent) {
        // A NUL ends the text printed, newline and all.
        print_out(s.con, s.cur_file->text_before_nul(line));
    }
    return true;
}

void show_page(viewer_state& s)
{
    // An input gone quiet may never fill the page: a key ends the wait, and
    // stays waiting for the prompt to drop.
    keys_ending_waits keys_end_waits(s.con);
    for (int i = 0; i < page_lines && read_line(s, false); ++i) {
    }
}

bool seek_file(viewer_state& s, std::int64_t position)
{
    return s.cur_file && s.cur_file->seek(position);
}

bool seek_back(viewer_state& s, std::int64_t position)
{
    if (seek_file(s, position)) {
        return true;
    }
    if (!s.cur_file) {
        return false;
    }
    print_err(s.con, "\a");
    if (!s.told_cant_go_back) {
        s.told_cant_go_back = true;
        format_err(s.con, "vesk: can't go back that far in %s\n",
                   platform::input_name(s.cur_name, s.con.cs).c_str());
    }
    return false;
}

void show_position_percent(viewer_state& s, std::string_view suffix)
{
    show_percent(s.con, s.pos_stack.newest(), s.file_length, suffix);
}

}  // namespace vesk

// The viewing loop for one file, with its end-of-file banner.
#include "driver/view_file.h"

#include <cerrno>

#include "commands/command_loop.h"
#include "console/progress.h"
#include "paging/line_reader.h"
#include "platform/input_file.h"

namespace vesk {

void show_end_banner(console& con)
{
    std::string banner = "\n";
    for (int i = 0; i < 3; ++i) {
        banner += platform::box_glyph(platform::right_arrow_glyph, con.cs);
    }
    banner += " LAST LINE IN FILE ";
    for (int i = 0; i < 3; ++i) {
        banner += platform::box_glyph(platform::left_arrow_glyph, con.cs);
    }
    banner += '\n';
    print_err(con, banner);
}

namespace {

// Moves cur_file to the starting offset. Input that can't seek gets there
// by reading, which may take long, or for ever: it is read a line at a time
// with the keyboard asked as a run to the end asks it, and a key stops it
// (Ctrl-C ends the process) with the view beginning at the next line. A key
// that ends a wait for the input is left waiting, so that it ends the first
// page's wait too. No line read before the start counts.
void skip_to_start(viewer_state& s)
{
    const std::int64_t start = s.start_offset;
    // No line read can end past this one's end: its seek then moves within
    // what has been read.
    constexpr auto longest_line = static_cast<std::int64_t>(text::text_stream::max_line_chars + 1);
    if (start <= longest_line || s.cur_file->always_rereadable()) {
        (void)seek_file(s, start);
        return;
    }
    keys_ending_waits keys_end_waits(s.con);
    key_poller poller(true);
    bool stopped = false;
    const std::int64_t stop_before = start - longest_line;
    const text::read_status status = s.cur_file->skip_lines([&](std::int64_t position) {
        stopped = poller.key_hit(s.con, position);
        return !stopped && s.cur_file->tell() < stop_before;
    });
    if (!stopped && status != text::read_status::interrupted) {
        (void)seek_file(s, start);
    }
}

}  // namespace

void view_file(viewer_state& s, const char* name)
{
    s.cur_name = name;
    auto opened =
        name ? platform::open_named(name, s.input_seams()) : platform::open_standard_input(s.input_seams());
    s.cur_file = std::move(opened.value());
    if (!opened) {
        // No descriptor left is told as the reason; the next file is tried
        // all the same.
        const bool no_descriptor = opened.error() == EMFILE || opened.error() == ENFILE;
        const char* reason = no_descriptor ? ": too many open files" : "";
        format_err(s.con, "vesk: can't open %s%s\n", platform::input_name(name, s.con.cs).c_str(), reason);
        return;
    }
    s.file_length = s.cur_file->length_bytes();
    skip_to_start(s);
    end_if_asked(s.con);  // Ctrl-C while the start was read to
    s.pos_stack.clear();
    s.line_number = 0;
    s.told_cant_go_back = s.cur_file->told_why_not_rereadable();

    (void)dispatch_command(s, ' ', false);
    for (;;) {
        if (dispatch_command(s, read_command(s), false)) {
            break;
        }
        if (!s.cur_file->eof()) {
            continue;
        }
        show_end_banner(s.con);
        if (dispatch_command(s, read_command(s), true)) {
            break;
        }
    }
    s.cur_file.reset();
}

}  // namespace vesk

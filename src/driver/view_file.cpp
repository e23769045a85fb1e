// The viewing loop for one file, with its end-of-file banner.
#include "driver/view_file.h"

#include "commands/command_loop.h"
#include "paging/line_reader.h"
#include "platform/input_file.h"
#include "platform/terminal.h"

namespace vesk {

void show_end_banner(console& con)
{
    std::string banner = "\n";
    for (int i = 0; i < 3; ++i) {
        banner += platform::box_glyph(0x10, con.cs);
    }
    banner += " LAST LINE IN FILE ";
    for (int i = 0; i < 3; ++i) {
        banner += platform::box_glyph(0x11, con.cs);
    }
    banner += '\n';
    print_err(con, banner);
}

void view_file(viewer_state& s, const char* name)
{
    s.cur_name = name;
    platform::open_failure why = platform::open_failure::cannot_open;
    s.cur_file = name ? platform::open_named(name, &why) : platform::open_standard_input();
    if (!s.cur_file) {
        // Out of file descriptors, no file after this one could be opened
        // either.
        if (why == platform::open_failure::no_descriptor_left) {
            format_err(s.con, "vesk: can't open %s: too many open files\n", name);
            platform::end_process(1);
        }
        format_err(s.con, "vesk: can't open %s\n", name ? name : "(standard input)");
        return;
    }
    s.file_length = s.cur_file->length_bytes();
    (void)seek_file(s, s.start_offset);
    s.pos_stack.clear();
    s.line_number = 0;
    s.told_cant_go_back = false;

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

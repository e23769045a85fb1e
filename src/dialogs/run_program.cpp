// The dialog that runs a program, and the command around it.
#include "dialogs/run_program.h"

#include <cstring>

#include "dialogs/line_entry.h"
#include "paging/line_reader.h"
#include "paging/moving_back.h"
#include "platform/input_file.h"
#include "platform/terminal.h"

namespace vesk {

text::status shell_escape(viewer_state& s, program_starter start)
{
    console& con = s.con;
    print_out(con, "!");
    const char* args = nullptr;
    if (const auto split = read_entry(con, s.command_buf)) {
        args = *split;
        // The split point's byte is the separator, unless it is the NUL of an
        // entry without one.
        if (*args != '\0') {
            s.command_buf[args - s.command_buf] = '\0';
            ++args;
        }
    } else if (con.keys.end_requested()) {
        return {};  // Ctrl-C in the entry: no program is run
    } else {
        args = s.last_args ? s.last_args : no_split_text;
        std::memcpy(s.command_buf, s.last_command, sizeof s.command_buf);
        format_out(con, "\n!%s %s\n", platform::shown_entry(s.command_buf, con.cs).c_str(),
                   platform::shown_entry(args, con.cs).c_str());
    }

    // What is run is the text as typed; what is shown, the text as its echo
    // showed it.
    const char* name = s.command_buf;
    const std::string shown_program = platform::shown_entry(name, con.cs);
    if (std::strchr(name, '.')) {
        format_err(con, "\a<%s> is not a command\n", shown_program.c_str());
    } else {
        // The text viewed may be the standard input: the program then reads
        // the terminal.
        const int stdin_fd = s.cur_name || !s.term ? 0 : s.term->fd();
        const text::result<bool> started = start({&con.out, s.term}, name, args, stdin_fd);
        if (!started) {
            // No key can be read now: the terminal echoes and waits for lines.
            format_err(
                con,
                "\nvesk: can't set the terminal's mode again (%s): %s: it is left as the program left it\n",
                started.doing(), std::strerror(started.error()));
            return started.why();
        }
        if (!started.value()) {
            format_err(con, "Can't execute <%s %s>\n", shown_program.c_str(),
                       platform::shown_entry(args, con.cs).c_str());
        }
    }

    print_out(con, "Hit any key to continue ....");
    (void)get_key(con);
    rule_line(con, ' ', false);
    print_out(con, "\n");

    s.last_args = args;
    std::memcpy(s.last_command, s.command_buf, sizeof s.last_command);
    return {};
}

text::result<bool> run_program(viewer_state& s, bool, program_starter start)
{
    if (s.programs_turned_off) {
        print_err(s.con, "\avesk: ! is turned off (VESKSECURE)\n");
        return false;
    }
    // A named input that can't seek stays open: no program can change what
    // has come through it, and a FIFO opened again would wait for a new
    // writer, with what was read lost.
    const bool stays_open = s.cur_name && s.cur_file && !s.cur_file->always_rereadable();
    if (!stays_open) {
        s.cur_file.reset();
    }
    if (const text::status ran = shell_escape(s, start); !ran) {
        return ran.why();
    }
    if (s.con.keys.end_requested()) {
        return false;  // the command loop ends the pager
    }
    const bool had_position = s.pos_stack.size() > 0;
    const std::int64_t position = pop_position(s);  // not counted off line_number

    if (!stays_open) {
        // The standard input can't be opened again: its copy went with it.
        if (s.cur_name) {
            auto opened = platform::open_named(s.cur_name, s.input_seams());
            s.cur_file = std::move(opened.value());
        }
        if (!s.cur_file) {
            format_err(s.con, "vesk: can't open %s\n", platform::input_name(s.cur_name, s.con.cs).c_str());
            return true;
        }
        (void)seek_file(s, position);
    }
    if (!go_back(s, 0) && had_position) {
        push_position(s, position);  // nothing moved: the record as it was
    }
    return false;
}

}  // namespace vesk

// The pager's entry: the command line, then each file in turn.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commands/command_loop.h"
#include "driver/arguments.h"
#include "driver/view_file.h"
#include "paging/viewer_state.h"
#include "platform/process_end.h"
#include "platform/startup.h"
#include "platform/terminal.h"

int main(int argc, char** argv)
{
    using namespace vesk;
    (void)platform::startup_hook();
    (void)platform::argument_hook(argc, argv);

    platform::fd_output& streams = platform::standard_streams();
    const platform::charset cs = platform::detect_charset();
    // Until the terminal is open there are no keys to read.
    struct no_keys final : platform::keyboard {
        std::uint16_t read_key() override { return 0; }
        std::uint16_t key_waiting() override { return 0; }
    } none;
    console early{streams, none, cs};

    const command_line line = read_command_line(early, argc, argv);

    const text::result<platform::terminal*> opened = platform::terminal::open();
    if (!opened) {
        format_err(early, "vesk: can't use the terminal for keys: %s\n", std::strerror(opened.error()));
        platform::end_process(1);
    }
    platform::terminal* keys = opened.value();
    // A write that waits for room (a pipe no one reads) still hears q and
    // Ctrl-C.
    streams.set_room_waiter(keys);
    console con{streams, *keys, cs, &platform::coarse_clock()};
    viewer_state s(con);
    s.term = keys;
    s.start_offset = line.start_offset;
    // A pager run with others' rights (sudo, a tool that pages its help)
    // must not hand the user a shell with them.
    const char* secure = std::getenv("VESKSECURE");
    s.programs_turned_off = secure != nullptr && std::strcmp(secure, "1") == 0;

    if (line.first_file == argc) {
        view_file(s, nullptr);
    }
    for (int i = line.first_file; i < argc; ++i) {
        end_if_asked(con);
        view_file(s, argv[i]);
    }
    end_if_asked(con);
    platform::end_process(0);
}

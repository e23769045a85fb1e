// The command line: the starting offset, the usage text, the file names.
#include "driver/arguments.h"

#include <unistd.h>

#include "console/help_box.h"
#include "platform/process_end.h"

namespace vesk {

std::int64_t parse_start_offset(const char* text)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    std::uint64_t value = 0;  // unsigned, so that it wraps
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
    }
    return static_cast<std::int64_t>(negative ? 0 - value : value);
}

command_line read_command_line(console& con, int argc, char** argv)
{
    if (argc > 1 && argv[1][0] == '-') {
        show_usage(con);
    }
    command_line line;
    if (argc > 1 && argv[1][0] == '+') {
        line.start_offset = parse_start_offset(argv[1] + 1);
        format_out(con, "Starting at character %lld\n", static_cast<long long>(line.start_offset));
        line.first_file = 2;
    }
    if (line.first_file == argc && isatty(0)) {
        show_usage(con);
    }
    return line;
}

void show_usage(console& con)
{
    print_err(con, "vesk " VESK_VERSION ": a pager that reads forward and can go back\n");
    print_err(con, "\nUseage: vesk [+<num>] [file...] \n\n");
    print_err(con, "Print all files in list on the screen, pausing every 23 lines\n");
    print_err(con, "If + is specified, vesk will start printing at character <num>\n");
    print_err(con, "One of the following commands is executed after each page:\n");
    show_help(con);
    platform::end_process(1);
}

}  // namespace vesk

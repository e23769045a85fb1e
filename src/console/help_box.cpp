// The command box.
#include "console/help_box.h"

#include <string_view>

namespace vesk {

namespace {

// Columns between the two side borders. A row in help_rows may have at most this many bytes, since
// the padding is an unsigned subtraction that would wrap for a longer one.
constexpr std::size_t inner_width = 56;

// Each string becomes one line of the box, so 17 rows and two edges make the 19 lines the header
// promises. The list is separate from the command table: a new command needs its row here too.
constexpr std::string_view help_rows[] = {
    " b ............... go (B)ack a page",
    " e ............... go to end of file",
    " n ............... go to (N)ext file",
    " o ............... print (O)ffset from start of file",
    " q ............... (Q)uit (return to DOS)",
    " s ............... (S)kip one line (w/o printing)",
    " r ............... (R)ewind file (go back to beginning)",
    " ! ............... execute a program (type blank line",
    "                   at prompt to execute last)",
    " / ............... search for regular expression",
    "                   (type blank line at prompt for last)",
    " ESC ............. Scroll until any key is hit",
    " CR .............. next line",
    " SP .............. next screen",
    " anything else ... print this list",
    "",
    " All commands may be preceeded by a count.",
};

void append_edge(std::string& box, unsigned char left, unsigned char right, platform::charset cs)
{
    box += platform::box_glyph(left, cs);
    // A glyph may take several bytes, so it is appended once per column and not counted in bytes.
    for (std::size_t i = 0; i < inner_width; ++i) {
        box += platform::box_glyph(0xC4, cs);
    }
    box += platform::box_glyph(right, cs);
    box += '\n';
}

}  // namespace

std::string help_box_text(platform::charset cs)
{
    std::string box;
    append_edge(box, 0xD6, 0xB7, cs);
    for (std::string_view row : help_rows) {
        box += platform::box_glyph(0xBA, cs);
        box += row;
        // Padding counts bytes, which equal columns only while the rows stay ASCII. The empty row
        // gets all 56 spaces.
        box.append(inner_width - row.size(), ' ');
        box += platform::box_glyph(0xBA, cs);
        box += '\n';
    }
    append_edge(box, 0xD3, 0xBD, cs);
    return box;
}

void show_help(console& con)
{
    print_err(con, help_box_text(con.cs));
}

}  // namespace vesk

// What the pager is expected to write, built from its own texts, and input
// text whose byte positions are easy to reckon.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vesk::e2e {

// Lines of exactly 10 bytes, "line 0007\n": line k starts at byte 10 * k.
inline std::string numbered_lines(int first, int count, std::string_view tag = "line")
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%.4s %04d\n", tag.data(), i);
        text += line;
    }
    return text;
}

// How many times what stands in text.
inline std::size_t count_of(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// What erases the status line: a carriage return, 79 blanks, a carriage return.
inline const std::string blank_line = "\r" + std::string(79, ' ') + "\r";

// The status prompt, the percentage already formatted (" 0.0", "21.0").
inline std::string prompt(std::string_view percent, long line)
{
    return std::string(percent) + "%, line " + std::to_string(line) + " (? for commands): ";
}

inline std::string end_banner(bool utf8)
{
    return utf8 ? "\n\u25BA\u25BA\u25BA LAST LINE IN FILE \u25C4\u25C4\u25C4\n"
                : "\n>>> LAST LINE IN FILE <<<\n";
}

inline std::string help_box(bool utf8)
{
    const std::string_view rows[] = {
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
    std::string line;
    for (int i = 0; i < 56; ++i) {
        line += utf8 ? "\u2500" : "-";
    }
    const char* side = utf8 ? "\u2551" : "|";
    std::string box = (utf8 ? "\u2553" : "+") + line + (utf8 ? "\u2556" : "+") + "\n";
    for (std::string_view row : rows) {
        box += side + std::string(row) + std::string(56 - row.size(), ' ') + side + "\n";
    }
    return box + (utf8 ? "\u2559" : "+") + line + (utf8 ? "\u255C" : "+") + "\n";
}

}  // namespace vesk::e2e

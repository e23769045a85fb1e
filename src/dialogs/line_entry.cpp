// The line entry of the dialogs.
#include "dialogs/line_entry.h"

namespace vesk {

namespace {

// Line feed and carriage return belong here too, but both end the entry.
bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::optional<const char*> read_entry(console& con, entry_buffer& buf)
{
    flush_keys(con);
    std::size_t cursor = 0;
    const char* split = no_split_text;
    for (char c = get_key(con); c != '\n'; c = get_key(con)) {
        if (c == '\b') {
            // The echoed backspace has already moved the screen's cursor
            // back: over the last character, or onto the prompt.
            if (cursor > 0) {
                --cursor;
                print_err(con, " \b");
            } else {
                print_err(con, " \a");
            }
            continue;
        }
        if (cursor == entry_chars - 1) {
            print_err(con, "\b \b\a");
            continue;
        }
        if (split == no_split_text && is_white_space(c)) {
            split = buf + cursor;
        }
        buf[cursor++] = c;
    }
    buf[cursor] = '\0';
    if (cursor == 0) {
        return std::nullopt;
    }
    return split;
}

}  // namespace vesk

// The line entry of the dialogs.
#include "dialogs/line_entry.h"

#include <cstring>

#include "platform/process_end.h"

namespace vesk {

namespace {

// Line feed and carriage return belong here too, but both end the entry.
bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Where the character before the cursor begins: the bytes of a UTF-8
// character are taken back together. Only whole characters are stored, so a
// byte from 80h to BFh is always one of a character's later bytes.
std::size_t character_start(const entry_buffer& buf, std::size_t cursor)
{
    do {
        --cursor;
    } while (cursor > 0 && (static_cast<unsigned char>(buf[cursor]) & 0xC0) == 0x80);
    return cursor;
}

// The first white space of the text as it stands, or no_split_text.
const char* split_point(const entry_buffer& buf, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (is_white_space(buf[i])) {
            return buf + i;
        }
    }
    return no_split_text;
}

}  // namespace

std::optional<const char*> read_entry(console& con, entry_buffer& buf)
{
    flush_keys(con);
    std::size_t cursor = 0;
    for (;;) {
        const platform::key_text key = take_entry_key(con);
        const std::string_view typed = key.view();
        if (typed == "\r" || typed == "\n") {
            echo_entry_key(con, key);
            break;
        }
        if (typed.size() == 1 && typed[0] == ctrl_c_key) {
            echo_entry_key(con, key);
            rule_line(con, ' ', false);
            platform::end_process(1);
        }
        if (typed == "\b") {
            // The echoed backspace moves the screen's cursor back: over the
            // last character, or onto the prompt.
            echo_entry_key(con, key);
            if (cursor > 0) {
                cursor = character_start(buf, cursor);
                print_err(con, " \b");
            } else {
                print_err(con, " \a");
            }
            continue;
        }
        // A character that doesn't fit whole is refused with nothing on the
        // screen changed.
        if (typed.size() > entry_chars - 1 - cursor) {
            print_err(con, "\a");
            continue;
        }
        echo_entry_key(con, key);
        std::memcpy(buf + cursor, typed.data(), typed.size());
        cursor += typed.size();
    }
    buf[cursor] = '\0';
    if (cursor == 0) {
        return std::nullopt;
    }
    return split_point(buf, cursor);
}

}  // namespace vesk

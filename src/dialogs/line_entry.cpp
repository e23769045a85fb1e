// The line entry of the dialogs.
#include "dialogs/line_entry.h"

#include <algorithm>
#include <cstring>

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

// The prompt's character stands at the start of its row, where the erased
// status line leaves the cursor; the entry's echo follows it.
constexpr int first_column = 1;

// After the echo of a backspace, which has moved the screen's cursor back a
// column: takes back the last character, with the characters of no width
// typed after it, and blanks the columns that their echo took. With nothing
// to take back, blanks the prompt character instead and sounds the bell.
void erase_last(console& con, const entry_buffer& buf, const int* column_at, std::size_t& cursor, int& column)
{
    if (cursor == 0) {
        print_err(con, " \a");
        return;
    }
    std::size_t start = character_start(buf, cursor);
    while (start > 0 && column_at[start] == column) {
        start = character_start(buf, start);
    }
    // A tab takes 8 columns at most, a character 2.
    constexpr int widest = 8;
    const int width = std::clamp(column - column_at[start], 1, widest);
    char erase[3 * widest];
    std::size_t n = 0;
    for (int i = 1; i < width; ++i) {
        erase[n++] = '\b';
    }
    for (int i = 0; i < width; ++i) {
        erase[n++] = ' ';
    }
    for (int i = 0; i < width; ++i) {
        erase[n++] = '\b';
    }
    print_err(con, {erase, n});
    cursor = start;
    column = column_at[start];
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
    // Where the echo of each character stored begins on the screen, by the
    // index of its first byte; and where the cursor stands.
    int column_at[entry_chars];
    int column = first_column;
    std::size_t cursor = 0;
    for (;;) {
        const text::key_text key = take_entry_key(con);
        const std::string_view typed = key.view();
        if (typed == "\r" || typed == "\n") {
            echo_entry_key(con, key);
            break;
        }
        if (typed.size() == 1 && typed[0] == ctrl_c_key) {
            echo_entry_key(con, key);
            rule_line(con, ' ', false);
            con.keys.request_end({.status = 1});
            return std::nullopt;
        }
        if (typed == "\b") {
            echo_entry_key(con, key);
            erase_last(con, buf, column_at, cursor, column);
            continue;
        }
        // Refused, with nothing on the screen changed: a character that
        // doesn't fit whole, one the terminal can't show, and one of no width
        // with no character before it to go with.
        const int width = platform::echo_columns(typed, con.cs, column);
        if (typed.size() > entry_chars - 1 - cursor || width < 0 || (width == 0 && cursor == 0)) {
            print_err(con, "\a");
            continue;
        }
        echo_entry_key(con, key);
        column_at[cursor] = column;
        std::memcpy(buf + cursor, typed.data(), typed.size());
        cursor += typed.size();
        column += width;
    }
    buf[cursor] = '\0';
    if (cursor == 0) {
        return std::nullopt;
    }
    return split_point(buf, cursor);
}

}  // namespace vesk

// Keys, echo, rule lines and the percentage.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

namespace vesk {

// The flag handed to write_formatted picks the stream: false here for standard output, true in
// format_err, both through con.out.
void format_out(console& con, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform::write_formatted(con.out, false, format, args);
    va_end(args);
}

void format_err(console& con, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform::write_formatted(con.out, true, format, args);
    va_end(args);
}

namespace {

// Echoes the 7-bit character of a key just read and returns it, a carriage
// return as a newline.
char echo_key(console& con, std::uint16_t code)
{
    // Masking to 7 bits means a code whose low bits are 0 is echoed and returned as 0. Enter,
    // typed as 13, is echoed as 13 and only the return value becomes a newline.
    const auto ch = static_cast<unsigned char>(code & 0x7F);
    print_out(con, platform::echo_glyph(ch, con.cs));
    con.out.flush_out();
    return ch == '\r' ? '\n' : static_cast<char>(ch);
}

}  // namespace

char get_key(console& con)
{
    // The wait may be long, so a prompt still held in the output has to be shown first.
    con.out.flush_out();
    return echo_key(con, con.keys.read_key());
}

text::key_text take_entry_key(console& con)
{
    con.out.flush_out();
    const std::uint16_t code = con.keys.read_key();
    // Asked only after read_key, since it describes the key read last.
    text::key_text typed = con.keys.last_key_text();
    // Without text of its own the key becomes one byte, so the caller gets at least one byte, if
    // only a 0.
    if (typed.size == 0) {
        typed.bytes[typed.size++] = static_cast<char>(code & 0x7F);
    }
    return typed;
}

void echo_entry_key(console& con, const text::key_text& key)
{
    if (key.size == 1) {
        print_out(con, platform::echo_glyph(static_cast<unsigned char>(key.bytes[0]), con.cs));
    } else {
        print_out(con, key.view());
    }
    con.out.flush_out();
}

namespace {

// Takes every key waiting; true when there was one. Ctrl-C among them asks
// to end with status 1 when quit_on_ctrl_c, and once an end is asked for
// no more are taken.
bool drain_keys(console& con, bool quit_on_ctrl_c)
{
    bool any = false;
    while (con.keys.key_waiting() != 0) {
        any = true;
        // Tested before reading, so the keys after a Ctrl-C stay unread; the result is still true.
        if (con.keys.end_requested()) {
            break;
        }
        // read_key stands first in the condition so that the key is consumed whatever
        // quit_on_ctrl_c says.
        if ((con.keys.read_key() & 0x7F) == ctrl_c_key && quit_on_ctrl_c) {
            con.keys.request_end({.status = 1});
        }
    }
    return any;
}

}  // namespace

// Ctrl-C is only recorded here as a request; read_command acts on it by calling end_if_asked
// afterwards.
bool flush_keys(console& con)
{
    con.out.flush_out();
    return flush_keys_holding_output(con);
}

bool key_hit(console& con)
{
    con.out.flush_out();
    return key_hit_holding_output(con);
}

// Passes false, so Ctrl-C counts as a key like the others and asks for no end.
bool key_hit_holding_output(console& con)
{
    return drain_keys(con, false);
}

bool flush_keys_holding_output(console& con)
{
    return drain_keys(con, true);
}

void rule_line(console& con, unsigned char ch, bool newline)
{
    constexpr int width = 79;
    const std::string_view glyph = platform::box_glyph(ch, con.cs);
    // Room for 79 glyphs of up to 4 bytes and the two control characters, 318 bytes; no NUL is
    // added, as the length goes along.
    char buf[2 + width * 4];
    std::size_t n = 0;
    buf[n++] = '\r';
    for (int i = 0; i < width; ++i) {
        for (char c : glyph) {
            buf[n++] = c;
        }
    }
    buf[n++] = newline ? '\n' : '\r';
    print_out(con, {buf, n});
}

// The view points into buf and is good only as long as buf is; 1 of 8 bytes gives "12.5%", 1 of 20
// gives " 5.0%".
std::string_view percent_text(percent_buffer& buf, std::int64_t position_bytes, std::int64_t length_bytes)
{
    const double percent =
        length_bytes > 0 ? static_cast<double>(position_bytes) / static_cast<double>(length_bytes) * 100.0
                         : 0.0;
    const int n = std::snprintf(buf, sizeof buf, "%4.1f%%", percent);
    // snprintf returns the length the whole text would have, so it is capped at the 31 bytes that
    // fit before the NUL; an error gives an empty text.
    return {buf, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1) : 0};
}

void show_percent(console& con, std::int64_t position_bytes, std::int64_t length_bytes,
                  std::string_view suffix)
{
    percent_buffer buf;
    print_out(con, percent_text(buf, position_bytes, length_bytes));
    print_out(con, suffix);
}

}  // namespace vesk

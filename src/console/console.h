// The console primitives every command uses: keys with echo, polling the
// keyboard, rule lines, the percentage and formatted messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/glyphs.h"
#include "platform/keyboard.h"
#include "platform/output.h"

namespace vesk {

// Command keys that are control characters.
constexpr char ctrl_c_key = 3;
constexpr char ctrl_x_key = 24;
constexpr char escape_key = 27;

// A line entry's text, always ended by a NUL: at most entry_chars - 1 bytes.
constexpr std::size_t entry_chars = 128;
using entry_buffer = char[entry_chars];

struct console {
    platform::console_output& out;
    platform::keyboard& keys;
    platform::charset cs;
    // When given, long reads ask the keyboard at least every so many
    // milliseconds by it, however slowly their lines come.
    platform::monotonic_clock* clock = nullptr;
};

// Standard output and standard error.
inline void print_out(console& con, std::string_view text)
{
    con.out.write_out(text);
}
inline void print_err(console& con, std::string_view text)
{
    con.out.write_err(text);
}

// printf-style messages. One longer than 1 KiB is formatted again in a
// buffer that holds it; it is cut only when there is no memory for that.
void format_out(console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
void format_err(console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Waits for a key and returns its 7-bit character, echoed on standard
// output; a carriage return comes back as a newline. Keys without a
// character come back as 0.
char get_key(console& con);
// For a line entry, which decides first whether a key is taken: waits for
// a key and returns it unechoed, a UTF-8 character as its bytes and any
// other key as its 7-bit character as typed (a carriage return stays one, a
// key without a character is 0).
text::key_text take_entry_key(console& con);
// Echoes a key that take_entry_key returned: a UTF-8 character as its bytes,
// any other as get_key echoes it.
void echo_entry_key(console& con, const text::key_text& key);
// Discards every key typed ahead; true when there was one. Ctrl-C among
// them ends the process with status 1, as it does at the prompt: however
// many keys came before it, it is never dropped with them.
bool flush_keys(console& con);
// Whether a key is waiting; if so every waiting key is discarded.
bool key_hit(console& con);
// key_hit and flush_keys, but what the output holds stays held: for a long
// read that shows it when it sees fit.
bool key_hit_holding_output(console& con);
bool flush_keys_holding_output(console& con);

// While it lives, or until end(), keys end the waits for the input (see
// keyboard::set_keys_end_waits): for the long reads that a key stops.
class keys_ending_waits {
public:
    explicit keys_ending_waits(console& con) : keys_(&con.keys) { keys_->set_keys_end_waits(true); }
    ~keys_ending_waits() { end(); }
    keys_ending_waits(const keys_ending_waits&) = delete;
    keys_ending_waits& operator=(const keys_ending_waits&) = delete;

    // Keys no longer end the waits; a second call does nothing.
    void end()
    {
        if (keys_) {
            keys_->set_keys_end_waits(false);
            keys_ = nullptr;
        }
    }

private:
    platform::keyboard* keys_;
};

// A carriage return and 79 copies of ch (a PC byte: ' ' or 0xCD), then a
// newline or a carriage return. rule_line(' ', false) erases the status line.
void rule_line(console& con, unsigned char ch, bool newline);

// Room for any percentage a 64-bit position can give.
using percent_buffer = char[32];

// The share of length_bytes that position_bytes has passed, as "%4.1f%%";
// 0.0 when the length is 0 or unknown. Returns the text written into buf.
std::string_view percent_text(percent_buffer& buf, std::int64_t position_bytes, std::int64_t length_bytes);
// Prints percent_text and the suffix on standard output.
void show_percent(console& con, std::int64_t position_bytes, std::int64_t length_bytes,
                  std::string_view suffix);

}  // namespace vesk

// Reading a line of text after a one-character prompt, with echo and
// backspace, for the dialogs that ask for an expression or a program.
//
// A UTF-8 character is stored as its bytes; every other key as get_key
// delivers it (a key without a character as 0). Backspace takes the last
// character back, all its bytes, and blanks as many columns as its echo took
// (see echo_columns); a character of no width (a combining mark, BEL) goes
// with the character it was typed after. On an empty entry Backspace blanks
// the prompt character and sounds the bell. A character that doesn't fit
// whole into what is left of the buffer, one the terminal can't show, and
// one of no width typed first are refused: the bell sounds, and nothing else
// is written. Ctrl-C asks to end with status 1 (keyboard::request_end).
#pragma once

#include <optional>

#include "console/console.h"

namespace vesk {

// The split point reported for a text without white space: an empty text
// outside every buffer. Its byte is NUL.
inline constexpr char no_split_text[1] = {};

// Drops the keys typed ahead, then reads keys (echoed) into buf until Enter,
// and stores the text with a NUL. Returns none when the text is empty, else
// its split point: its first blank, tab, vertical tab or form feed, or
// no_split_text when it has none. None too when an end is asked for, by
// Ctrl-C or before: the caller then does nothing more.
[[nodiscard]] std::optional<const char*> read_entry(console& con, entry_buffer& buf);

}  // namespace vesk

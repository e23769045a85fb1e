// Reading a line of text after a one-character prompt, with echo and
// backspace, for the dialogs that ask for an expression or a program.
#pragma once

#include <cstddef>
#include <optional>

#include "console/console.h"

namespace vesk {

constexpr std::size_t entry_chars = 128;
// An entry's text, always ended by a NUL: at most entry_chars - 1 characters.
using entry_buffer = char[entry_chars];

// The split point reported when no white space was typed: an empty text
// outside every buffer. Its byte is NUL.
inline constexpr char no_split_text[1] = {};

// Drops the keys typed ahead, then reads keys (echoed) into buf until Enter,
// and stores the text with a NUL. Backspace takes the last character back;
// on an empty entry it blanks the prompt character and sounds the bell. A
// character beyond what buf holds is not stored: its echo is taken back and
// the bell sounds. Every other key is stored as get_key delivers it (a key
// without a character as 0, Ctrl-C as 3).
//
// Returns none when the text is empty as Enter is typed. Otherwise the split
// point: where in buf the first white-space character (blank, tab, vertical
// tab, form feed) was typed, or no_split_text. The split point is not moved
// by backspace, so after erasing back over that character it may stand on a
// later character, on the NUL, or past it.
[[nodiscard]] std::optional<const char*> read_entry(console& con, entry_buffer& buf);

}  // namespace vesk

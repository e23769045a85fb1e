// The line-drawing and control-character pictures of the PC character set,
// as the terminal's character set can show them.
#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

enum class charset { utf8, ascii };

// The PC bytes the pager draws with beyond the command box's frame.
constexpr unsigned char double_rule_glyph = 0xCD;  // a double horizontal line
constexpr unsigned char right_arrow_glyph = 0x10;  // a right-pointing triangle
constexpr unsigned char left_arrow_glyph = 0x11;  // a left-pointing triangle

// The character set of the locale the pager was started in.
charset detect_charset();

// How a PC line-drawing or arrow byte (CDh, D6h, C4h, B7h, BAh, D3h, BDh,
// 10h, 11h) is written: in UTF-8, or as an ASCII look-alike. Any other byte
// stands for itself.
std::string_view box_glyph(unsigned char code, charset cs);

// How a typed 7-bit character is echoed. BEL, BS, TAB, LF and CR are written
// as they are, so that they act; any other control character is written as
// its PC picture (or '?' without UTF-8), and 0 as a blank. A key can thus
// never switch the terminal into another state.
std::string_view echo_glyph(unsigned char ch, charset cs);

// A name (a file's, a folder's) as the pager's own messages write it: each
// byte below 20h, and 7Fh, as the picture the echo shows for that key, the
// five the echo writes as they are included. Each byte of 80h to 9Fh, which a
// terminal of 8-bit controls would act on, as \xHH; in UTF-8 also each byte
// of U+0080 to U+009F, and each byte that is not part of a valid UTF-8
// character. Any other byte as it is. No name can thus drive the terminal or
// split its message.
std::string shown_name(std::string_view name, charset cs);

// An entry's text (an expression, a program's name or its arguments) as a
// message that repeats it writes it: each character as its echo showed it.
std::string shown_entry(std::string_view text, charset cs);

// The columns that the echo of a key in an entry takes when it begins at
// column (0 at the left): a 7-bit character's as echo_glyph writes it (one,
// but none for BEL and a tab's up to the next multiple of 8); a UTF-8
// character's as the locale's wcwidth tells in UTF-8 (0 for a combining
// mark, 2 for a wide character), and one in any other character set, whose
// terminal shows it as it will. -1 for a character the locale can't show,
// and for U+0080 to U+009F, which a terminal may act on, in any locale.
int echo_columns(std::string_view key, charset cs, int column);

}  // namespace vesk::platform

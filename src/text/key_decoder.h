// Turns the bytes a terminal sends into key codes. Pure: no I/O, no clock.
//
// The codes follow the PC keyboard: the character in the low byte and a scan
// code in the high byte. Keys with no character (arrows, function keys, any
// other escape sequence, a UTF-8 character, Ctrl-@) have character 0 and a
// nonzero code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/key_text.h"
#include "text/utf8.h"

namespace vesk::text {

namespace key_codes {
constexpr std::uint16_t escape = 0x011B;
constexpr std::uint16_t backspace = 0x0E08;
constexpr std::uint16_t ctrl_at = 0x0300;  // a NUL byte
constexpr std::uint16_t up = 0x4800;
constexpr std::uint16_t down = 0x5000;
constexpr std::uint16_t left = 0x4B00;
constexpr std::uint16_t right = 0x4D00;
constexpr std::uint16_t home = 0x4700;
constexpr std::uint16_t end = 0x4F00;
constexpr std::uint16_t page_up = 0x4900;
constexpr std::uint16_t page_down = 0x5100;
constexpr std::uint16_t insert = 0x5200;
constexpr std::uint16_t del = 0x5300;
constexpr std::uint16_t f1 = 0x3B00;  // F1..F10 are 0x3B00..0x4400
constexpr std::uint16_t f11 = 0x8500;
constexpr std::uint16_t f12 = 0x8600;
constexpr std::uint16_t other_sequence = 0xFF00;  // an escape sequence we don't name
// Any key beyond ASCII: a UTF-8 multi-byte character, or a byte that is not
// valid UTF-8 (each such byte is a key of its own).
constexpr std::uint16_t non_ascii = 0xFE00;
}  // namespace key_codes

// How long a lone ESC waits for the rest of a sequence.
constexpr int escape_timeout_ms = 50;

struct key_decoder {
    unsigned char erase_char = 0x7F;  // the terminal's VERASE, read as backspace; 0: none
    // Internal state of a sequence in progress.
    enum class sequence : unsigned char { none, escape, csi, csi_bracket, ss3, utf8 };
    sequence in = sequence::none;
    std::uint16_t number = 0;  // the numeric parameter of a CSI or SS3 so far
    bool other_params = false;  // anything beyond one number: modifiers, private marks
    unsigned char utf8_left = 0;  // continuation bytes still to come
    utf8_range utf8_next = utf8_later;  // the range of the next one
    key_text utf8;  // the bytes of the character so far
};

struct decoded {
    bool ready;  // a key is complete
    std::uint16_t code;  // its code when ready
    // When ready, whether the byte just fed still has to be fed again: it
    // ended a sequence that it is not part of (ESC then an ordinary byte
    // gives ESC, and the byte is a key of its own). The decoder is then idle,
    // so feeding the byte again never asks for another refeed.
    bool refeed = false;
    // When ready with a whole, valid UTF-8 character (non_ascii): its
    // bytes. Empty for every other key.
    key_text text = {};
};

// A byte from the terminal.
decoded feed(key_decoder& d, unsigned char byte);
// No byte came within escape_timeout_ms: what is pending becomes a key.
decoded expire(key_decoder& d);
// Whether a sequence is in progress, so that the caller should wait with a
// timeout before calling expire().
bool pending(const key_decoder& d);

// Feeds bytes in order, refeeding where asked, and stores the keys completed
// in keys, which must have room for bytes.size() + 1 of them, and their texts
// in texts when given, with as much room. Returns how many were stored. A
// sequence cut off at the end stays pending.
std::size_t feed_bytes(key_decoder& d, std::span<const unsigned char> bytes, std::uint16_t* keys,
                       key_text* texts = nullptr);

}  // namespace vesk::text

// What makes a UTF-8 character valid, as its first byte tells it.
#pragma once

namespace vesk::text {

// The values a byte of a UTF-8 character may take.
struct utf8_range {
    unsigned char low, high;
    constexpr bool holds(unsigned char byte) const { return byte >= low && byte <= high; }
};

// Any byte after a character's first, but the second after some first bytes.
constexpr utf8_range utf8_later{0x80, 0xBF};

// What a character's first byte tells of the rest: how many bytes follow it,
// and the range of the first of them (the others are all utf8_later).
struct utf8_lead {
    unsigned char later;  // 0: the byte begins no valid multi-byte character
    utf8_range second;
};

// What byte, as the first of a character, tells of the rest.
constexpr utf8_lead utf8_lead_of(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {1, utf8_later};
    }
    if (byte == 0xE0) {
        return {2, {0xA0, 0xBF}};  // no overlong forms
    }
    if (byte == 0xED) {
        return {2, {0x80, 0x9F}};  // no surrogates
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {2, utf8_later};
    }
    if (byte == 0xF0) {
        return {3, {0x90, 0xBF}};  // no overlong forms
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {3, utf8_later};
    }
    if (byte == 0xF4) {
        return {3, {0x80, 0x8F}};  // nothing above U+10FFFF
    }
    return {0, utf8_later};  // ASCII, a later byte, C0h, C1h, F5h and up
}

}  // namespace vesk::text

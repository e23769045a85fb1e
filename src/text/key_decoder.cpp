// The key decoder: ASCII bytes with their PC scan codes, CSI and SS3 escape
// sequences, and UTF-8 characters.
#include "text/key_decoder.h"

#include <array>

namespace vesk::text {

namespace {

using sequence = key_decoder::sequence;

// The answer while a sequence is unfinished: the byte was taken in, and no key is known yet.
constexpr decoded more{false, 0};

// With refeed set, the byte that ended this key is not part of it, and the caller must feed it
// again to get its own meaning.
constexpr decoded key(std::uint16_t code, bool refeed = false)
{
    return {true, code, refeed};
}

// The scan code of the US-layout key that types each ASCII character, in the
// high byte, with the character in the low byte.
constexpr std::array<std::uint16_t, 128> make_ascii_codes()
{
    std::array<std::uint16_t, 128> codes{};
    struct row {
        const char* plain;
        const char* shifted;
        unsigned first_scan;
    };
    const row rows[] = {
        {"1234567890-=", "!@#$%^&*()_+", 0x02},  {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E}, {"\\", "|", 0x2B},
        {"zxcvbnm,./", "ZXCVBNM<>?", 0x2C},      {" ", " ", 0x39},
    };
    for (const row& r : rows) {
        for (unsigned i = 0; r.plain[i] != '\0'; ++i) {
            // Keys side by side have scan codes that follow one another: w is at index 1 of the
            // row from 0x10, so w gives 0x1177 and W gives 0x1157.
            const auto scan = static_cast<std::uint16_t>((r.first_scan + i) << 8);
            const auto plain = static_cast<unsigned char>(r.plain[i]);
            const auto shifted = static_cast<unsigned char>(r.shifted[i]);
            codes[plain] = static_cast<std::uint16_t>(scan | plain);
            codes[shifted] = static_cast<std::uint16_t>(scan | shifted);
        }
    }
    // Ctrl and a letter types the letter's position in the alphabet.
    for (unsigned c = 1; c <= 26; ++c) {
        // Takes the scan code from the letter's own entry, so the rows must be filled in first.
        // Ctrl-C takes 0x2E from c (0x2E63) and becomes 0x2E03.
        codes[c] = static_cast<std::uint16_t>((codes['a' + c - 1] & 0xFF00) | c);
    }
    codes[0x00] = key_codes::ctrl_at;
    // Tab, newline and carriage return are also Ctrl-I, Ctrl-J and Ctrl-M, which the loop above
    // has just filled in. These lines must follow it to win: Tab goes from 0x1709 to 0x0F09.
    codes['\t'] = 0x0F09;
    codes['\n'] = 0x1C0A;  // Ctrl-Enter
    codes['\r'] = 0x1C0D;
    codes[0x1B] = key_codes::escape;
    codes[0x1C] = 0x2B1C;  // Ctrl-backslash
    codes[0x1D] = 0x1B1D;  // Ctrl-]
    codes[0x1E] = 0x071E;  // Ctrl-6
    codes[0x1F] = 0x0C1F;  // Ctrl-minus
    codes[0x7F] = 0x0E7F;  // Ctrl-backspace
    return codes;
}

constexpr std::array<std::uint16_t, 128> ascii_codes = make_ascii_codes();

// The state is cleared before the key is returned, so a byte fed again begins afresh.
decoded finish(key_decoder& d, std::uint16_t code, bool refeed)
{
    d.in = sequence::none;
    return key(code, refeed);
}

// Clears what an earlier sequence left in number and other_params, which finish doesn't touch.
void begin_params(key_decoder& d, sequence in)
{
    d.in = in;
    d.number = 0;
    d.other_params = false;
}

// The second byte has a range of its own, given by the lead byte; in_utf8 widens it for the bytes
// after.
void begin_utf8(key_decoder& d, unsigned char byte, utf8_lead lead)
{
    d.in = sequence::utf8;
    d.utf8_left = lead.later;
    d.utf8_next = lead.second;
    d.utf8 = {};
    d.utf8.bytes[d.utf8.size++] = static_cast<char>(byte);
}

// Keys named by the final byte alone: ESC [ A and ESC O A are both up.
std::uint16_t letter_key(unsigned char final)
{
    switch (final) {
    case 'A': return key_codes::up;
    case 'B': return key_codes::down;
    case 'C': return key_codes::right;
    case 'D': return key_codes::left;
    case 'H': return key_codes::home;
    case 'F': return key_codes::end;
    case 'P': return key_codes::f1;
    case 'Q': return key_codes::f1 + 0x100;
    case 'R': return key_codes::f1 + 0x200;
    case 'S': return key_codes::f1 + 0x300;
    default: return key_codes::other_sequence;
    }
}

// Keys of the form ESC [ n ~.
std::uint16_t tilde_key(unsigned n)
{
    switch (n) {
    case 1:
    case 7: return key_codes::home;
    case 2: return key_codes::insert;
    case 3: return key_codes::del;
    case 4:
    case 8: return key_codes::end;
    case 5: return key_codes::page_up;
    case 6: return key_codes::page_down;
    case 23: return key_codes::f11;
    case 24: return key_codes::f12;
    default: break;
    }
    // The numbers skip 16 and 22, where the keyboards of old had a gap.
    if (n >= 11 && n <= 15) {
        return static_cast<std::uint16_t>(key_codes::f1 + ((n - 11) << 8));
    }
    // Subtracting 12 instead of 11 closes the gap at 16: 15 is f1 + 0x400 and 17 is f1 + 0x500.
    if (n >= 17 && n <= 21) {
        return static_cast<std::uint16_t>(key_codes::f1 + ((n - 12) << 8));
    }
    return key_codes::other_sequence;
}

// A modified key (ESC [ 1 ; 5 A) is a sequence we don't name.
std::uint16_t csi_key(const key_decoder& d, unsigned char final)
{
    if (d.other_params) {
        return key_codes::other_sequence;
    }
    if (final == '~') {
        return tilde_key(d.number);
    }
    // ESC [ A leaves number at 0 and ESC [ 1 A makes it 1; both name the plain key.
    return d.number <= 1 ? letter_key(final) : key_codes::other_sequence;
}

// A parameter byte of a CSI or SS3: digits make the number, anything else
// makes it a sequence we don't name.
void take_param(key_decoder& d, unsigned char byte)
{
    if (byte >= '0' && byte <= '9') {
        // The bound keeps number within 16 bits: from 999 one more digit makes at most 9999, and
        // later digits are dropped. Numbers that large name no key anyway.
        if (d.number < 1000) {
            d.number = static_cast<std::uint16_t>(d.number * 10 + (byte - '0'));
        }
    } else {
        d.other_params = true;
    }
}

bool is_final(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}

decoded start_utf8(key_decoder& d, unsigned char byte)
{
    const utf8_lead lead = utf8_lead_of(byte);
    // A byte that can't begin a longer character is a key at once, without text.
    if (lead.later == 0) {
        return key(key_codes::non_ascii);
    }
    begin_utf8(d, byte, lead);
    return more;
}

decoded start(key_decoder& d, unsigned char byte)
{
    if (byte == 0x1B) {
        d.in = sequence::escape;
        return more;
    }
    // An erase_char of 0 matches nothing, so a zero byte stays Ctrl-@. This test comes before the
    // table, which would give 0x7F or 0x08 its Ctrl key.
    if (byte != 0 && byte == d.erase_char) {
        return key(key_codes::backspace);
    }
    if (byte < 0x80) {
        return key(ascii_codes[byte]);
    }
    return start_utf8(d, byte);
}

decoded after_escape(key_decoder& d, unsigned char byte)
{
    if (byte == '[') {
        begin_params(d, sequence::csi);
        return more;
    }
    if (byte == 'O') {
        begin_params(d, sequence::ss3);
        return more;
    }
    // ESC was a key by itself, and this byte is fed again: ESC x gives escape, then x.
    return finish(d, key_codes::escape, true);
}

decoded in_csi(key_decoder& d, unsigned char byte)
{
    // The Linux console sends F1..F5 as ESC [ [ A..E.
    if (byte == '[' && d.number == 0 && !d.other_params) {
        // Only a [ right after ESC [ gets here; after a parameter it counts as a final byte.
        d.in = sequence::csi_bracket;
        return more;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        take_param(d, byte);
        return more;
    }
    if (is_final(byte)) {
        return finish(d, csi_key(d, byte), false);
    }
    // A control byte or one above 0x7E breaks the sequence off. Fed again, an ESC here begins the
    // next sequence instead of being lost.
    return finish(d, key_codes::other_sequence, true);
}

decoded in_csi_bracket(key_decoder& d, unsigned char byte)
{
    if (byte >= 'A' && byte <= 'E') {
        return finish(d, static_cast<std::uint16_t>(key_codes::f1 + ((byte - 'A') << 8)), false);
    }
    // A final byte belongs to the unnamed sequence and is used up; any other is fed again.
    return finish(d, key_codes::other_sequence, !is_final(byte));
}

decoded in_ss3(key_decoder& d, unsigned char byte)
{
    if (byte >= 0x30 && byte <= 0x3F) {
        d.other_params = true;
        return more;
    }
    if (is_final(byte)) {
        return finish(d, d.other_params ? key_codes::other_sequence : letter_key(byte), false);
    }
    return finish(d, key_codes::other_sequence, true);
}

decoded in_utf8(key_decoder& d, unsigned char byte)
{
    // The character is broken off: 0xC3 followed by a gives non_ascii without text, then a.
    if (!d.utf8_next.holds(byte)) {
        return finish(d, key_codes::non_ascii, true);
    }
    d.utf8_next = utf8_later;
    d.utf8.bytes[d.utf8.size++] = static_cast<char>(byte);
    if (--d.utf8_left == 0) {
        // finish resets only the state, so d.utf8 still holds the whole character to copy. For
        // 0xC3 0xA9 that is two bytes.
        decoded whole = finish(d, key_codes::non_ascii, false);
        whole.text = d.utf8;
        return whole;
    }
    return more;
}

}  // namespace

decoded feed(key_decoder& d, unsigned char byte)
{
    switch (d.in) {
    case sequence::none: return start(d, byte);
    case sequence::escape: return after_escape(d, byte);
    case sequence::csi: return in_csi(d, byte);
    case sequence::csi_bracket: return in_csi_bracket(d, byte);
    case sequence::ss3: return in_ss3(d, byte);
    case sequence::utf8: return in_utf8(d, byte);
    }
    return more;
}

// For when no further byte has come in time: only then is a lone ESC known to be the Escape key
// and not the start of a sequence. There is no byte to feed again, so refeed is false.
decoded expire(key_decoder& d)
{
    switch (d.in) {
    case sequence::none: return more;
    case sequence::escape: return finish(d, key_codes::escape, false);
    case sequence::utf8: return finish(d, key_codes::non_ascii, false);
    default: return finish(d, key_codes::other_sequence, false);
    }
}

bool pending(const key_decoder& d)
{
    return d.in != sequence::none;
}

// Each key uses up at least one byte, and one sequence may be pending from before, so keys, and
// texts unless null, need room for bytes.size() + 1 entries.
std::size_t feed_bytes(key_decoder& d, std::span<const unsigned char> bytes, std::uint16_t* keys,
                       key_text* texts)
{
    std::size_t count = 0;
    const auto store = [&](const decoded& r) {
        if (texts) {
            texts[count] = r.text;
        }
        keys[count++] = r.code;
    };
    for (const unsigned char byte : bytes) {
        decoded r = feed(d, byte);
        if (!r.ready) {
            continue;
        }
        store(r);
        if (r.refeed) {
            // Once is enough: the state is none by now, and start never asks for a byte again. The
            // byte may still begin a new sequence and give no key yet.
            r = feed(d, byte);
            if (r.ready) {
                store(r);
            }
        }
    }
    // A sequence cut off by the end of bytes stays in d, for the next call to go on with or for
    // expire to end.
    return count;
}

}  // namespace vesk::text

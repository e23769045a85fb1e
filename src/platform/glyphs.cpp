// PC pictures for line drawing and control characters.
#include "platform/glyphs.h"

#include <algorithm>
#include <array>
#include <string>
#include <clocale>
#include <cwchar>
#include <langinfo.h>
#include <strings.h>

#include "text/utf8.h"

namespace vesk::platform {

namespace {

// Every byte value, so that a byte can be handed out as a one-byte view.
constexpr std::array<char, 256> every_byte = [] {
    std::array<char, 256> bytes{};
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    return bytes;
}();

}  // namespace

charset detect_charset()
{
    std::setlocale(LC_CTYPE, "");
    const char* name = nl_langinfo(CODESET);
    if (name && (strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "utf8") == 0)) {
        return charset::utf8;
    }
    return charset::ascii;
}

std::string_view box_glyph(unsigned char code, charset cs)
{
    const bool utf8 = cs == charset::utf8;
    switch (code) {
    case double_rule_glyph: return utf8 ? "\u2550" : "=";
    case 0xD6: return utf8 ? "\u2553" : "+";  // top left, double vertical
    case 0xC4: return utf8 ? "\u2500" : "-";  // single horizontal
    case 0xB7: return utf8 ? "\u2556" : "+";  // top right
    case 0xBA: return utf8 ? "\u2551" : "|";  // double vertical
    case 0xD3: return utf8 ? "\u2559" : "+";  // bottom left
    case 0xBD: return utf8 ? "\u255C" : "+";  // bottom right
    case right_arrow_glyph: return utf8 ? "\u25BA" : ">";
    case left_arrow_glyph: return utf8 ? "\u25C4" : "<";
    }
    return {&every_byte[code], 1};
}

namespace {

// The PC pictures of the control characters 0 to 31; the echo writes the
// five that act (BEL, BS, TAB, LF, CR) as they are, a name never.
constexpr std::string_view control_pictures[32] = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};

}  // namespace

std::string_view echo_glyph(unsigned char ch, charset cs)
{
    ch &= 0x7F;
    switch (ch) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 13: break;
    case 0: return " ";
    case 127: return cs == charset::utf8 ? "\u2302" : "?";
    default:
        if (ch < 32) {
            return cs == charset::utf8 ? control_pictures[ch] : "?";
        }
    }
    return {&every_byte[ch], 1};
}

namespace {

// The length of the valid UTF-8 character that bytes begin with; 0 when they
// begin with none (a stray later byte, a cut or overlong form, a surrogate,
// a code point past U+10FFFF).
std::size_t utf8_length(std::string_view bytes)
{
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const text::utf8_lead lead = text::utf8_lead_of(byte(0));
    const std::size_t size = lead.later + 1u;
    if (lead.later == 0 || bytes.size() < size || !lead.second.holds(byte(1))) {
        return 0;
    }
    for (std::size_t i = 2; i < size; ++i) {
        if (!text::utf8_later.holds(byte(i))) {
            return 0;
        }
    }
    return size;
}

// Whether a UTF-8 character's bytes are one of U+0080 to U+009F, the
// controls of 8-bit terminals.
bool is_c1_control(std::string_view character)
{
    return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2
           && static_cast<unsigned char>(character[1]) <= 0x9F;
}

// Appends each byte as \xHH.
void append_hex(std::string& shown, std::string_view bytes)
{
    constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        shown += "\\x";
        shown += digits[byte >> 4];
        shown += digits[byte & 0xF];
    }
}

}  // namespace

std::string shown_name(std::string_view name, charset cs)
{
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        std::size_t size = 1;
        if (byte == 0x7F) {
            shown += echo_glyph(byte, cs);
        } else if (byte < 0x20) {
            shown += cs == charset::utf8 ? control_pictures[byte] : "?";
        } else if (byte < 0x80) {
            shown += name[i];
        } else if (cs != charset::utf8) {
            if (byte <= 0x9F) {
                append_hex(shown, name.substr(i, 1));
            } else {
                shown += name[i];
            }
        } else {
            size = std::max<std::size_t>(utf8_length(name.substr(i)), 1);
            const std::string_view character = name.substr(i, size);
            if (size == 1 || is_c1_control(character)) {
                append_hex(shown, character);
            } else {
                shown += character;
            }
        }
        i += size;
    }
    return shown;
}

std::string shown_entry(std::string_view text, charset cs)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A character's later UTF-8 bytes are echoed as they are, with it.
        shown += byte < 0x80 ? echo_glyph(byte, cs) : std::string_view(&c, 1);
    }
    return shown;
}

namespace {

// The code point of a whole UTF-8 character, or -1 when bytes are not one.
long code_point(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size != bytes.size()) {
        return -1;
    }
    long cp = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i) {
        cp = cp << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    return cp;
}

}  // namespace

int echo_columns(std::string_view key, charset cs, int column)
{
    if (key.size() == 1) {
        switch (key[0]) {
        case '\a': return 0;
        case '\t': return 8 - column % 8;
        default: return 1;
        }
    }
    if (is_c1_control(key)) {
        return -1;
    }
    if (cs != charset::utf8) {
        return 1;
    }
    const long cp = key.empty() ? -1 : code_point(key);
    return cp < 0 ? -1 : wcwidth(static_cast<wchar_t>(cp));
}

}  // namespace vesk::platform

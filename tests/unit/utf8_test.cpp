// Tests of what a UTF-8 character's first byte tells, against the characters
// themselves: the key decoder and the names shown both stand on it.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>

namespace {

using namespace vesk::text;

// Every first two bytes that some code point's shortest form begins with,
// and how many bytes that form has, by its first byte (1 for ASCII).
struct encodings {
    std::bitset<256 * 256> pairs;
    std::array<int, 256> sizes{};
};

encodings every_encoding()
{
    encodings all;
    for (unsigned cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;  // the UTF-16 surrogates are no characters
        }
        const int size = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        const unsigned first = (0xF00u >> size & 0xF0) | cp >> (6 * (size - 1));
        const unsigned second = 0x80 | (cp >> (6 * (size - 2)) & 0x3F);
        all.pairs.set(first * 256 + second);
        all.sizes[first] = size;
    }
    return all;
}

TEST(utf8_lead, agrees_with_every_code_point_encoded)
{
    const encodings all = every_encoding();
    for (unsigned first = 0; first < 256; ++first) {
        const utf8_lead lead = utf8_lead_of(static_cast<unsigned char>(first));
        EXPECT_EQ(all.sizes[first] == 0 ? 0 : all.sizes[first] - 1, lead.later) << std::hex << first;
        for (unsigned second = 0; second < 256; ++second) {
            const bool valid = lead.later > 0 && lead.second.holds(static_cast<unsigned char>(second));
            EXPECT_EQ(all.pairs.test(first * 256 + second), valid) << std::hex << first << ' ' << second;
        }
    }
}

}  // namespace

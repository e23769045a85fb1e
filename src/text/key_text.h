// A key's text: the bytes of the UTF-8 character it stands for.
#pragma once

#include <string_view>

namespace vesk::text {

// The bytes of a UTF-8 character as typed, at most four; empty for a key
// that is no such character.
struct key_text {
    char bytes[4] = {};
    unsigned char size = 0;
    std::string_view view() const { return {bytes, size}; }
};

}  // namespace vesk::text

// What the pager sees of its keyboard: 16-bit key codes, character in the low byte.
#pragma once

#include <cstdint>

namespace vesk::platform {

struct keyboard {
    virtual ~keyboard() = default;
    // Blocks for the next key and takes it. Every real key has a nonzero code.
    virtual std::uint16_t read_key() = 0;
    // The waiting key's code without taking it, or 0 when none is waiting.
    virtual std::uint16_t key_waiting() = 0;
    // While on, a wait for the input to page ends as soon as a key is
    // waiting, and the read that waited reports that it was interrupted: a
    // long read stops at the key however slow its input. Off at start; a
    // keyboard that never waits need not heed it.
    virtual void set_keys_end_waits(bool) {}
};

}  // namespace vesk::platform

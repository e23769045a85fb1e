// What the pager sees of its keyboard: 16-bit key codes, character in the low byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/end_request.h"
#include "text/key_text.h"

namespace vesk::platform {

struct keyboard {
    virtual ~keyboard() = default;
    // Blocks for the next key and takes it. Every real key has a nonzero code.
    virtual std::uint16_t read_key() = 0;
    // The waiting key's code without taking it, or 0 when none is waiting.
    virtual std::uint16_t key_waiting() = 0;
    // The UTF-8 character that the key read_key() took last stands for (its
    // code has character 0); empty when that key was anything else, a byte
    // that is not valid UTF-8 included.
    virtual text::key_text last_key_text() { return {}; }
    // While on, a wait for the input to page ends as soon as a key is
    // waiting, and the read that waited reports that it was interrupted: a
    // long read stops at the key however slow its input. Off at start; a
    // keyboard that never waits need not heed it.
    virtual void set_keys_end_waits(bool) {}

    // Where a key (Ctrl-C) or the terminal's end (a hang-up, a failed read,
    // standard output gone) asks to end the process: the request is kept,
    // the first one only, for the command loop and the driver to end with.
    // Meanwhile a keyboard that waits stops waiting: see terminal.
    void request_end(const end_request& r) { end_.request(r); }
    const end_request* end_requested() const { return end_.requested(); }
    const pending_end& pending() const { return end_; }

private:
    pending_end end_;
};

}  // namespace vesk::platform

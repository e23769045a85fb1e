// What a read of the input waits with when the input has nothing yet.
#pragma once

namespace vesk::platform {

struct input_waiter {
    virtual ~input_waiter() = default;
    // Blocks until fd can be read and returns true; returns false instead
    // when a key ended the wait (see keyboard::set_keys_end_waits).
    [[nodiscard]] virtual bool wait_readable(int fd) = 0;
};

}  // namespace vesk::platform

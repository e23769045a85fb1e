// A monotonic clock cheap enough to read every few lines of a long read.
#pragma once

#include <cstdint>

namespace vesk::platform {

struct monotonic_clock {
    virtual ~monotonic_clock() = default;
    // Milliseconds since some fixed moment; never goes back.
    virtual std::int64_t now_ms() = 0;
};

// CLOCK_MONOTONIC_COARSE: read without a system call, a tick or so coarse.
monotonic_clock& coarse_clock();

}  // namespace vesk::platform

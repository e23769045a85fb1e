// The coarse monotonic clock.
#include "platform/clock.h"

#include <time.h>

namespace vesk::platform {

namespace {

struct coarse final : monotonic_clock {
    std::int64_t now_ms() override
    {
        timespec t{};
#ifdef CLOCK_MONOTONIC_COARSE
        (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
#else
        (void)clock_gettime(CLOCK_MONOTONIC, &t);
#endif
        // Seconds are widened before the multiplication, and what is below a millisecond is
        // dropped: 2 s and 1,999,999 ns give 2001.
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
};

}  // namespace

monotonic_clock& coarse_clock()
{
    // Built on the first call; every caller shares this one object.
    static coarse the_clock;
    return the_clock;
}

}  // namespace vesk::platform

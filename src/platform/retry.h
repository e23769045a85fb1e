// Calls to the system that a signal may cut short, made again until they
// are not.
#pragma once

#include <cerrno>

namespace vesk::platform {

// Calls call() until it does not fail with EINTR: for the calls that return
// a negative number and set errno when they fail. Returns what the last call
// returned, errno as it left it.
template <class call_fn>
auto retry_interrupted(call_fn&& call)
{
    for (;;) {
        const auto got = call();
        if (!(got < 0 && errno == EINTR)) {
            return got;
        }
    }
}

}  // namespace vesk::platform

// An end the pager met where it can't end: a key or an event deep in a wait
// or a read, kept for the layers that own the program's ways out to take.
#pragma once

#include "text/result.h"

namespace vesk::platform {

struct end_request {
    int status = 0;
    // Standard output is gone: nothing more is written, not even what is
    // held for it.
    bool output_lost = false;
    // When `what` is set, what can't be read and why, told on standard
    // error before the end.
    text::failure why{0, nullptr};
    const char* what = nullptr;
};

// Keeps the first end asked for; the later ones change nothing.
class pending_end {
public:
    void request(const end_request& r)
    {
        if (!pending_) {
            request_ = r;
            pending_ = true;
        }
    }
    // The end asked for first, or nullptr when none is.
    const end_request* requested() const { return pending_ ? &request_ : nullptr; }
    bool pending() const { return pending_; }

private:
    end_request request_;
    bool pending_ = false;
};

}  // namespace vesk::platform

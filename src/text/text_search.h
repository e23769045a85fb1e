// The search's fast path through a text_stream: a finder looks for its text
// in the unread bytes, and the lines before where it stands are passed over
// (skip_lines_without) or counted (count_lines_without) without being looked
// at. The state of the look is here; the stream's members that use it are
// defined in text_search.cpp, and skip_lines_without in skip_lines.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text_finder.h"

namespace vesk::text {

// Where a finder has looked through a stream: no match of its text begins
// from where it last looked up to free_to, and one begins at free_to when
// found. It holds for one stream between two of its seeks.
struct text_look {
    explicit text_look(const text_finder& f) : finder(f) {}
    const text_finder& finder;
    const void* stream = nullptr;
    std::uint64_t seek_count = 0;
    std::int64_t free_to = 0;
    bool found = false;
};

// What count_lines_without asks of a line that holds a finder's text.
class line_check {
public:
    // Whether the line is passed over all the same, given its text up to its
    // first NUL as read_line would hand it out.
    virtual bool pass_over(std::string_view line) = 0;

protected:
    ~line_check() = default;
};

}  // namespace vesk::text

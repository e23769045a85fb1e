// Reading lines off a text stream in tests: a line with the position it
// began at, comparable and printable.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_stream.h"

namespace vesk::text {

struct line_read {
    std::string text;
    std::int64_t position;
    bool operator==(const line_read&) const = default;
};

inline void PrintTo(const line_read& l, std::ostream* os)
{
    *os << l.position << ":" << ::testing::PrintToString(l.text);
}

// Reads the next line; a line_read with position -1 when there was none.
inline line_read next_line(text_stream& s)
{
    std::string_view text;
    std::int64_t position = 0;
    if (s.read_line(text, position) != read_status::line) {
        return {"", -1};
    }
    return {std::string(text), position};
}

// Reads up to count lines (all of them by default).
inline std::vector<line_read> next_lines(text_stream& s, std::size_t count = SIZE_MAX)
{
    std::vector<line_read> lines;
    while (lines.size() < count) {
        line_read l = next_line(s);
        if (l.position < 0) {
            break;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

}  // namespace vesk::text

// Looking for one short text in a buffer of bytes, many bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/byte_scan.h"

namespace vesk::text {

class text_finder {
public:
    static constexpr std::size_t max_text_bytes = 128;
    // In a text, a byte that stands for any byte: a gap of the text.
    static constexpr char any_byte = '\x01';

    // text: 1 to max_text_bytes bytes (longer text is cut there), its first
    // and last bytes no gap; caseless: ASCII letters match either case.
    text_finder(std::string_view text, bool caseless);

    // Where the text first stands in bytes[0, size), or size when nowhere.
    [[nodiscard]] std::size_t find(const char* bytes, std::size_t size) const;
    std::size_t size() const { return size_; }

private:
    // Two bytes of the text that are looked for first, at their places in
    // it, in both cases when caseless, and the scan that looks for them.
    struct probes {
        std::size_t at[2];
        char bytes[2][2];
        candidate_scan scan;
    };

    // Whether the text stands at bytes[0, size_).
    bool matches_at(const char* bytes) const;
    probes probes_at(std::size_t first, std::size_t second) const;

    char text_[max_text_bytes];  // letters in lower case when caseless
    std::size_t size_;
    bool caseless_;
    bool has_gaps_ = false;
    // The rarest two bytes in text such as logs, then the first and the
    // last: in text where every line has a field, its name's rarest bytes
    // fit in every line, and the value's last byte far from them seldom.
    probes probes_[2];
    std::size_t probe_count_ = 1;
    // Which probes find uses, and how often they fitted where the text
    // didn't stand lately: misses_ times in window_bytes_ bytes looked at
    // before this call. The answers never depend on it, only the speed.
    mutable std::size_t current_ = 0;
    mutable std::size_t misses_ = 0;
    mutable std::size_t window_bytes_ = 0;
};

}  // namespace vesk::text

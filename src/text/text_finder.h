// Looking for one short text in a buffer of bytes, many bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::text {

class text_finder {
public:
    static constexpr std::size_t max_text_bytes = 128;

    // text: 1 to max_text_bytes bytes (longer text is cut there); caseless:
    // ASCII letters match either case.
    text_finder(std::string_view text, bool caseless);

    // Where the text first stands in bytes[0, size), or size when nowhere.
    [[nodiscard]] std::size_t find(const char* bytes, std::size_t size) const;
    std::size_t size() const { return size_; }

private:
    // Whether the text stands at bytes[0, size_).
    bool matches_at(const char* bytes) const;

    char text_[max_text_bytes];  // letters in lower case when caseless
    std::size_t size_;
    bool caseless_;
    // The two bytes of the text looked for first: the rarest in text, in
    // both cases when caseless.
    std::size_t probe_at_[2];
    char probe_[2][2];
    // The first of starts places (each with room for the whole text after
    // it) where both probe bytes fit, or starts.
    std::size_t (*next_candidate_)(const char* bytes, std::size_t starts, const std::size_t* at,
                                   const char (*probe)[2]);
};

}  // namespace vesk::text

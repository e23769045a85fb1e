// The record of where each line read began, newest on top. It has a fixed
// size; when full it keeps every second entry rather than growing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk {

class position_stack {
public:
    static constexpr std::size_t capacity = 6144;

    // Adds position as the newest entry. Returns true when the stack was full
    // and was compressed first: the entries numbered 2, 4, ... from the
    // oldest are kept, the others dropped.
    [[nodiscard]] bool push(std::int64_t position);
    // Removes and returns the newest entry; 0 (the start of the file) when
    // the stack is empty.
    std::int64_t pop();
    // The n-th newest entry, counting the newest as 1; the oldest when the
    // stack holds fewer than n; 0 when it is empty.
    std::int64_t nth_newest(std::size_t n) const;
    std::int64_t newest() const { return nth_newest(1); }

    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Takes the stack to the size a compression leaves it at, its entries of
    // no particular value: for filling it again from a point after which
    // every entry it then held has been dropped.
    void assume_just_compressed() { size_ = capacity / 2; }

private:
    void compress();

    std::array<std::int64_t, capacity> entries_{};
    std::size_t size_ = 0;
};

}  // namespace vesk

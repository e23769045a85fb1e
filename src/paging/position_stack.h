// The record of where each line read began, newest on top. It has a fixed
// size; when full it keeps every second entry rather than growing.
#pragma once

#include <array>
#include <bit>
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

    class counted_pushes;

private:
    friend class counted_pushes;

    // A compression leaves half the entries; whatever the stack held just
    // after one is gone once this many more have followed.
    static constexpr std::uint64_t forgetting_compressions = std::bit_width(capacity / 2);

    void compress();

    std::array<std::int64_t, capacity> entries_{};
    std::size_t size_ = 0;
};

// Pushes counted rather than made, for a run over more lines than the stack
// holds: it keeps the size the stack would have had and the lines that
// would have compressed it, and then says from which line the pushes must
// really be made for the stack to end as if every one had been.
class position_stack::counted_pushes {
public:
    explicit counted_pushes(const position_stack& stack) : size_(stack.size()) {}

    // How many pushes can be counted before the next would compress.
    std::size_t before_full() const { return capacity - size_; }
    // n pushes of positions not taken; n is at most before_full().
    void count(std::size_t n);
    // A push whose position is known. Returns true when it compresses.
    bool push(std::int64_t position);
    std::uint64_t pushes() const { return pushes_; }

    // Where the real pushes begin: at the first counted one (from_start), or
    // at the line of position that brought a compression; pushes from
    // there, that one included.
    struct replay {
        bool from_start;
        std::int64_t position;
        std::uint64_t pushes;
    };
    replay replay_point() const;
    // Readies stack, unchanged since this count began, for the pushes of
    // replay_point(); entries that every later compression drops are left
    // as they are.
    void prepare(position_stack& stack) const;

private:
    struct compression {
        std::int64_t position;
        std::uint64_t pushes_before;
    };

    std::size_t size_;
    std::uint64_t pushes_ = 0;
    std::uint64_t compressions_ = 0;
    std::array<compression, forgetting_compressions + 1> recent_{};
};

}  // namespace vesk

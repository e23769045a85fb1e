// The line-position stack.
#include "paging/position_stack.h"

namespace vesk {

bool position_stack::push(std::int64_t position)
{
    const bool full = size_ == capacity;
    if (full) {
        compress();
    }
    entries_[size_++] = position;
    return full;
}

void position_stack::compress()
{
    // entries_[0] is the oldest; keep those at odd indices (even numbers).
    std::size_t kept = 0;
    for (std::size_t i = 1; i < size_; i += 2) {
        entries_[kept++] = entries_[i];
    }
    size_ = kept;
}

std::int64_t position_stack::pop()
{
    return size_ == 0 ? 0 : entries_[--size_];
}

std::int64_t position_stack::nth_newest(std::size_t n) const
{
    if (size_ == 0) {
        return 0;
    }
    return n >= size_ ? entries_[0] : entries_[size_ - n];
}

}  // namespace vesk

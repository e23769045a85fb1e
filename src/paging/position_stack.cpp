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

void position_stack::counted_pushes::count(std::size_t n)
{
    size_ += n;
    pushes_ += n;
}

bool position_stack::counted_pushes::push(std::int64_t position)
{
    const bool full = size_ == capacity;
    if (full) {
        size_ /= 2;
        recent_[compressions_ % recent_.size()] = {position, pushes_};
        ++compressions_;
    }
    ++size_;
    ++pushes_;
    return full;
}

position_stack::counted_pushes::replay position_stack::counted_pushes::replay_point() const
{
    if (compressions_ <= forgetting_compressions) {
        return {true, 0, pushes_};
    }
    const compression& c = recent_[(compressions_ - 1 - forgetting_compressions) % recent_.size()];
    return {false, c.position, pushes_ - c.pushes_before};
}

void position_stack::counted_pushes::prepare(position_stack& stack) const
{
    if (!replay_point().from_start) {
        // As just after that compression: what it held is all dropped by
        // the compressions that follow.
        stack.size_ = capacity / 2;
    }
}

}  // namespace vesk

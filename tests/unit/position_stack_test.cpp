#include "paging/position_stack.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Pushes the line starts 0, 10, 20, ... for count lines; returns how many
// pushes compressed the stack.
int push_lines(position_stack& stack, int count)
{
    int compressions = 0;
    for (int i = 0; i < count; ++i) {
        compressions += stack.push(std::int64_t{10} * i) ? 1 : 0;
    }
    return compressions;
}

TEST(position_stack, compresses_once_when_the_6145th_line_is_pushed)
{
    position_stack stack;
    EXPECT_EQ(push_lines(stack, 6144), 0);
    EXPECT_EQ(stack.size(), 6144u);

    EXPECT_TRUE(stack.push(61440));
    EXPECT_EQ(stack.size(), 3073u);
    // The newest is the line just pushed, then the old newest; the oldest
    // kept is what was the second line, and the rest lie two lines apart.
    EXPECT_EQ(stack.nth_newest(1), 61440);
    EXPECT_EQ(stack.nth_newest(2), 61430);
    EXPECT_EQ(stack.nth_newest(3), 61410);
    EXPECT_EQ(stack.nth_newest(3073), 10);
}

TEST(position_stack, second_compression_comes_with_the_9217th_line)
{
    position_stack stack;
    EXPECT_EQ(push_lines(stack, 9216), 1);
    EXPECT_TRUE(stack.push(92160));
    // The oldest entries now lie four lines apart.
    EXPECT_EQ(stack.nth_newest(stack.size()), 30);
    EXPECT_EQ(stack.nth_newest(stack.size() - 1), 70);
}

TEST(position_stack, pop_on_an_empty_stack_gives_the_start_of_the_file)
{
    position_stack stack;
    EXPECT_EQ(stack.pop(), 0);
    EXPECT_EQ(stack.pop(), 0);
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(stack.newest(), 0);

    ASSERT_FALSE(stack.push(5));
    ASSERT_FALSE(stack.push(9));
    EXPECT_EQ(stack.pop(), 9);
    EXPECT_EQ(stack.pop(), 5);
    EXPECT_EQ(stack.pop(), 0);
}

TEST(position_stack, nth_newest_past_the_oldest_gives_the_oldest)
{
    position_stack stack;
    push_lines(stack, 5);
    EXPECT_EQ(stack.nth_newest(23), 0);
    EXPECT_EQ(stack.nth_newest(5), 0);
    EXPECT_EQ(stack.nth_newest(4), 10);
}

}  // namespace
}  // namespace vesk

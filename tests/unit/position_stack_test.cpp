#include "paging/position_stack.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// Lines counted in bulk, then pushed again from where counted_pushes says,
// leave the stack as pushing every line would have; the lines before a
// compression are counted in pieces of up to piece lines.
TEST(counted_pushes, replayed_from_its_point_the_stack_ends_as_if_every_line_was_pushed)
{
    constexpr std::size_t half = position_stack::capacity / 2;
    // The lines that make the k-th compression of an empty stack.
    const auto lines_for = [&](std::uint64_t k) { return position_stack::capacity + half * (k - 1) + 1; };
    struct case_ {
        const char* what;
        std::size_t held_before;
        std::uint64_t lines;
        std::size_t piece;
        int compressions;
    };
    const case_ cases[] = {
        {"no line", 0, 0, 1000, 0},
        {"a full stack", 0, 6144, 1000, 0},
        {"one compression", 0, 6145, 1000, 1},
        {"two compressions", 0, 9217, 7, 2},
        {"12 compressions: the start still matters", 0, lines_for(12), 5000, 12},
        {"13: the first compression's line is forgotten", 0, lines_for(13), 5000, 13},
        {"13 and a few lines more", 0, lines_for(13) + 17, 3, 13},
        {"31 compressions", 0, lines_for(31), 6144, 31},
        {"a stack holding entries before the run", 5000, lines_for(14) - 4999, 640, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto position_of = [](std::uint64_t line) { return static_cast<std::int64_t>(10 * line + 3); };
        position_stack every, counted;
        for (std::size_t i = 0; i < c.held_before; ++i) {
            (void)every.push(-static_cast<std::int64_t>(i) - 1);
            (void)counted.push(-static_cast<std::int64_t>(i) - 1);
        }
        int compressions = 0;
        for (std::uint64_t line = 0; line < c.lines; ++line) {
            compressions += every.push(position_of(line)) ? 1 : 0;
        }
        EXPECT_EQ(compressions, c.compressions);

        position_stack::counted_pushes pushes(counted);
        int counted_compressions = 0;
        for (std::uint64_t line = 0; line < c.lines;) {
            const std::size_t n = std::min<std::uint64_t>({pushes.before_full(), c.piece, c.lines - line});
            if (n == 0) {
                counted_compressions += pushes.push(position_of(line)) ? 1 : 0;
                ++line;
            } else {
                pushes.count(n);
                line += n;
            }
        }
        EXPECT_EQ(counted_compressions, c.compressions);
        ASSERT_EQ(pushes.pushes(), c.lines);

        const auto replay = pushes.replay_point();
        const std::uint64_t first = replay.from_start ? 0 : (replay.position - 3) / 10;
        EXPECT_EQ(first + replay.pushes, c.lines);
        EXPECT_EQ(replay.from_start, c.compressions <= 12);
        pushes.prepare(counted);
        for (std::uint64_t line = first; line < c.lines; ++line) {
            (void)counted.push(position_of(line));
        }
        ASSERT_EQ(counted.size(), every.size());
        for (std::size_t n = 1; n <= every.size(); ++n) {
            ASSERT_EQ(counted.nth_newest(n), every.nth_newest(n)) << "entry " << n << " from the newest";
        }
    }
}

}  // namespace
}  // namespace vesk

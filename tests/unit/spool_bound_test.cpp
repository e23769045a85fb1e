// The spool's bound against a file system and a file size limit that the
// test makes up.
#include "platform/spool_bound.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "unit/fakes.h"

namespace vesk::platform {
namespace {

using fake_space = testing::fake_spool_space;

TEST(spool_bound, leaves_five_percent_free_and_keeps_to_the_file_size_limit)
{
    struct case_ {
        const char* what;
        fake_space space;
        std::uint64_t spooled;
        std::size_t wanted;
        std::size_t room;
    };
    const auto limited = [](fake_space s, std::uint64_t limit) {
        s.limit = limit;
        return s;
    };
    const auto unknown = [](fake_space s) {
        s.known = false;
        return s;
    };
    const auto block_size_only = [](fake_space s) {
        s.fs.f_frsize = 0;
        s.fs.f_bsize = 1024;
        return s;
    };
    const case_ cases[] = {
        {"plenty of room", {500000, 1000000, 4096}, 0, 65536, 65536},
        {"room for part", {60, 1000, 4096}, 0, 65536, 10 * 4096},
        {"five percent left", {50, 1000, 4096}, 0, 65536, 0},
        {"less than that left", {10, 1000, 4096}, 0, 65536, 0},
        {"a tiny file system's reserve is a whole block", {16, 16, 4096}, 0, 1 << 20, 15 * 4096},
        {"nothing free", {0, 1000, 4096}, 0, 65536, 0},
        {"the fundamental block size unknown", block_size_only({60, 1000, 0}), 0, 65536, 10 * 1024},
        {"a file system that can't be asked", unknown({0, 1000, 4096}), 0, 65536, 65536},
        {"a file system of no size", {0, 0, 4096}, 0, 65536, 65536},
        {"near the file size limit", limited({500000, 1000000, 4096}, 100000), 99000, 4096, 1000},
        {"at the file size limit", limited({500000, 1000000, 4096}, 100000), 100000, 4096, 0},
        {"past it", limited({500000, 1000000, 4096}, 100000), 200000, 4096, 0},
        {"the file system first", limited({60, 1000, 4096}, 1 << 30), 0, 65536, 10 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_space space = c.space;
        spool_bound bound(space);
        EXPECT_EQ(bound.room(c.spooled, c.wanted), c.room);
    }
}

// Between two looks at the file system the room it gave is counted down;
// it is looked at again once a MiB has been written.
TEST(spool_bound, asks_the_file_system_once_a_mib)
{
    fake_space space(1000000, 2000000, 4096);
    spool_bound bound(space);
    constexpr std::size_t chunk = 64 * 1024;
    std::uint64_t spooled = 0;
    for (int i = 0; i < 160; ++i) {  // 10 MiB
        ASSERT_EQ(bound.room(spooled, chunk), chunk);
        bound.wrote(chunk);
        spooled += chunk;
    }
    EXPECT_EQ(space.asked, 10);

    // 100 KiB of room above the reserve of 25 blocks; then other writers
    // take the rest, unseen until the next look.
    fake_space filling(125, 500, 1024);
    spool_bound shrinking(filling);
    EXPECT_EQ(shrinking.room(0, chunk), chunk);
    shrinking.wrote(chunk);
    filling.fs.f_bavail = 0;
    EXPECT_EQ(shrinking.room(chunk, chunk), 100 * 1024 - chunk) << "counted down, not asked";
    shrinking.wrote(100 * 1024 - chunk);
    EXPECT_EQ(shrinking.room(100 * 1024, chunk), 0u);
    EXPECT_EQ(filling.asked, 1);
}

}  // namespace
}  // namespace vesk::platform

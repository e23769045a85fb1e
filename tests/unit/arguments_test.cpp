/*
 * Checks parse_start_offset against a table: blanks and one sign may lead, and text without digits
 * there gives 0.
 */
#include "driver/arguments.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(parse_start_offset, reads_a_signed_decimal_prefix)
{
    struct case_ {
        const char* text;
        std::int64_t value;
    };
    // 18446744073709551617 is 2^64 + 1, so wrapping leaves 1; 5368709120 cut to 32 bits would give
    // 1073741824.
    const case_ cases[] = {
        {"500", 500},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {" \t 42", 42},
        {"+7", 7},
        {"-300", -300},
        {"--3", 0},
        {"1 2", 1},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MIN},  // wraps modulo 2^64
        {"18446744073709551617", 1},
        {"5368709120", std::int64_t{5} << 30},  // past 2^32
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so each needs its text named.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_start_offset(c.text), c.value);
    }
}

}  // namespace
}  // namespace vesk

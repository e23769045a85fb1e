// Tests run once with each build of the byte scans that the program has,
// on this processor where it can run them, so that every build goes
// through the paths that call the scans, not only through the scans alone.
//
//     struct my_suite : vesk::testing::each_scan_variant {};
//     VESK_EACH_SCAN_VARIANT(my_suite);
//     TEST_P(my_suite, ...)
//
// The scans are that build's for the test's length; a variant that the
// processor can't run is skipped, and the skip says why.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/byte_scan.h"

namespace vesk::text {

inline void PrintTo(const byte_scan_variant& variant, std::ostream* os)
{
    *os << variant.name;
}

}  // namespace vesk::text

namespace vesk::testing {

// A suite parameterised by the variant, its cases named by it.
#define VESK_EACH_SCAN_VARIANT(suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(each_variant, suite, ::testing::ValuesIn(::vesk::text::byte_scan_variants()), \
                             [](const ::testing::TestParamInfo<::vesk::text::byte_scan_variant>& info) {   \
                                 return std::string(info.param.name);                                      \
                             })

// Skips a variant that the processor can't run, saying so.
class each_variant_of_the_scans : public ::testing::TestWithParam<text::byte_scan_variant> {
protected:
    void SetUp() override
    {
        if (!GetParam().supported) {
            GTEST_SKIP() << "this processor lacks the instructions of the " << GetParam().name << " scans";
        }
    }
};

// And makes the program's scans that variant's while the test runs.
class each_scan_variant : public each_variant_of_the_scans {
protected:
    void SetUp() override
    {
        each_variant_of_the_scans::SetUp();
        if (!IsSkipped()) {
            before_ = &text::use_byte_scan_variant(GetParam());
        }
    }
    void TearDown() override
    {
        if (before_ != nullptr) {
            text::use_byte_scan_variant(*before_);
        }
    }

private:
    const text::byte_scan_variant* before_ = nullptr;
};

}  // namespace vesk::testing

/*
 * Compares the portable functions with the C library over a wide range of arguments, then checks
 * exact results at overflow, zero, infinity and outside the domain.
 */
#include "runtime/portable_math.h"

#include <gtest/gtest.h>

namespace zentra {
namespace {

// EXPECT_DOUBLE_EQ allows four units in the last place.
TEST(portable_math, agrees_with_the_c_library) {
    // Growing by a ratio tests tiny and large arguments equally densely, in about 9100 steps. It
    // stops at 700 because exp exceeds a double just above 709.
    for (double x = 1e-9; x < 700; x *= 1.003) {
        for (const double signed_x : {x, -x}) {
            ASSERT_DOUBLE_EQ(portable::exp(signed_x), std::exp(signed_x));
            ASSERT_DOUBLE_EQ(portable::atan(signed_x), std::atan(signed_x));
            ASSERT_DOUBLE_EQ(portable::atan2(3, signed_x), std::atan2(3, signed_x));
        }
        ASSERT_DOUBLE_EQ(portable::log(x), std::log(x));
        ASSERT_DOUBLE_EQ(portable::log10(x), std::log10(x));
    }
}

TEST(portable_math, takes_the_ends_of_its_range) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(portable::exp(1e300), infinity);
    EXPECT_EQ(portable::exp(-1e300), 0);
    EXPECT_EQ(portable::log(0), -infinity);
    EXPECT_EQ(portable::log(1), 0);
    // NaN is unequal even to itself, so EXPECT_EQ cannot test for it.
    EXPECT_TRUE(std::isnan(portable::log(-1)));
    EXPECT_EQ(portable::atan(infinity), std::numbers::pi / 2);
    EXPECT_EQ(portable::atan2(0, 0), 0);
}

} // namespace
} // namespace zentra

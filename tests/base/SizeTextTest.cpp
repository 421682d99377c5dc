#include "base/SizeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {

namespace {

struct Case {
    double bytes;
    const char* text;
};

// Whole bytes below 1024, then three significant digits; a rounding that
// reaches 1024 goes on to the next unit, and the largest file size a 64-bit
// length allows reads in EiB.
TEST(ReadableSizeTest, ThreeSignificantDigitsInIecUnits) {
    const std::vector<Case> cases = {
        { 0, "0 B" },
        { 1, "1 B" },
        { 1023, "1023 B" },
        { 1023.6, "1.00 KiB" },
        { 1024, "1.00 KiB" },
        { 1536, "1.50 KiB" },
        { 10239, "10.0 KiB" },
        { 15360, "15.0 KiB" },
        { 102399, "100 KiB" },
        { 153600, "150 KiB" },
        { 1048575, "1.00 MiB" },
        { 1e12, "931 GiB" },
        { std::ldexp(1.0, 40), "1.00 TiB" },
        { std::ldexp(1.0, 50) * 1023.9, "1.00 EiB" },
        { 9223372036854775807.0, "8.00 EiB" },
        { std::ldexp(1.0, 70), "1024 EiB" },
        { -1536, "-1.50 KiB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadableSize(c.bytes), c.text) << "of " << c.bytes;
}

// The mark given.
TEST(ReadableSizeTest, TheDecimalMarkGiven) {
    EXPECT_EQ(ReadableSize(1536, ','), "1,50 KiB");
    EXPECT_EQ(ReadableSize(15360, ','), "15,0 KiB");
    EXPECT_EQ(ReadableSize(153600, ','), "150 KiB");
}

} // namespace

} // namespace velmora

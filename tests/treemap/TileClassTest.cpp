/*
 * Checks the month counts at which AgeStepOf moves from one step to the next, on both sides of
 * each boundary.
 */
#include "treemap/TileClass.h"

#include <gtest/gtest.h>

namespace velmora {

namespace {

TEST(AgeSteps, CountWholeMonthsBackFromThisOne) {
    // Months are numbered as year times 12 plus a month counted from 0, so 5 is June and a
    // difference of 12 is a year.
    const std::int32_t now = 2026 * 12 + 5; // June 2026
    const struct {
        std::int32_t back;
        AgeStep step;
    } cases[] = {
        { -30, AgeStep::ThisMonth }, // a clock set wrong
        { 0, AgeStep::ThisMonth }, { 1, AgeStep::UnderAYear }, { 11, AgeStep::UnderAYear }, { 12, AgeStep::OneYear },
        { 23, AgeStep::OneYear }, { 24, AgeStep::TwoYears }, { 59, AgeStep::TwoYears }, { 60, AgeStep::FiveYears },
        { 119, AgeStep::FiveYears }, { 120, AgeStep::TenYears },
        { now + 100 * 12, AgeStep::TenYears }, // before the year 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgeStepOf(now - c.back, now), c.step) << c.back;
}

} // namespace

} // namespace velmora

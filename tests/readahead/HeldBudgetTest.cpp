#include "readahead/HeldBudget.h"

#include <gtest/gtest.h>

namespace velmora {

namespace {

// The workers stop at the cap, and go on only once a quarter of it is free
// again; the taker gathers what it takes until the cap is reached, then
// hands back every listing at once.
TEST(HeldBudget, FullAtTheCapOpenAgainAtThreeQuarters) {
    HeldBudget budget(64);
    budget.Hold(63);
    budget.CheckFull();
    EXPECT_FALSE(budget.Full());
    budget.Hold(1);
    EXPECT_FALSE(budget.Full()) << "the cap is found reached only when checked";
    budget.CheckFull();
    EXPECT_TRUE(budget.Full());

    EXPECT_EQ(budget.Taken(3), 3u) << "once full, what is taken comes off at once";
    EXPECT_FALSE(budget.Release(3)) << "61 held: not yet a quarter free";
    EXPECT_FALSE(budget.Release(13)) << "48 held";
    EXPECT_TRUE(budget.Release(1)) << "47 held";
    EXPECT_TRUE(budget.Full()) << "until the pool reopens it";
    budget.Reopen();
    EXPECT_FALSE(budget.Full());
    EXPECT_FALSE(budget.Release(1)) << "nobody waits for room";
}

TEST(HeldBudget, TakenGatheredUntilASixteenthOfTheCap) {
    HeldBudget budget(64);
    budget.Hold(20);
    EXPECT_EQ(budget.Taken(1), std::nullopt);
    EXPECT_EQ(budget.Taken(2), std::nullopt);
    EXPECT_EQ(budget.Taken(0), std::nullopt);
    EXPECT_EQ(budget.Taken(1), 4u);
    EXPECT_EQ(budget.Taken(3), std::nullopt) << "gathered afresh";
    EXPECT_EQ(budget.Taken(10), 13u);
}

TEST(HeldBudget, NewRunHoldsNothing) {
    HeldBudget budget(64);
    budget.Hold(64);
    budget.CheckFull();
    EXPECT_EQ(budget.Taken(0), 0u) << "full: even an empty listing releases, so waiting workers are looked at";
    budget.Reset();
    EXPECT_FALSE(budget.Full());
    EXPECT_EQ(budget.Taken(1), std::nullopt);
    budget.Reset();
    EXPECT_EQ(budget.Taken(3), std::nullopt) << "what was gathered belongs to the old run";
    budget.Hold(63);
    budget.CheckFull();
    EXPECT_FALSE(budget.Full()) << "the old run's entries are off the count";
}

} // namespace

} // namespace velmora

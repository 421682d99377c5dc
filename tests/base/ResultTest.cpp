/*
 * A value or a failure made at the bottom travels up through callers that return different types,
 * and the text of failures is then checked by itself.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace velmora {

namespace {

Result<int> Parsed(bool ok) {
    if (!ok)
        return Failure::System(ENOENT, "/no/such", "opening");
    return 7;
}

// The failure passes through each caller unchanged; values go on.
Result<std::unique_ptr<int>> Doubled(bool ok) {
    VELMORA_TRY(const int value, Parsed(ok));
    return std::make_unique<int>(value * 2);
}

Result<void> Checked(bool ok) {
    VELMORA_CHECK(Doubled(ok));
    return {};
}

} // namespace

TEST(Result, ValuesAndFailuresPassThroughCallers) {
    const Result<std::unique_ptr<int>> doubled = Doubled(true);
    ASSERT_TRUE(doubled.Ok());
    // The first star reaches the pointer, the second its int: 7 doubled is 14.
    EXPECT_EQ(**doubled, 14);
    EXPECT_TRUE(Checked(true).Ok());

    const Result<void> failed = Checked(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Error().error, ENOENT);
    EXPECT_EQ(failed.Error().what, "opening");
    // The message joins the path and the system's text; "opening" stays in what alone.
    EXPECT_EQ(failed.Error().Message(), "/no/such: No such file or directory");
    EXPECT_EQ(Parsed(false).ValueOr(-1), -1);
}

TEST(Result, AReasonInWordsStandsForTheSystemsOne) {
    EXPECT_EQ(Failure::Said("not a whole number", "x.json").Message(), "x.json: not a whole number");
    EXPECT_EQ(Failure::Said("more than one tree").Message(), "more than one tree");
    // With an empty path the colon goes too.
    EXPECT_EQ(Failure::System(EACCES, "").Message(), "Permission denied");
}

} // namespace velmora

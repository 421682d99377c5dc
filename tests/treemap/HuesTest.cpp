#include "treemap/Hues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace velmora {

namespace {

std::vector<std::string_view> Views(const std::vector<std::string>& names) {
    return { names.begin(), names.end() };
}

// Names "n0", "n1", ...: enough of them that some share a first choice.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(std::string("n").append(std::to_string(i)));
    return names;
}

TEST(HuesTest, SiblingsNeverSharePlacesAndEarlierNamesKeepTheirFirstChoice) {
    for (const int count : { 1, 5, 21, 22, 300 }) {
        SCOPED_TRACE(count);
        std::vector<std::string> names = Numbered(count);
        // The order given does not matter, only the names.
        std::reverse(names.begin(), names.end());
        const std::vector<std::uint32_t> places = SiblingHuePlaces(Views(names));
        // The first choices are all taken before any sibling goes past them.
        std::set<std::uint32_t> onTheWheel;
        for (const std::uint32_t place : places) {
            if (place < kHueChoices) {
                EXPECT_TRUE(onTheWheel.insert(place).second) << place;
            }
        }
        EXPECT_EQ(onTheWheel.size(), std::min<std::size_t>(names.size(), kHueChoices));
        std::vector<std::size_t> order(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
        std::set<std::uint32_t> chosen;
        for (const std::size_t i : order) {
            const std::uint32_t first = FirstHuePlace(names[i]);
            if (chosen.insert(first).second) {
                EXPECT_EQ(places[i], first) << names[i] << " is the first in name order to choose it";
            } else {
                EXPECT_NE(places[i], first) << names[i];
            }
        }
    }
    EXPECT_EQ(SiblingHuePlaces({}), std::vector<std::uint32_t>());
}

// Every sibling removed in turn: those that had their first choice keep it,
// so only a sibling that had given way to the removed one may change.
TEST(HuesTest, ARemovedSiblingLeavesTheOthersFirstChoicesAlone) {
    const std::vector<std::string> names = Numbered(12);
    const std::vector<std::uint32_t> before = SiblingHuePlaces(Views(names));
    int kept = 0;
    for (std::size_t gone = 0; gone < names.size(); ++gone) {
        std::vector<std::string> rest = names;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(gone));
        const std::vector<std::uint32_t> after = SiblingHuePlaces(Views(rest));
        for (std::size_t i = 0, j = 0; i < names.size(); ++i) {
            if (i == gone)
                continue;
            if (before[i] == FirstHuePlace(names[i])) {
                EXPECT_EQ(after[j], before[i]) << names[i] << " without " << names[gone];
                ++kept;
            }
            ++j;
        }
    }
    EXPECT_GT(kept, 0);

    // Past the first choices a place is the name's alone to say.
    const std::vector<std::string> many = Numbered(300);
    const std::vector<std::uint32_t> all = SiblingHuePlaces(Views(many));
    const auto past = std::find_if(all.begin(), all.end(), [](std::uint32_t place) { return place >= kHueChoices; });
    ASSERT_NE(past, all.end());
    std::vector<std::string> fewer = many;
    fewer.erase(fewer.begin() + (past - all.begin()));
    std::vector<std::uint32_t> expected = all;
    expected.erase(expected.begin() + (past - all.begin()));
    EXPECT_EQ(SiblingHuePlaces(Views(fewer)), expected);
}

TEST(HuesTest, FirstChoicesAreOfTheBytesAndHuesOnTheWheel) {
    // Not UTF-8, empty, and bytes past 127: a place on the wheel each.
    for (const std::string& name : { std::string("\xff\xfe", 2), std::string(), std::string("caf\xc3\xa9") })
        EXPECT_LT(FirstHuePlace(name), kHueChoices);
    EXPECT_NE(FirstHuePlace("a"), FirstHuePlace("A")) << "a and A are two names";
    for (std::uint32_t place = 0; place < 1000; ++place) {
        EXPECT_GE(HueAt(place), 0.0);
        EXPECT_LT(HueAt(place), 1.0);
    }
    // Places on the wheel lie far apart: the nearest two of the first choices.
    std::vector<double> hues;
    for (std::uint32_t place = 0; place < kHueChoices; ++place)
        hues.push_back(HueAt(place));
    std::sort(hues.begin(), hues.end());
    double nearest = 1 + hues.front() - hues.back();
    for (std::size_t i = 1; i < hues.size(); ++i)
        nearest = std::min(nearest, hues[i] - hues[i - 1]);
    EXPECT_GT(nearest * 360, 10.0);
}

} // namespace

} // namespace velmora

#include "readahead/DiskWait.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {

namespace {

// Turns fed as a string, 's' for one that slept and '.' for one that did
// not; what the detector makes of them, after each turn, is written the same
// way: 'W' waiting, 'B' just began to wait, '-' not waiting.
std::string Feed(DiskWaitDetector& detector, const std::string& turns) {
    std::string seen;
    for (const char turn : turns) {
        const bool began = detector.Count(turn == 's');
        EXPECT_EQ(detector.WaitingSeen(), detector.Waiting());
        seen += began ? 'B' : detector.Waiting() ? 'W' : '-';
    }
    return seen;
}

TEST(DiskWaitDetector, WaitsAfterAFewSleptTurnsAndStopsAfterAsManyQuiet) {
    struct Case {
        const char* name;
        std::string turns;
        std::string seen;
    };
    const Case cases[] = {
        { "four slept turns", "ssss", "---B" },
        { "a quiet turn takes one back", "ss.sss", "-----B" },
        { "quiet first counts for nothing", "....ssss", "-------B" },
        { "as many quiet turns as slept past four", "sssss..", "---BWW-" },
        { "begins again after a pause", "ssss.s", "---B-B" },
        // Past its bound the score grows no more: sixteen slept turns and
        // a hundred are undone by the same thirteen quiet ones.
        { "sixteen slept", std::string(16, 's') + std::string(13, '.'),
            "---B" + std::string(12, 'W') + std::string(12, 'W') + "-" },
        { "a hundred slept", std::string(100, 's') + std::string(13, '.'),
            "---B" + std::string(96, 'W') + std::string(12, 'W') + "-" },
    };
    for (const Case& c : cases) {
        DiskWaitDetector detector;
        EXPECT_EQ(Feed(detector, c.turns), c.seen) << c.name;
    }
}

} // namespace

} // namespace velmora

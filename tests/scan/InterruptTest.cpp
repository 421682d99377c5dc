#include "tests/scan/RandomTree.h"
#include "tests/scan/ScanFixture.h"

#include <cerrno>
#include <random>
#include <sstream>

namespace velmora {

namespace {

// Stop and Cancel at random entries, then resumed runs until nothing is
// pending, must end exactly where one uninterrupted run ends: same items, same
// order, same figures.
using Interrupt = SettingsKept;

TEST_F(Interrupt, ResumedRunsEqualOneUninterruptedRun) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::int32_t clusters[] = { 0, 100, 4096 };
        Global::ClusterSize = clusters[rng() % 3];
        Global::FileThreshold = static_cast<std::int32_t>(rng() % 2000000);
        const std::size_t batch = 1 + rng() % 5;

        ScriptedReader reader(batch);
        MakeRandomTree(reader, rng, "/t");
        auto makeRoot = [] {
            auto root = std::make_shared<tItem>();
            root->sPath = Text("/t");
            root->sParent = Text("/parent");
            return root;
        };
        auto makeParent = [] {
            auto parent = std::make_shared<tItem>();
            parent->sPath = Text("/parent");
            parent->bDone = kTrue;
            return parent;
        };

        ItemStore expected;
        expected.Add(makeParent());
        expected.Add(makeRoot());
        TestHost plain;
        ASSERT_EQ(ScanPending(expected, plain, reader), RunEnd::Done);

        ItemStore items;
        items.Add(makeParent());
        items.Add(makeRoot());
        TestHost host;
        std::bernoulli_distribution stop(0.03);
        host.onPump = [&](int) {
            if (stop(rng))
                host.iStop = 1;
        };
        int runs = 0;
        RunEnd end = RunEnd::Cancelled;
        while (end == RunEnd::Cancelled) {
            ASSERT_LT(++runs, 5000);
            // Cancel now and then, otherwise Yes or No (both leave the same figures).
            for (int i = 0; i < 8; ++i)
                host.answers.push_back(rng() % 4 == 0 ? Answer::Cancel : (rng() % 2 ? Answer::Yes : Answer::No));
            end = ScanPending(items, host, reader);
            host.answers.clear();
            ASSERT_FALSE(reader.IsOpen());
        }
        EXPECT_EQ(Dump(items), Dump(expected));
        EXPECT_EQ(StatsDisagreements(items), "");
    }
}

} // namespace

} // namespace velmora

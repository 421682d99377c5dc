#include "tests/scan/ScanFixture.h"

#include <cerrno>
#include <random>
#include <sstream>

namespace {

// A random tree with files of all sizes, some failing entries and some
// directories that cannot be opened or fail part way.
void MakeRandomTree(ScriptedReader& reader, std::mt19937& rng, const std::string& root) {
    std::vector<std::pair<std::string, int>> todo { { root, 0 } };
    int made = 0;
    while (!todo.empty()) {
        auto [path, depth] = todo.back();
        todo.pop_back();
        std::vector<ScriptedReader::Entry> entries;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) {
            std::string name = "e" + std::to_string(i);
            if (depth < 5 && made < 400 && rng() % 3 == 0) {
                entries.push_back(Sub(name));
                todo.emplace_back(path + "/" + name, depth + 1);
                ++made;
            } else {
                std::int64_t length = rng() % 4 == 0 ? 0 : static_cast<std::int64_t>(rng() % 3000000);
                entries.push_back(File(name, length, rng() % 40 == 0 ? EIO : 0));
            }
            if (rng() % 30 == 0)
                entries.push_back(Sub(rng() % 2 ? "." : ".."));
        }
        ScriptedReader::Dir& dir = reader.AddDir(path, std::move(entries));
        if (depth > 0 && rng() % 25 == 0)
            dir.openError = EACCES;
        else if (rng() % 30 == 0) {
            dir.readError = EIO;
            dir.readErrorAfter = rng() % (dir.entries.size() + 1);
        }
    }
}

std::string Dump(const ItemStore& items) {
    std::ostringstream out;
    for (const ItemPtr& item : items) {
        out << item->sPath.view() << '\t' << item->sType.view() << '\t' << item->nSize << '\t' << item->iFiles << '\t'
            << item->nLocalSize << '\t' << item->iLocalFiles << '\t' << item->sParent.view() << '\t' << item->bDone
            << '\n';
    }
    return out.str();
}

// Stop and Cancel at random entries, then resumed runs until nothing is
// pending, must end exactly where one uninterrupted run ends: same items, same
// order, same figures.
TEST(Interrupt, ResumedRunsEqualOneUninterruptedRun) {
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
    }
    Global::ClusterSize = Global::kDefaultClusterSize;
    Global::FileThreshold = Global::kDefaultFileThreshold;
}

} // namespace

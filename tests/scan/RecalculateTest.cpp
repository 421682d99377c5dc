/*
 * Checks that recalculating one directory leaves the items as a fresh scan of the current tree
 * would. The tests scan a scripted tree, change it, recalculate, and compare whole maps: ByKey
 * takes the figures of a store, and Fresh scans the same reader again for the expected ones. The
 * tree must be changed before Fresh is called, as it reads whatever the reader holds then. The
 * last test mixes stops, changes and recalculations at random, and finishes pending work before it
 * checks the sums.
 */
#include "scan/Recalculate.h"
#include "scan/Go.h"
#include "tests/scan/ScanFixture.h"

#include <cerrno>
#include <map>
#include <random>

namespace velmora {

namespace {

// The part of an item that has to match. The sizes are sums of whole numbers, which doubles hold
// exactly at this scale, so plain equality works whatever the order of adding.
struct Figures {
    std::string type;
    double nSize;
    std::int32_t iFiles;
    double nLocalSize;
    std::int32_t iLocalFiles;
    std::int16_t bDone;
    // The defaulted comparison takes in a new field by itself; the output operator below has to be
    // extended by hand.
    bool operator==(const Figures&) const = default;
};

// GoogleTest finds this operator through the namespace of Figures and uses it to print maps that
// differ.
std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << f.type << ' ' << f.nSize << ' ' << f.iFiles << ' ' << f.nLocalSize << ' ' << f.iLocalFiles << ' '
               << f.bDone;
}

// Keyed by path, so the order of the items is not compared. Two items with one path would leave
// only the later one.
std::map<std::string, Figures> ByKey(const ItemStore& items) {
    std::map<std::string, Figures> figures;
    for (const ItemPtr& item : items)
        figures[item->sPath.str()]
            = { item->sType.str(), item->nSize, item->iFiles, item->nLocalSize, item->iLocalFiles, item->bDone };
    return figures;
}

class RecalculateTest : public ScanFixture {
protected:
    // With clusters of 100, y and w count as 100 and z as 300. So /r/a/c holds 400, /r/a 5400 and
    // /r 5600. Only x is larger than the file threshold.
    RecalculateTest() {
        Global::ClusterSize = 100;
        Global::FileThreshold = 1000;
        reader.AddDir("/r", { Sub("a"), Sub("b"), File("f", 10) });
        reader.AddDir("/r/a", { Sub("c"), File("x", 5000) });
        reader.AddDir("/r/a/c", { File("y", 1), File("z", 250) });
        reader.AddDir("/r/b", { File("w", 99) });
    }
    // What a fresh Go of the same text over the reader's tree as it is now gives.
    std::map<std::string, Figures> Fresh(const char* text) {
        // A store and host of its own keep the test's items, prompts and list untouched.
        ItemStore fresh;
        TestHost quiet;
        ScanStartText(fresh, quiet, reader, text);
        return ByKey(fresh);
    }
};

TEST_F(RecalculateTest, UnchangedDirectoryKeepsEveryFigure) {
    ScanStartText(items, host, reader, "/r");
    const auto before = ByKey(items);
    // A middle directory, a leaf, the root and a sibling, each recalculated on what the round
    // before left, so a small drift would add up.
    for (const char* key : { "/r/a", "/r/a/c", "/r", "/r/b" }) {
        SCOPED_TRACE(key);
        Recalculate(items, host, reader, key);
        EXPECT_EQ(ByKey(items), before);
        EXPECT_EQ(host.list, std::vector<std::string> { key }); // its view at the end
    }
    // The maps do not show positions, so the root's place at the head of the list is checked
    // apart.
    EXPECT_EQ(items.Item(1)->sPath, "/r");
}

TEST_F(RecalculateTest, ChangesBelowGiveTheFiguresOfAFreshGo) {
    ScanStartText(items, host, reader, "/r;/other");
    // AddDir replaces the whole listing. /r/a now comes to 7000 + 1200 + 300 + 100 = 8600, and /r
    // to 8800.
    reader.AddDir("/r/a", { Sub("c"), Sub("new"), File("x", 7000), File("added", 1200) }); // grown, added
    reader.AddDir("/r/a/c", { File("z", 250) }); // removed one
    reader.AddDir("/r/a/new", { File("n", 3) });
    Recalculate(items, host, reader, "/r/a");
    EXPECT_EQ(ByKey(items), Fresh("/r;/other"));
    EXPECT_EQ(items.Find("/r/a/c/y"), nullptr);
}

// Given up after an access error, or left by Stop: either way the directory
// had added nothing to its ancestors, and they stay exact.
TEST_F(RecalculateTest, UnfinishedDirectoriesKeepAncestorsExact) {
    reader["/r/a"].openError = EACCES;
    ScanStartText(items, host, reader, "/r");
    // These 100 never reached /r. A recalculation that took them off there first would leave /r
    // 100 short.
    ASSERT_EQ(items.Find("/r/a")->nSize, 100); // its provisional size
    reader["/r/a"].openError = 0;
    Recalculate(items, host, reader, "/r/a");
    EXPECT_EQ(ByKey(items), Fresh("/r"));

    items.Clear();
    // Stops once /r/a has been read far enough to find c, which leaves /r/a itself unfinished.
    host.onPump = [&](int) {
        if (items.Find("/r/a/c"))
            host.iStop = 1;
    };
    ScanStartText(items, host, reader, "/r");
    // Left in place, the handler would stop the recalculation too as soon as c is found again.
    host.onPump = nullptr;
    ASSERT_EQ(items.Find("/r/a")->bDone, kFalse);
    Recalculate(items, host, reader, "/r/a");
    EXPECT_EQ(ByKey(items), Fresh("/r"));
}

// A directory replaced by a link since it was scanned is given up when it is
// recalculated, as the scan gives it up: nothing of the link's target counts.
TEST_F(RecalculateTest, DirectoryReplacedByALinkIsGivenUp) {
    reader.AddDir("/elsewhere", { Sub("deep"), File("big", 90000) });
    for (const char* text : { "/r", "/r;/r/b/none" }) {
        SCOPED_TRACE(text);
        // Takes away the link of the round before, so that the scan meets a real directory.
        reader.SetLink("/r/a", std::nullopt);
        ScanStartText(items, host, reader, text);
        // The scan may have prompted as well; the count below is for the recalculation alone.
        host.prompts.clear();
        reader.SetLink("/r/a", "/elsewhere");
        Recalculate(items, host, reader, "/r/a");
        ASSERT_EQ(host.prompts.size(), 1u);
        EXPECT_EQ(host.prompts[0].text, "Error accessing directory /r/a:\rSuppress further error messages?");
        // Only f and w are left, 10 and 99 bytes, rounded up to 100 each.
        EXPECT_EQ(At("/r").nSize, 200);
        EXPECT_EQ(At("/r").iFiles, 2);
        EXPECT_EQ(At("/r/a").nSize, 0);
        // A directory given up counts as done, unlike one left by Stop, whose bDone stays kFalse.
        EXPECT_EQ(At("/r/a").bDone, kTrue);
        EXPECT_EQ(items.Find("/r/a/deep"), nullptr);
        EXPECT_EQ(items.Find("/r/a/big"), nullptr);
    }
}

TEST_F(RecalculateTest, Command) {
    ScanStartText(items, host, reader, "/r;/s");
    const auto before = ByKey(items);

    // With nothing selected the command does nothing, not even prompt.
    RecalculateCommand(items, host, reader, std::nullopt, "");
    EXPECT_TRUE(host.prompts.empty());

    // A file leads to a question about its directory, and No must leave the figures as they were.
    host.answers = { Answer::No };
    RecalculateCommand(items, host, reader, "/r/a/x", "File");
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].text,
        "Single files can't be recalculated -- you must recalculate the directory containing it.  \r"
        "Proceed with recalculation of /r/a ?");
    EXPECT_EQ(host.prompts[0].buttons, Buttons::YesNo);
    EXPECT_EQ(host.prompts[0].icon, Icon::Question);
    EXPECT_EQ(host.prompts[0].defaultButton, DefaultButton::First);
    EXPECT_TRUE(host.prompts[0].title.empty());
    EXPECT_EQ(ByKey(items), before);

    // The prompts are not cleared in between, so this message is the second one.
    RecalculateCommand(items, host, reader, "Entire System", "");
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[1].text,
        "\"Entire System\" can't be recalculated.  Please recalculate the directory or drive in which you are "
        "interested.");
    EXPECT_EQ(host.prompts[1].buttons, Buttons::OK);
    EXPECT_EQ(host.prompts[1].icon, Icon::None);
    EXPECT_EQ(ByKey(items), before);

    // The tree changes before the Yes, so a command that did nothing would fail the comparison.
    reader.AddDir("/r/a", { Sub("c"), File("x", 5000), File("more", 1) });
    host.answers = { Answer::Yes };
    RecalculateCommand(items, host, reader, "/r/a/x", "File");
    EXPECT_EQ(ByKey(items), Fresh("/r;/s"));
    EXPECT_EQ(host.list, std::vector<std::string> { "/r/a" });
}

// Any mix of runs, stops and recalculations over a changing tree ends, once
// nothing is pending, with the figures of one fresh scan of the tree as it is.
TEST_F(RecalculateTest, RandomStopsAndRecalculationsStayExact) {
    // The seed fixes the tree, the stops and the choices, so a failing round can be repeated from
    // its trace.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        ScriptedReader tree(1 + rng() % 3);
        std::vector<std::string> dirs { "/t" };
        // The path is taken by value: callers pass an element of dirs, and the push_back inside
        // may move the vector's storage. Paths dropped from the tree stay in dirs, so a directory
        // that nothing leads to may be regrown.
        auto regrow = [&](std::string dir) {
            std::vector<ScriptedReader::Entry> entries;
            for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) {
                const std::string name = std::string("e").append(std::to_string(rng() % 8));
                bool taken = false;
                for (const auto& e : entries)
                    taken = taken || e.name == name;
                // A listing must not hold a name twice; a repeated draw is skipped, which gives
                // fewer entries.
                if (taken)
                    continue;
                // The length bounds the depth. Paths grow by 3 from "/t", so one of 17 characters
                // may still get subdirectories and one of 20 may not.
                if (dir.size() < 20 && rng() % 3 == 0) {
                    entries.push_back(Sub(name));
                    dirs.push_back(dir + "/" + name);
                } else {
                    entries.push_back(File(name, static_cast<std::int64_t>(rng() % 3000)));
                }
            }
            tree.AddDir(dir, std::move(entries));
        };
        // Goes by index and asks for the size again each time, because regrow appends to dirs
        // during the loop.
        for (std::size_t i = 0; i < dirs.size(); ++i)
            regrow(dirs[i]);

        ItemStore store;
        TestHost stopping;
        std::bernoulli_distribution stop(0.05);
        stopping.onPump = [&](int) {
            if (stop(rng))
                stopping.iStop = 1;
        };
        ScanStartText(store, stopping, tree, "/t");
        for (int step = 0; step < 12; ++step) {
            if (rng() % 2)
                regrow(dirs[rng() % dirs.size()]);
            std::vector<std::string> keys;
            // Keys come from the store, not the tree, so a directory that has since vanished may
            // be picked. The root keeps keys from being empty, which the modulo below needs.
            for (const ItemPtr& item : store) {
                if (!(item->sType == TypeFile()))
                    keys.push_back(item->sPath.str());
            }
            Recalculate(store, stopping, tree, keys[rng() % keys.size()]);
        }
        // Without further stops the loop below can work off what is pending.
        stopping.onPump = nullptr;
        while (store.LastPending() != 0)
            ScanPending(store, stopping, tree);

        // Every directory holds its own files plus what the directories below
        // it hold (a directory never scanned to its end holds nothing).
        std::map<std::string, std::pair<double, std::int32_t>> below;
        for (const ItemPtr& item : store) {
            // Adds up what the direct subdirectories hold; an item without a parent adds to
            // nothing.
            if (item->sType == TypeDir() && !item->sParent.empty()) {
                below[item->sParent.str()].first += item->nSize;
                below[item->sParent.str()].second += item->iFiles;
            }
        }
        // Checks only that the store agrees with itself, since directories changed after their
        // last reading may still show old figures.
        for (const ItemPtr& item : store) {
            if (!(item->sType == TypeDir()))
                continue;
            SCOPED_TRACE(item->sPath.str());
            // For a directory without subdirectories the lookup creates a zero pair, so its total
            // must equal its own files.
            EXPECT_EQ(item->nSize, item->nLocalSize + below[item->sPath.str()].first);
            EXPECT_EQ(item->iFiles, item->iLocalFiles + below[item->sPath.str()].second);
        }
        // And a last recalculation of the root reads the tree as it is now.
        Recalculate(store, stopping, tree, "/t");
        // The reference is scanned after the last change to the tree, so both stores describe the
        // same state.
        ItemStore fresh;
        TestHost quiet;
        ScanStartText(fresh, quiet, tree, "/t");
        EXPECT_EQ(ByKey(store), ByKey(fresh));
    }
}

} // namespace

} // namespace velmora

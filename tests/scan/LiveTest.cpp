/*
 * Tests how changes reported for directories lead to parts of a scan being counted again. Changes
 * enter LiveUpdates with a time; Due and NextDue tell what has waited long enough, and RunDue
 * recalculates those directories in the store. All times are numbers passed in by the tests, so
 * nothing waits for a real clock. The first tests look at the marks alone, while the later ones
 * run against a scripted tree and mostly compare the store with a fresh scan of it.
 */
#include "scan/Live.h"

#include "scan/Go.h"
#include "tests/scan/ScanFixture.h"

#include <utility>

namespace velmora {

namespace {

// A change of directory at a time, or a lost queue where directory is empty.
struct Change {
    double at;
    std::string directory;
};

// One sequence of changes, and what must be due when it is looked at afterwards.
struct MarkCase {
    const char* name;
    std::vector<Change> changes;
    double looked; // when Due is asked
    std::vector<std::string> due;
    std::optional<double> next; // NextDue at the last change
};

// RefreshTime 5, settle 0.5.
const MarkCase kMarkCases[] = {
    { "SettledAfterHalfASecond", { { 0, "/r/a" } }, 0.5, { "/r/a" }, 0.5 },
    { "NotBeforeItSettled", { { 0, "/r/a" } }, 0.49, {}, 0.5 },
    { "ALaterChangePutsItOff", { { 0, "/r/a" }, { 0.3, "/r/a" } }, 0.6, {}, 0.8 },
    { "DueAtRefreshTimeWhileItKeepsChanging",
        { { 0, "/r/a" }, { 1, "/r/a" }, { 2, "/r/a" }, { 3, "/r/a" }, { 4, "/r/a" }, { 4.9, "/r/a" } }, 5, { "/r/a" },
        5 },
    { "ChildCoveredByAParentMarkedBefore", { { 0, "/r" }, { 0.2, "/r/a/b" } }, 0.7, { "/r" }, 0.7 },
    { "ChildMarkedFirstGoesIntoItsParent", { { 0, "/r/a/b" }, { 4.8, "/r" } }, 5, { "/r" }, 5 },
    { "SiblingsOfOnePrefixStayApart", { { 0, "/r/a" }, { 0, "/r/a-b" }, { 0, "/r/a b" } }, 0.5,
        { "/r/a", "/r/a b", "/r/a-b" }, 0.5 },
    { "RootOfTheFileSystemCoversAll", { { 0, "/x/y" }, { 0, "/" }, { 0, "/z" } }, 0.5, { "/" }, 0.5 },
    { "EachDirectoryOnItsOwnClock", { { 0, "/r/a" }, { 0.4, "/r/b" } }, 0.6, { "/r/a" }, 0.5 },
    { "RelativeRootsToo", { { 0, "t/sub" }, { 0, "t" } }, 0.5, { "t" }, 0.5 },
    { "LostQueueIsPendingButNamesNoDirectory", { { 0, "" } }, 1, {}, 0.5 },
};

class LiveMarkTest : public ScanFixture, public ::testing::WithParamInterface<MarkCase> { };

// A directory is due half a second after its last change, but no later than RefreshTime after its
// first. Changes at 0 and 0.3 give 0.8; changes going on until 4.9 would give 5.4 and are held to
// 5. A parent that takes in a child keeps the child's earlier start: a child at 0 and its parent
// at 4.8 are due at 5, not 5.3.
TEST_P(LiveMarkTest, DueAsTheClockSays) {
    const MarkCase& c = GetParam();
    Global::RefreshTime = 5;
    LiveUpdates live(0.5);
    EXPECT_FALSE(live.Pending());
    EXPECT_EQ(live.NextDue(), std::nullopt);
    for (const Change& change : c.changes) {
        // Each change is taken in a batch of its own, with its own time. An empty directory stands
        // for a queue that overflowed, where it is not known what changed.
        std::vector<WatchChange> changes(1);
        changes[0].directory = change.directory;
        changes[0].name = change.directory.empty() ? "" : "entry";
        changes[0].overflow = change.directory.empty();
        live.Take(changes, change.at);
    }
    EXPECT_TRUE(live.Pending());
    // Asking what is due does not use up the marks: NextDue still gives the same time afterwards.
    EXPECT_EQ(live.Due(c.looked), c.due);
    EXPECT_EQ(live.NextDue(), c.next);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveMarkTest, ::testing::ValuesIn(kMarkCases),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

class LiveUnwatchedTest : public ScanFixture { };

// Directories without a watch report nothing, so they come due by time alone: marked at 10 with a
// RefreshTime of 2, they are due at 12. They do not count as pending, since no change is known.
// /r/u/deeper is left out because /r/u covers it.
TEST_F(LiveUnwatchedTest, RecountedAtEachRefreshTimeWithoutBeingPending) {
    Global::RefreshTime = 2;
    LiveUpdates live(0.5);
    live.MarkUnwatched({ "/r/u", "/r/u/deeper", "/r/v" }, 10);
    EXPECT_FALSE(live.Pending());
    EXPECT_EQ(live.NextUnwatched(), 12);
    EXPECT_EQ(live.NextDue(), 12);
    EXPECT_EQ(live.Due(11.9), std::vector<std::string>());
    EXPECT_EQ(live.Due(12), (std::vector<std::string> { "/r/u", "/r/v" }));
    // Watched again since: no longer recounted.
    live.MarkUnwatched({ "/r/v" }, 12);
    // The new list replaces the old one, which drops /r/u, but /r/v keeps its earlier time and
    // does not start again from 12.
    EXPECT_EQ(live.Due(12), std::vector<std::string> { "/r/v" });
}

// Records what the engine asks of the watch; the changes are the test's.
class RecordingWatch final : public DirWatch {
public:
    bool Add(int, std::string_view path) override {
        calls.push_back("add " + std::string(path));
        return true;
    }
    void ForgetBelow(std::string_view path) override { calls.push_back("forget " + std::string(path)); }
    void Clear() override { }
    int Descriptor() const override { return -1; }
    // Hands over the queued changes and leaves the queue empty, so each is given once, and one
    // added during a recalculation waits for the next call.
    std::vector<WatchChange> Take() override { return std::exchange(changes, {}); }
    std::size_t Watched() const override { return 0; }
    bool LimitReached() const override { return false; }
    std::uint64_t Limit() const override { return 0; }
    std::vector<std::string> Unwatched() const override { return {}; }

    std::vector<WatchChange> changes;
    std::vector<std::string> calls;
};

// Sorted, so two stores compare equal by what they hold, whatever the order of their items.
std::vector<std::string> Dump(const ItemStore& items) {
    std::vector<std::string> lines;
    for (const ItemPtr& item : items)
        lines.push_back(item->sPath.str() + " " + std::to_string(item->nSize) + " " + std::to_string(item->iFiles));
    std::sort(lines.begin(), lines.end());
    return lines;
}

class LiveRunTest : public ScanFixture {
protected:
    LiveRunTest() {
        reader.AddDir("/r", { Sub("a"), Sub("b"), File("f", 10) });
        reader.AddDir("/r/a", { Sub("c"), File("x", 50) });
        reader.AddDir("/r/a/c", { File("y", 1) });
        reader.AddDir("/r/b", { File("w", 99) });
        ScanStartText(items, host, reader, "/r");
        // Put in place of the view the scan has set, so a recalculation that touched the view
        // would be noticed.
        host.list = { "the view shown" };
    }
    // The figures to expect: the same script scanned from nothing, with a store and host of its
    // own so that the ones under test stay untouched.
    std::vector<std::string> Fresh() {
        ItemStore fresh;
        TestHost quiet;
        ScanStartText(fresh, quiet, reader, "/r");
        return Dump(fresh);
    }
    // Only queues the change at the watch; it takes effect once the queue is taken, by the test or
    // by RunDue.
    void Changed(const std::string& directory) { watch.changes.push_back({ directory, "entry", false }); }

    LiveUpdates live { 0.5 };
    RecordingWatch watch;
};

TEST_F(LiveRunTest, DueDirectoriesRecalculatedOnceEachTheViewLeftAlone) {
    reader.AddDir("/r/a/c", { File("y", 1), File("new", 1000) });
    reader.AddDir("/r/b", {});
    Changed("/r/a/c");
    Changed("/r/a");
    Changed("/r/b");
    live.Take(watch.Take(), 0);
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0.4), 0u);
    // Three directories changed but two are recalculated, since /r/a/c is counted again as part of
    // /r/a.
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0.5), 2u);
    EXPECT_FALSE(live.Pending());
    EXPECT_EQ(Dump(items), Fresh());
    EXPECT_EQ(host.list, std::vector<std::string> { "the view shown" });
    // The old watches go before the directory is read again.
    EXPECT_EQ(watch.calls, (std::vector<std::string> { "forget /r/a", "forget /r/b" }));
}

TEST_F(LiveRunTest, GoneDirectoryRecalculatesItsNearestAncestorStillStored) {
    reader.AddDir("/r", { Sub("b"), File("f", 10) });
    Changed("/r/a/c/gone/deeper");
    Changed("/r/a/c");
    live.Take(watch.Take(), 0);
    // With this item gone too, the nearest stored directory above both changes is /r/a, so the two
    // lead to a single recalculation.
    items.Remove("/r/a/c");
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 1), 1u);
    // Only /r/a is left to it, and a fresh scan no longer has that.
    EXPECT_EQ(watch.calls, std::vector<std::string> { "forget /r/a" });
}

TEST_F(LiveRunTest, SubtreeRemovedWhileItsRecalculationRunsIsRecalculatedAfter) {
    reader.AddDir("/r/a", { Sub("c"), File("x", 50), File("grown", 7) });
    // Changes the tree in the middle of the recalculation: just as /r/a/c is to be opened it
    // disappears, and a change of its parent is queued.
    reader.onOpen = [&](const std::string& path) {
        if (path != "/r/a/c")
            return;
        reader.onOpen = nullptr;
        reader.AddDir("/r/a", { File("x", 50), File("grown", 7) });
        reader["/r/a/c"].openError = ENOENT;
        Changed("/r/a");
    };
    Changed("/r/a");
    live.Take(watch.Take(), 0);
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0.5), 1u);
    // The change that came meanwhile settles in its turn.
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 1.0), 0u);
    // The queued change is first taken by the call at 1.0 and has to settle from there, so it is
    // due at 1.5.
    EXPECT_TRUE(live.Pending());
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 1.5), 1u);
    EXPECT_FALSE(live.Pending());
    EXPECT_EQ(Dump(items), Fresh());
    // A directory that vanished during a live recalculation must not bring up a question to the
    // user.
    EXPECT_EQ(host.prompts.size(), 0u);
}

TEST_F(LiveRunTest, StoppedRecalculationStaysDueAndResumesNoRun) {
    reader.AddDir("/r/a", { Sub("c"), File("x", 50), File("y", 5) });
    Changed("/r/a");
    Changed("/r/b");
    live.Take(watch.Take(), 0);
    host.onPump = [&](int) { host.iStop = 1; };
    // The first directory was begun and then stopped, and /r/b was not begun at all. Both stay
    // due, so neither change is lost.
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0.5), 1u);
    EXPECT_NE(items.LastPending(), 0u);
    EXPECT_TRUE(live.Pending());
    EXPECT_EQ(live.Due(1.0), (std::vector<std::string> { "/r/a", "/r/b" }));
    // While a stopped run has items pending, RunDue begins nothing, even though two directories
    // are due, and leaves those items as they are.
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 1.0), 0u);
    EXPECT_NE(items.LastPending(), 0u);
}

TEST_F(LiveRunTest, LostQueueRecountsTheRoots) {
    reader.AddDir("/r/b", { File("w", 99), File("v", 7) });
    watch.changes.push_back({ {}, {}, true });
    // RunDue takes the queue of the watch itself, so no call of Take is needed first. The loss is
    // noted at 0 and settles like any other change.
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0), 0u);
    EXPECT_TRUE(live.Pending());
    EXPECT_EQ(live.RunDue(items, host, reader, watch, 0.5), 1u);
    EXPECT_EQ(Dump(items), Fresh());
    // With no directory named by the lost queue, the whole root is counted again.
    EXPECT_EQ(watch.calls, std::vector<std::string> { "forget /r" });
}

} // namespace

} // namespace velmora

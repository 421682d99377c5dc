/*
 * Runs ScanPending over scripted trees and checks the figures, states, prompts, status texts and
 * refreshes it leaves behind. A test sets the Global values, adds root items, scripts directories
 * and failures in the reader, then calls Scan and looks at the store and the host. Settings and
 * hooks have to be in place before that call, since the scan runs to its end inside it. Hooks
 * reach into a running scan: onPump raises iStop or edits the store, and onOpen tells which
 * directory has been reached. Parameterised suites cover rounding, the file threshold, error
 * prompts and refresh timing.
 */
#include "tests/scan/ScanFixture.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace velmora {

namespace {

// nSize and iFiles take in the whole tree below an item, the local pair only the files directly in
// it.
struct Figures {
    double nSize;
    std::int32_t iFiles;
    double nLocalSize;
    std::int32_t iLocalFiles;
};

void ExpectFigures(const tItem& item, Figures f) {
    // A failed check reports a line in this helper, so the trace adds the path that tells which
    // item was wrong.
    SCOPED_TRACE(item.sPath.str());
    // Exact comparison of doubles works here because the figures are sums of whole byte counts,
    // which a double holds exactly at these sizes.
    EXPECT_EQ(item.nSize, f.nSize);
    EXPECT_EQ(item.iFiles, f.iFiles);
    EXPECT_EQ(item.nLocalSize, f.nLocalSize);
    EXPECT_EQ(item.iLocalFiles, f.iLocalFiles);
}

struct RoundRow {
    std::int32_t cluster;
    std::int64_t length;
    std::int64_t rounded;
};

class RoundToClusterTest : public SettingsKept, public testing::WithParamInterface<RoundRow> { };

TEST_P(RoundToClusterTest, RoundsUpToWholeClusters) {
    Global::ClusterSize = GetParam().cluster;
    EXPECT_EQ(RoundToCluster(GetParam().length), GetParam().rounded);
}

// With 4096-byte clusters, 5368709123 is 3 bytes past 1310720 whole clusters and so rounds up to
// 1310721 of them, 5368713216. INT64_MAX - 4095 is 2^63 - 4096, already a multiple of 4096, and
// stays as it is. A cluster size of 0 or -1 leaves the length alone.
INSTANTIATE_TEST_SUITE_P(Lengths, RoundToClusterTest,
    testing::Values(RoundRow { 100, 1, 100 }, RoundRow { 100, 100, 100 }, RoundRow { 100, 101, 200 },
        RoundRow { 100, 0, 100 }, // an empty file takes a cluster
        RoundRow { 0, 5, 5 }, RoundRow { -1, 5, 5 }, RoundRow { 0, 0, 0 },
        RoundRow { 4096, 2147483648LL, 2147483648LL }, // past the 32-bit range
        RoundRow { 4096, 5368709123LL, 5368713216LL },
        // The largest length there is: no overflow, the largest size there is.
        RoundRow { 4096, INT64_MAX, INT64_MAX }, RoundRow { 4096, INT64_MAX - 4095, INT64_MAX - 4095 }));

using ScanPendingTest = ScanFixture;

// Nothing is scripted for /r, and the reader then gives an empty directory. Refreshes come with
// entries, so there is none here.
TEST_F(ScanPendingTest, EmptyDirectoryCompletes) {
    AddRoot("/r");
    EXPECT_EQ(Scan(), RunEnd::Done);
    ExpectFigures(At("/r"), { 0, 0, 0, 0 });
    EXPECT_EQ(At("/r").sType, "Dir");
    EXPECT_EQ(At("/r").bDone, kTrue);
    EXPECT_EQ(host.statusTexts, (std::vector<std::string> { "Processing /r", "Done" }));
    EXPECT_EQ(host.refreshes, 0);
}

// Each length is rounded by itself: 0 becomes 100 and 101 becomes 200, together 300. Rounding the
// sum of 101 would give only 200.
TEST_F(ScanPendingTest, LocalFiguresUseRoundedLengths) {
    Global::ClusterSize = 100;
    AddRoot("/r");
    reader.AddDir("/r", { File("empty", 0), File("small", 101) });
    Scan();
    ExpectFigures(At("/r"), { 300, 2, 300, 2 });
}

// /r/b/c holds 5 + 6 = 11, which joins the 200 of /r/b to make 211, and /r gets 100 + 211 = 311.
// Only files are counted, so /r has 4 although three directories lie below it, and its local
// figures stay 0.
TEST_F(ScanPendingTest, TotalsReachEveryAncestor) {
    AddRoot("/r");
    reader.AddDir("/r", { Sub("a"), Sub("b") });
    reader.AddDir("/r/a", { File("x", 100) });
    reader.AddDir("/r/b", { File("y", 200), Sub("c") });
    reader.AddDir("/r/b/c", { File("z", 5), File("w", 6) });
    EXPECT_EQ(Scan(), RunEnd::Done);
    ExpectFigures(At("/r"), { 311, 4, 0, 0 });
    ExpectFigures(At("/r/a"), { 100, 1, 100, 1 });
    ExpectFigures(At("/r/b"), { 211, 3, 200, 1 });
    ExpectFigures(At("/r/b/c"), { 11, 2, 11, 2 });
    EXPECT_EQ(At("/r/b/c").sParent, "/r/b");
    // Equal text is not enough: the child must share its parent's string rather than hold one of
    // its own.
    EXPECT_TRUE(At("/r/b/c").sParent.sharesWith(At("/r/b").sPath));
    // Depth first, the subdirectory found last going first.
    EXPECT_EQ(reader.Opened(), (std::vector<std::string> { "/r", "/r/b", "/r/b/c", "/r/a" }));
}

TEST_F(ScanPendingTest, FoundDirectoryShowsClusterSizeUntilScanned) {
    Global::ClusterSize = 512;
    AddRoot("/r");
    reader.AddDir("/r", { Sub("a"), File("f", 1) });
    std::vector<double> seen;
    // This runs while /r is being read, when /r/a is in the store but not yet opened, so it sees
    // the provisional 512. The scan of /r/a later replaces that with 0.
    host.onRefresh = [&] { seen.push_back(items.Find("/r/a")->nSize); };
    Scan();
    EXPECT_EQ(seen, std::vector<double> { 512 });
    ExpectFigures(At("/r"), { 512, 1, 512, 1 }); // the empty subdirectory adds nothing
    ExpectFigures(At("/r/a"), { 0, 0, 0, 0 });
}

// Adding a separator after "/" regardless would give "//usr", a key that matches neither the
// scripted directory nor the lookup below.
TEST_F(ScanPendingTest, RootSlashJoinsWithoutDoubleSeparator) {
    AddRoot("/");
    reader.AddDir("/", { Sub("usr") });
    reader.AddDir("/usr", { File("f", 3) });
    Scan();
    ExpectFigures(At("/"), { 3, 1, 0, 0 });
    EXPECT_EQ(At("/usr").sParent, "/");
}

struct ThresholdRow {
    std::int32_t threshold;
    std::int64_t length;
    bool listed;
};

class ThresholdTest : public ScanFixture, public testing::WithParamInterface<ThresholdRow> { };

// The threshold is compared with the unrounded length: 999 rounds up to 1000 with 100-byte
// clusters and is still not listed at a threshold of 1000. Listed or not, the file counts in the
// figures of /r.
TEST_P(ThresholdTest, ListsFilesAtOrAboveThreshold) {
    Global::FileThreshold = GetParam().threshold;
    Global::ClusterSize = 100;
    AddRoot("/r");
    reader.AddDir("/r", { File("f", GetParam().length) });
    Scan();
    const tItem* file = items.Find("/r/f");
    ASSERT_EQ(file != nullptr, GetParam().listed);
    const double rounded = static_cast<double>(RoundToCluster(GetParam().length));
    ExpectFigures(At("/r"), { rounded, 1, rounded, 1 });
    if (file) {
        EXPECT_EQ(file->sType, "File");
        EXPECT_EQ(file->bDone, kTrue);
        EXPECT_EQ(file->sParent, "/r");
        EXPECT_EQ(file->nSize, rounded);
        // The directory counts the file; the file's own item counts none, or it would be counted
        // twice.
        EXPECT_EQ(file->iFiles, 0);
    }
}

// A threshold of 0 or below lists even an empty file. The last length needs more than 32 bits, so
// one cut short on the way would show in the figures.
INSTANTIATE_TEST_SUITE_P(Lengths, ThresholdTest,
    testing::Values(ThresholdRow { 1000, 1000, true }, ThresholdRow { 1000, 999, false }, ThresholdRow { 0, 0, true },
        ThresholdRow { -5, 0, true }, ThresholdRow { 1000000, 6442450944LL, true })); // 6 GiB

TEST_F(ScanPendingTest, RunWithNothingPendingIsDoneAtOnce) {
    ItemPtr root = AddRoot("/r");
    root->bDone = kTrue;
    // A stop left from before must neither cancel the run nor stay set, even when there is nothing
    // to scan.
    host.iStop = 1;
    EXPECT_EQ(Scan(), RunEnd::Done);
    EXPECT_EQ(host.statusTexts, std::vector<std::string> { "Done" });
    EXPECT_TRUE(reader.Opened().empty());
    EXPECT_EQ(host.iStop, 0);
}

// The pending item added last is taken first, so /two is opened before /one.
TEST_F(ScanPendingTest, WorksOnEveryPendingItem) {
    AddRoot("/one");
    AddRoot("/two");
    reader.AddDir("/one", { File("a", 1) });
    reader.AddDir("/two", { File("b", 2) });
    Scan();
    EXPECT_EQ(reader.Opened(), (std::vector<std::string> { "/two", "/one" }));
    EXPECT_EQ(At("/one").bDone, kTrue);
}

TEST_F(ScanPendingTest, DotEntriesArePassedOver) {
    AddRoot("/r");
    reader.AddDir("/r", { Sub("."), Sub(".."), File("f", 4) });
    Scan();
    ExpectFigures(At("/r"), { 4, 1, 4, 1 });
    // Items made for the two dot entries would raise this count; the 4-byte file is below the
    // default threshold and gets none.
    EXPECT_EQ(items.Count(), 1u);
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(host.pumps, 4); // one before the directory, one after fetching each further entry, the end included
}

// Declared ahead because the functions in PromptRow take the test, while the test's own base class
// is built on PromptRow.
class ErrorPromptTest;

// A tree with one failure in it, the prompt the scan asks, the figures /r ends with.
struct PromptRow {
    std::string name;
    std::function<void(ErrorPromptTest&)> setUp;
    std::string text;
    std::string detail;
    std::string title;
    // Left empty by a row that has no figures to check.
    std::optional<Figures> root;
    // Does nothing by default, so the test can call it without a check; calling an empty
    // std::function would throw.
    std::function<void(ErrorPromptTest&)> alsoExpect = [](ErrorPromptTest&) {};
};

// GoogleTest finds this through argument-dependent lookup and prints the name instead of the
// struct's raw bytes.
void PrintTo(const PromptRow& row, std::ostream* out) {
    *out << row.name;
}

// The rows' functions are lambdas outside the class and could not reach the fixture's protected
// members, so the ones they use are made public.
class ErrorPromptTest : public ScanFixture, public testing::WithParamInterface<PromptRow> {
public:
    using ScanFixture::AddRoot;
    using ScanFixture::At;
    using ScanFixture::reader;
};

// No answer is scripted, so the host's default one applies. The figures checked afterwards show
// that the scan goes on past the failure.
TEST_P(ErrorPromptTest, AsksOnceWithTheReason) {
    GetParam().setUp(*this);
    Scan();
    ASSERT_EQ(host.prompts.size(), 1u);
    const MessageBoxRequest& prompt = host.prompts[0];
    EXPECT_EQ(prompt.text, GetParam().text);
    EXPECT_EQ(prompt.detail, GetParam().detail);
    EXPECT_EQ(prompt.title, GetParam().title);
    EXPECT_EQ(prompt.buttons, Buttons::YesNoCancel);
    EXPECT_EQ(prompt.icon, Icon::Warning);
    EXPECT_EQ(prompt.defaultButton, DefaultButton::Second);
    // Handed over as facts: a directory's failure only where the words say so.
    ASSERT_EQ(host.asked.size(), 1u);
    // get_if gives null when the host was asked about something else, and that counts as no
    // directory failure. The comparison works both ways: a file problem must not be handed over as
    // a directory's.
    const auto* error = std::get_if<AccessError>(&host.asked[0]);
    EXPECT_EQ(error && error->directory, prompt.title == "Access error");
    if (GetParam().root)
        ExpectFigures(At("/r"), *GetParam().root);
    GetParam().alsoExpect(*this);
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorPromptTest,
    testing::Values(PromptRow {
                        "DirectoryThatCannotBeOpenedIsGivenUp",
                        [](ErrorPromptTest& t) {
                            // The 10-byte file counts as one cluster of 4096 in /r. If the locked
                            // directory's provisional 4096 were added as well, /r would show 8192.
                            Global::ClusterSize = 4096;
                            t.AddRoot("/r");
                            t.reader.AddDir("/r", { File("f", 10), Sub("locked") });
                            t.reader["/r/locked"].openError = EACCES;
                        },
                        "Error accessing directory /r/locked:\rSuppress further error messages?",
                        "Permission denied", // the errno where the open failed
                        "Access error",
                        Figures { 4096, 1, 4096, 1 },
                        [](ErrorPromptTest& t) {
                            const tItem& locked = t.At("/r/locked");
                            EXPECT_EQ(locked.bDone, kTrue);
                            EXPECT_TRUE(locked.sType.empty());
                            EXPECT_EQ(locked.nSize, 4096); // its provisional size, never added to /r
                        },
                    },
        PromptRow {
            "FileThatCannotBeReadIsSkipped",
            [](ErrorPromptTest& t) {
                t.AddRoot("/r");
                // The third argument of File is the errno its reading fails with. The bad file
                // adds neither bytes nor a count, so 5 and 1 come from the good one alone.
                t.reader.AddDir("/r", { File("bad", 10, EACCES), File("good", 5) });
            },
            "Error accessing file /r/bad:\rSuppress further error messages?",
            "Permission denied",
            "File error",
            Figures { 5, 1, 5, 1 },
        },
        // The file's key is taken already, as when a path was also given as
        // a root: the file stays counted.
        PromptRow {
            "ListedFileThatCannotBeAddedStaysCounted",
            [](ErrorPromptTest& t) {
                Global::FileThreshold = 10;
                t.AddRoot("/r");
                ItemPtr taken = t.AddRoot("/r/big");
                // Done already, so the scan does not open it as a directory of its own; only its
                // key matters here.
                taken->bDone = kTrue;
                t.reader.AddDir("/r", { File("big", 50) });
            },
            "Error accessing file /r/big:\rSuppress further error messages?",
            "It is in the list already.",
            "File error",
            Figures { 50, 1, 50, 1 },
        },
        // A directory that fails part way is asked about with the reading's errno.
        PromptRow {
            "ReadFailureGivesItsReason",
            [](ErrorPromptTest& t) {
                t.AddRoot("/r");
                t.reader.AddDir("/r", { File("a", 1), File("b", 2), File("c", 3) });
                t.reader["/r"].readError = EIO;
                // Two entries are handed out first, so the failure comes from reading on and not
                // from opening.
                t.reader["/r"].readErrorAfter = 2;
            },
            "Error accessing directory /r:\rSuppress further error messages?",
            "Input/output error",
            "Access error",
            std::nullopt,
        }),
    [](const testing::TestParamInfo<PromptRow>& info) { return info.param.name; });

// The root added last, /r, goes first. Its first failure, bad1, is answered with Yes, which
// silences the file failure of bad2 as well as the directory failures of /r/locked and /later.
// Silenced directories are still given up and marked done.
TEST_F(ScanPendingTest, YesSuppressesBothPromptsForTheRunOnly) {
    AddRoot("/later");
    AddRoot("/r");
    reader.AddDir("/r", { File("bad1", 1, EIO), Sub("locked"), File("bad2", 1, EIO) });
    reader["/r/locked"].openError = EACCES;
    reader["/later"].openError = EACCES;
    host.answers = { Answer::Yes };
    EXPECT_EQ(Scan(), RunEnd::Done);
    EXPECT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(At("/r/locked").bDone, kTrue);
    EXPECT_EQ(At("/later").bDone, kTrue);

    // A new run asks again.
    items.MarkPending(items.PositionOf("/later"));
    Scan();
    EXPECT_EQ(host.prompts.size(), 2u);
}

// A directory given up after an error is marked done, but Cancel leaves it pending so that the
// next run opens it again. The reader has to be closed on this way out too.
TEST_F(ScanPendingTest, CancelInDirectoryErrorLeavesItPending) {
    AddRoot("/r");
    reader["/r"].openError = EACCES;
    host.answers = { Answer::Cancel };
    EXPECT_EQ(Scan(), RunEnd::Cancelled);
    EXPECT_EQ(host.statusTexts.back(), "Cancelled");
    EXPECT_EQ(At("/r").bDone, kFalse);
    EXPECT_FALSE(reader.IsOpen());
}

// Cancel comes at bad, when a and big are already in the store. Both have to go out again, or the
// next run would find their keys taken and ask about those as well.
TEST_F(ScanPendingTest, CancelInFileErrorTakesBackTheDirectory) {
    Global::FileThreshold = 10;
    AddRoot("/r");
    reader.AddDir("/r", { Sub("a"), File("big", 20), File("bad", 1, EIO), File("c", 3) });
    // This answers the first run only; in the second the host's default answer lets the scan go
    // on.
    host.answers = { Answer::Cancel };
    EXPECT_EQ(Scan(), RunEnd::Cancelled);
    EXPECT_EQ(items.Count(), 1u);
    EXPECT_EQ(At("/r").bDone, kFalse);
    // The next run enumerates it afresh with no duplicate prompts.
    EXPECT_EQ(Scan(), RunEnd::Done);
    EXPECT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[1].title, "File error");
    // big and c give 20 + 3 = 23. Bytes kept from the cancelled run would add another 20.
    ExpectFigures(At("/r"), { 23, 2, 23, 2 });
}

// R below P holds A and B (100 bytes each) and a 10-byte file; Stop right
// after A is handled, then a new run.
TEST_F(ScanPendingTest, StopInTheMiddleThenResumeGivesExactFigures) {
    AddRoot("/p");
    reader.AddDir("/p", { Sub("r") });
    reader.AddDir("/p/r", { Sub("a"), Sub("b"), File("f", 10) });
    reader.AddDir("/p/r/a", { File("x", 100) });
    reader.AddDir("/p/r/b", { File("y", 100) });
    // The condition holds only in the gap where a is in the store and b is not, which puts the
    // stop inside /p/r.
    host.onPump = [&](int) {
        if (items.Find("/p/r/a") && !items.Find("/p/r/b"))
            host.iStop = 1;
    };
    EXPECT_EQ(Scan(), RunEnd::Cancelled);
    EXPECT_EQ(host.statusTexts.back(), "Cancelled");
    EXPECT_EQ(At("/p/r").bDone, kFalse);
    EXPECT_EQ(items.Find("/p/r/a"), nullptr);
    EXPECT_FALSE(reader.IsOpen());

    // With the hook still in place, the new run would come to the same gap and stop again.
    host.onPump = nullptr;
    EXPECT_EQ(Scan(), RunEnd::Done);
    EXPECT_TRUE(host.prompts.empty());
    // a and b give 200 and f gives 10. Anything kept from the stopped run would push /p/r or /p
    // above 210.
    ExpectFigures(At("/p/r"), { 210, 3, 10, 1 });
    ExpectFigures(At("/p"), { 210, 3, 0, 0 });
}

// The flag is raised in the second pump, so a third one would mean that the scan handled another
// entry before looking at it.
TEST_F(ScanPendingTest, StopIsSeenRightAfterThePump) {
    AddRoot("/r");
    reader.AddDir("/r", { File("1", 1), File("2", 1), File("3", 1) });
    host.onPump = [&](int pump) {
        if (pump == 2)
            host.iStop = 1;
    };
    Scan();
    EXPECT_EQ(host.pumps, 2);
}

// What was read before the failure is dropped: a is taken out of the store, and the 7 bytes of f
// do not reach /p. Unlike after Cancel, the directory ends up done.
TEST_F(ScanPendingTest, ReadFailurePartWayGivesUpTheDirectory) {
    AddRoot("/p");
    reader.AddDir("/p", { Sub("r") });
    auto& r = reader.AddDir("/p/r", { Sub("a"), File("f", 7), File("g", 8) });
    r.readError = EIO;
    r.readErrorAfter = 2;
    Scan();
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].title, "Access error");
    EXPECT_EQ(items.Find("/p/r/a"), nullptr);
    EXPECT_EQ(At("/p/r").bDone, kTrue);
    ExpectFigures(At("/p"), { 0, 0, 0, 0 });
}

// Empty directories yield no entries, yet Stop is seen between them.
TEST_F(ScanPendingTest, StopIsSeenBetweenEmptyDirectories) {
    AddRoot("/r");
    std::vector<ScriptedReader::Entry> empties;
    for (int i = 0; i < 100; ++i)
        empties.push_back(Sub(std::string("e").append(std::to_string(i))));
    reader.AddDir("/r", empties);
    // The subdirectory found last goes first, so /r and then e99 down to e90 are opened, 11 in all
    // when the stop is raised. The limit of 15 leaves a little room; a stop that went unseen would
    // lead to 101.
    reader.onOpen = [&](const std::string& path) {
        if (path == "/r/e90")
            host.iStop = 1;
    };
    EXPECT_EQ(Scan(), RunEnd::Cancelled);
    EXPECT_LT(reader.Opened().size(), 15u);
}

TEST_F(ScanPendingTest, HugeRefreshTimeNeverWrapsIntoThePast) {
    // 3e9 is more than the largest signed 32-bit value, 2147483647. A due time wrapped to a
    // negative number would always be past, and each entry would refresh instead of the first
    // alone.
    Global::RefreshTime = 3e9F;
    AddRoot("/r");
    reader.AddDir("/r", { File("1", 1), File("2", 1), File("3", 1) });
    host.clockReadings = { 100, 101 };
    Scan();
    EXPECT_EQ(host.refreshes, 1);
}

TEST_F(ScanPendingTest, StopFlagIsClearedAtTheStart) {
    AddRoot("/r");
    reader.AddDir("/r", { File("1", 1), File("2", 1) });
    host.iStop = 1;
    EXPECT_EQ(Scan(), RunEnd::Done);
}

// Clock readings: one at every refresh check, one more after each refresh.
struct RefreshRow {
    const char* name;
    float refreshTime;
    std::vector<double> readings;
    int refreshes;
};

class RefreshTest : public ScanFixture, public testing::WithParamInterface<RefreshRow> { };

TEST_P(RefreshTest, CountsTheIntervalFromTheEndOfTheRefresh) {
    Global::RefreshTime = GetParam().refreshTime;
    AddRoot("/r");
    reader.AddDir("/r", { File("1", 1), File("2", 1), File("3", 1), File("4", 1) });
    host.clockReadings.assign(GetParam().readings.begin(), GetParam().readings.end());
    Scan();
    EXPECT_EQ(host.refreshes, GetParam().refreshes);
    // Readings left over would mean that the clock was asked less often than the row lays out.
    EXPECT_TRUE(host.clockReadings.empty());
}

// In slowRefresh the refresh itself lasts from 100 to 200. Counted from its end the next is due
// after 205, so 204 and 205 pass and 205.5 refreshes; counted from its start, 204 would be late
// already.
INSTANTIATE_TEST_SUITE_P(Clock, RefreshTest,
    testing::Values(
        // next = round(round(101.6) + 5) = 107: 106.9 and 107.0 do not refresh, 107.1 does.
        RefreshRow { "fromEnd", 5, { 100.2, 101.6, 106.9, 107.0, 107.1, 107.2 }, 2 },
        // round(102) + 0.5 = 102.5 rounds to the even 102: 102.1 refreshes again.
        RefreshRow { "tiesToEven", 0.5, { 100, 102.4, 102.1, 102.2, 102.6, 102.7 }, 3 },
        RefreshRow { "slowRefresh", 5, { 100, 200, 204, 205, 205.5, 206 }, 2 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Items taken out of the store by a handler in a pump, mid-directory: the
// scan drops the ancestors and told directories it held and finds them anew
// from the store, so no freed item is read (ASan) and the figures reach the
// ancestors still there.
TEST_F(ScanPendingTest, StoreChangedInAPumpIsFoundAnew) {
    struct Row {
        const char* change;
        std::function<void(ItemStore&)> apply;
        std::function<void(const ItemStore&)> expect;
    };
    // b, found last, is scanned first and adds its 100 to /p/r and /p. The change then comes while
    // a is being read, so the 100 of a goes only as far up as the chain of parents still holds.
    // Without /p, /p/r still reaches 200; without /p/r, /p keeps the 100 from b.
    const std::vector<Row> rows {
        { "the root removed", [](ItemStore& s) { s.Remove("/p"); },
            [](const ItemStore& s) {
                EXPECT_EQ(s.Find("/p"), nullptr);
                ASSERT_TRUE(s.Find("/p/r"));
                ExpectFigures(*s.Find("/p/r"), { 200, 3, 0, 0 });
            } },
        { "the parent removed", [](ItemStore& s) { s.Remove("/p/r"); },
            [](const ItemStore& s) {
                EXPECT_EQ(s.Find("/p/r"), nullptr);
                ASSERT_TRUE(s.Find("/p"));
                ExpectFigures(*s.Find("/p"), { 100, 1, 0, 0 });
            } },
        { "the store cleared", [](ItemStore& s) { s.Clear(); }, [](const ItemStore& s) { EXPECT_EQ(s.Count(), 0u); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // Items left by the row before would still hold the keys that this row adds.
        items.Clear();
        AddRoot("/p");
        reader.AddDir("/p", { Sub("r") });
        reader.AddDir("/p/r", { Sub("a"), Sub("b") });
        reader.AddDir("/p/r/a", { File("x", 50), File("y", 50) });
        reader.AddDir("/p/r/b", { File("z", 100) });
        bool inA = false;
        bool changed = false;
        reader.onOpen = [&](const std::string& path) { inA = path == "/p/r/a"; };
        host.onPump = [&](int) {
            // Makes the change once, in the first pump after /p/r/a is opened; inA turns false
            // when another directory is opened.
            if (inA && !changed) {
                changed = true;
                row.apply(items);
            }
        };
        EXPECT_EQ(Scan(), RunEnd::Done);
        EXPECT_TRUE(changed);
        row.expect(items);
    }
    // Between directories: the next one is found after the pump.
    items.Clear();
    AddRoot("/p");
    // The pump before the first directory already empties the store, so /p is gone by the time it
    // is looked for, and the run still ends as Done.
    host.onPump = [&](int) { items.Clear(); };
    EXPECT_EQ(Scan(), RunEnd::Done);
    EXPECT_EQ(items.Count(), 0u);
}

} // namespace velmora

#include "snapshot/History.h"

#include "readahead/ReadAheadReader.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

namespace velmora {

namespace {

namespace fs = std::filesystem;

struct Figures {
    bool present = false;
    double size = 0;
    std::int32_t files = 0;
    bool operator==(const Figures&) const = default;
    friend void PrintTo(const Figures& f, std::ostream* out) {
        *out << (f.present ? "" : "absent ") << f.size << " " << f.files;
    }
};

// What a path holds by a walk of its own: every regular file's length
// rounded up to 4,096 bytes, an empty one counting one cluster.
Figures Counted(const std::string& path) {
    const auto rounded
        = [](std::uintmax_t length) { return double((std::max<std::uintmax_t>(length, 1) + 4095) / 4096 * 4096); };
    Figures figures;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        return figures;
    figures.present = true;
    if (fs::is_regular_file(fs::symlink_status(path))) {
        figures.size = rounded(fs::file_size(path));
        figures.files = 1;
        return figures;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file() && !entry.is_symlink()) {
            figures.size += rounded(entry.file_size());
            figures.files += 1;
        }
    return figures;
}

std::vector<Figures> SeriesFigures(const History& history, const std::string& path) {
    std::vector<Figures> figures;
    for (const HistoryPoint& point : history.SeriesOf(path))
        figures.push_back({ point.present, point.size, point.files });
    return figures;
}

class HistoryTest : public SnapshotTest {
protected:
    HistoryTest() { fs::create_directories(folder); }
    const std::string root = tmp / "t";
    const std::string folder = tmp / "snapshots";
};

// Three exports by three programs of one tree changed between them: every
// series is what a walk of the tree counted at each step, also for a
// directory gone and come back and a listed file that went; exports of
// another root and files that are none are left out, named.
TEST_F(HistoryTest, EverySeriesIsWhatTheTreeHeldAtEachStep) {
    const std::vector<std::string> paths
        = { root, root + "/keep", root + "/grow", root + "/gone", root + "/gone/sub", root + "/big" };
    std::map<std::string, std::vector<Figures>> expected;
    const auto step = [&](const std::vector<std::string>& program) {
        ASSERT_EQ(Output(program).first, 0) << program[0];
        for (const std::string& path : paths)
            expected[path].push_back(Counted(path));
    };
    fs::create_directories(root + "/keep");
    fs::create_directories(root + "/grow");
    fs::create_directories(root + "/gone");
    MakeFile(root + "/keep/a", 5000, 5000);
    MakeFile(root + "/keep/empty", 0);
    fs::create_directories(root + "/gone/sub");
    MakeFile(root + "/gone/sub/x", 20000, 100);
    MakeFile(root + "/big", 2'000'000, 10);
    step({ VELMORA_SCAN, "--quiet", "-o", folder + "/1.json.zst", root });

    fs::remove_all(root + "/gone");
    MakeFile(root + "/grow/b", 30000, 10);
    step({ "ncdu", "-o", folder + "/2.json", root });

    fs::create_directories(root + "/gone/sub");
    MakeFile(root + "/gone/sub/x", 9000, 10);
    MakeFile(root + "/gone/y", 1, 1);
    fs::remove(root + "/big");
    MakeFile(root + "/grow/c", 1'500'000, 10);
    step({ "gdu", "-n", "-o", folder + "/3.json", root });

    fs::create_directories(tmp / "other");
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", folder + "/other.json", tmp / "other" }).first, 0);
    Write(folder + "/notes.txt", "not an export\n");
    fs::create_directories(folder + "/below");

    const Result<HistoryFolder> listed = ListHistoryFolder(folder);
    ASSERT_EQ(ErrorOf(listed), "");
    // Read on a thread of its own while a scan makes a store on this one.
    History history;
    std::thread reading([&] { history = ReadHistory(*listed, { root }); });
    ItemStore meanwhile;
    ScanInto(meanwhile, root);
    reading.join();

    ASSERT_EQ(history.Snapshots().size(), 3u);
    EXPECT_EQ(history.Snapshots()[0].program, "velmora");
    EXPECT_EQ(history.Snapshots()[1].program, "ncdu");
    EXPECT_EQ(history.Snapshots()[2].program, "gdu");
    EXPECT_FALSE(history.Stopped());
    for (const std::string& path : paths)
        EXPECT_EQ(SeriesFigures(history, path), expected[path]) << path;
    EXPECT_FALSE(expected[root + "/gone"][1].present);
    EXPECT_FALSE(expected[root + "/big"][2].present);

    std::map<std::string, std::string> skipped;
    for (const HistorySkip& skip : history.Skipped())
        skipped[fs::path(skip.file).filename()] = skip.why;
    EXPECT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped["other.json"], "a snapshot of " + (tmp / "other") + ", not of " + root);
    EXPECT_NE(skipped["notes.txt"].find("not valid JSON"), std::string::npos) << skipped["notes.txt"];
}

// Which root a path is of: the deepest at or above it, never one that is
// only the start of its name.
TEST_F(HistoryTest, APathIsOfTheDeepestRootAboveIt) {
    HistoryFolder folder;
    for (const char* root : { "/a", "/a/b", "/c", "/a" }) {
        HistoryEntry entry;
        entry.file = tmp / "none";
        entry.root = root;
        folder.exports.push_back(entry);
    }
    EXPECT_EQ(RootsForPaths(folder, { "/a/x", "/a/b/y", "/c", "/d", "/ab" }),
        (std::vector<std::string> { "/a", "/a/b", "/c" }));
    const History history = ReadHistory(folder, { "/a/b", "/a" });
    for (const auto& [path, root] : std::vector<std::pair<std::string, std::string>> {
             { "/a", "/a" }, { "/a/x", "/a" }, { "/a/b", "/a/b" }, { "/a/b/y/z", "/a/b" }, { "/ab", "" }, { "/", "" } })
        EXPECT_EQ(history.RootOf(path), root) << path;
    // The files are not there: each is named with the system's reason.
    EXPECT_TRUE(history.Snapshots().empty());
    ASSERT_EQ(history.Skipped().size(), 4u);
    EXPECT_EQ(history.Skipped()[0].why, "a snapshot of /c, not of /a;/a/b");
    EXPECT_EQ(history.Skipped()[1].file, tmp / "none");
    EXPECT_EQ(history.Skipped()[1].why, "No such file or directory");
}

// Enough paths for the look-ups to be shared among threads, and a path
// gone from the middle of the order, so the paths after it are found anew.
TEST_F(HistoryTest, ManyPathsFoundAgainAfterOneGoes) {
    constexpr int kDirs = 6000;
    for (int i = 0; i < kDirs; ++i)
        fs::create_directories(root + "/d" + std::to_string(i / 100) + "/e" + std::to_string(i));
    MakeFile(root + "/d30/e3001/f", 10000, 1);
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", folder + "/1.json", root }).first, 0);
    fs::remove_all(root + "/d30/e3000");
    MakeFile(root + "/d59/e5999/f", 100, 1);
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", folder + "/2.json", root }).first, 0);
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", folder + "/3.json", root }).first, 0);
    const Result<HistoryFolder> listed = ListHistoryFolder(folder);
    ASSERT_EQ(ErrorOf(listed), "");
    const History history = ReadHistory(*listed, { root });
    EXPECT_EQ(history.Paths(), kDirs + 60 + 1u);
    for (const std::string& path :
        { root, root + "/d30", root + "/d30/e3000", root + "/d30/e3001", root + "/d0/e0", root + "/d59/e5999" }) {
        const std::vector<Figures> series = SeriesFigures(history, path);
        ASSERT_EQ(series.size(), 3u) << path;
        const Figures now = Counted(path);
        EXPECT_EQ(series[1], now) << path;
        EXPECT_EQ(series[2], now) << path;
    }
    EXPECT_EQ(SeriesFigures(history, root + "/d30/e3000")[0], (Figures { true, 0, 0 }));
    EXPECT_EQ(SeriesFigures(history, root + "/d59/e5999")[0], (Figures { true, 0, 0 }));
}

TEST_F(HistoryTest, StopKeepsWhatWasReadBefore) {
    fs::create_directories(root);
    for (const char* name : { "1.json", "2.json", "3.json" })
        ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", folder + "/" + name, root }).first, 0);
    const Result<HistoryFolder> listed = ListHistoryFolder(folder);
    ASSERT_EQ(ErrorOf(listed), "");
    TestHost host;
    const History history = ReadHistory(*listed, { root }, &host, [&](const HistoryProgress& progress) {
        EXPECT_EQ(progress.total, 3u);
        if (progress.done == 1)
            host.iStop = 1;
    });
    EXPECT_TRUE(history.Stopped());
    ASSERT_EQ(history.Snapshots().size(), 1u);
    EXPECT_EQ(history.SeriesOf(root).size(), 1u);

    EXPECT_EQ(ErrorOf(ListHistoryFolder(tmp / "missing")), tmp / "missing" + ": No such file or directory");
}

} // namespace

} // namespace velmora

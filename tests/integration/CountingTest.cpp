#include "readahead/ReadAheadReader.h"
#include "scan/Recalculate.h"
#include "snapshot/Export.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/scan/ScanFixture.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Sparse files, written ones, directories of many entries (their own blocks
// more than one), hard links inside one directory, and with crossing set
// also across directories.
void MakeTree(const std::string& root, bool crossing) {
    fs::create_directories(root + "/a/many");
    fs::create_directories(root + "/b/c");
    MakeFile(root + "/sparse", off_t(3) << 30, 5000);
    MakeFile(root + "/a/data", 40000, 40000);
    link((root + "/a/data").c_str(), (root + "/a/data-again").c_str());
    for (int i = 0; i < 400; ++i)
        MakeFile(root + "/a/many/file-with-a-long-name-" + std::to_string(i), i, i % 7 == 0 ? 100 : 0);
    MakeFile(root + "/b/c/big", 3000000, 70000);
    symlink("../a", (root + "/b/up").c_str());
    if (crossing)
        link((root + "/b/c/big").c_str(), (root + "/a/big-elsewhere").c_str());
}

// du's figure of every directory, in bytes.
std::map<std::string, double> Du(const std::string& root, bool everyLink) {
    std::vector<std::string> args { "du", "-B1" };
    if (everyLink)
        args.push_back("-l");
    args.push_back(root);
    const auto [status, out] = Output(args);
    EXPECT_EQ(status, 0);
    std::map<std::string, double> sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        sizes[line.substr(tab + 1)] = std::stod(line.substr(0, tab));
    }
    return sizes;
}

std::map<std::string, double> Directories(const ItemStore& items) {
    std::map<std::string, double> sizes;
    for (const ItemPtr& item : items)
        if (item->sType == TypeDir())
            sizes[item->sPath.str()] = item->nSize;
    return sizes;
}

struct Counting {
    bool linksOnce;
    bool crossing;
};

class CountingTest : public ScanFixture, public testing::WithParamInterface<Counting> { };

// By disk usage every directory is what du -B1 says (-l while every link
// counts); with links across directories du may count one where it met it
// first, so only the total is compared then. Read ahead or not, stopped and
// resumed, or with a directory recalculated: the same figures.
TEST_P(CountingTest, DiskUsageIsWhatDuSays) {
    const auto [linksOnce, crossing] = GetParam();
    TempDir tmp;
    const std::string root = tmp / "t";
    MakeTree(root, crossing);
    Global::DiskUsage = true;
    Global::HardLinksOnce = linksOnce;
    Global::FileThreshold = 1000000;

    auto scan = [&](DirReader& reader, double stopRate) {
        ItemStore store;
        TestHost stopping;
        std::mt19937 rng(7);
        std::bernoulli_distribution stop(stopRate);
        stopping.onPump = [&](int) {
            if (stop(rng))
                stopping.iStop = 1;
        };
        auto top = MakeItem();
        top->sPath = Text(root);
        store.Add(top);
        while (store.LastPending() != 0)
            ScanPending(store, stopping, reader);
        return store;
    };
    auto plain = MakeSystemDirReader();
    ItemStore once = scan(*plain, 0);
    const auto sizes = Directories(once);
    const auto du = Du(root, !linksOnce);
    if (crossing) {
        EXPECT_EQ(sizes.at(root), du.at(root));
    } else {
        EXPECT_EQ(sizes, du);
    }

    // The statistics too: read ahead, stopped and resumed, recalculated.
    const std::string stats = StatsDump(once);
    EXPECT_NE(stats, "");
    auto ahead = MakeReadAheadReader(MakeSystemDirReader, 4);
    EXPECT_EQ(Directories(scan(*ahead, 0)), sizes);
    const ItemStore stopped = scan(*ahead, 0.02);
    EXPECT_EQ(Directories(stopped), sizes);
    EXPECT_EQ(StatsDump(stopped), stats);
    for (const char* below : { "/a", "/b" }) {
        Recalculate(once, host, *plain, root + below);
        EXPECT_EQ(Directories(once), sizes) << below;
        EXPECT_EQ(StatsDump(once), stats) << below;
    }

    // ncdu's export of the tree, opened: its blocks, inodes and links count
    // as the scan's do.
    const std::string file = tmp / "t.json";
    ASSERT_EQ(Output({ "ncdu", "-o", file, root }).first, 0);
    ItemStore opened;
    ASSERT_EQ(ErrorOf(ReadSnapshots(opened, host, { file })), "");
    if (crossing) {
        EXPECT_EQ(Directories(opened).at(root), du.at(root));
    } else {
        EXPECT_EQ(Directories(opened), du);
    }

    // Velmora's own export, its directories' blocks in it, opened again.
    const std::string own = tmp / "own.json";
    ItemStore exported;
    ASSERT_EQ(ScanAndExport(*plain, root, ExportOptions {}, own, exported), "");
    ItemStore reopened;
    ASSERT_EQ(ErrorOf(ReadSnapshots(reopened, host, { own })), "");
    EXPECT_EQ(Directories(reopened), sizes);

    // Two exports of one machine's tree under other names: each counts its
    // links, though devices and inodes agree.
    std::string json = ReadAll(file);
    const std::string quoted = "\"" + root + "\"";
    json.replace(json.find(quoted), quoted.size(), "\"" + root + "-copy\"");
    const std::string copy = tmp / "copy.json";
    std::ofstream(copy) << json;
    ItemStore both;
    ASSERT_EQ(ErrorOf(ReadSnapshots(both, host, { file, copy })), "");
    EXPECT_EQ(both.Find(root + "-copy")->nSize, du.at(root));
    EXPECT_EQ(both.Find(root)->nSize, du.at(root));
}

INSTANTIATE_TEST_SUITE_P(Links, CountingTest,
    testing::Values(
        Counting { false, false }, Counting { true, false }, Counting { false, true }, Counting { true, true }));

} // namespace

} // namespace velmora

#include "readahead/ReadAheadReader.h"
#include "scan/Recalculate.h"
#include "tests/scan/ScanFixture.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

void MakeFile(const std::string& path, off_t length) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
}

// Every directory's total from an independent walk that never follows links.
std::map<std::string, std::pair<double, int>> ExpectedTotals(const std::string& root) {
    std::map<std::string, std::pair<double, int>> totals;
    totals[root];
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (fs::is_directory(it->symlink_status())) {
            totals[path];
            continue;
        }
        struct stat st { };
        lstat(path.c_str(), &st);
        for (fs::path dir = it->path().parent_path();; dir = dir.parent_path()) {
            auto& [size, files] = totals[dir.string()];
            size += static_cast<double>(RoundToCluster(st.st_size));
            files += 1;
            if (dir.string() == root)
                break;
        }
    }
    return totals;
}

using RealTreeTest = ScanFixture;

// The real reader under the engine: a chain deeper than the descriptors the
// reader keeps open, links (a loop among them) counted as files, names that
// are not UTF-8.
TEST_F(RealTreeTest, FiguresMatchAnIndependentWalk) {
    Global::ClusterSize = 4096;
    TempDir tmp;
    const std::string root = tmp / "root";
    fs::create_directories(root + "/a/b");
    MakeFile(root + "/a/one", 1);
    MakeFile(root + "/a/b/two", 4097);
    MakeFile(root + "/a/b/bad\xff", 10);
    fs::create_directory(root + "/dir\xfe");
    MakeFile(root + "/dir\xfe/x", 0);
    symlink("loop", (root + "/loop").c_str());
    symlink("..", (root + "/a/up").c_str());
    std::string deep = root + "/deep";
    for (int level = 0; level < 90; ++level) {
        fs::create_directory(deep);
        MakeFile(deep + "/f", level);
        deep.append("/").append(10, static_cast<char>('a' + level % 26));
    }

    auto rootItem = std::make_shared<tItem>();
    rootItem->sPath = Text(root);
    items.Add(rootItem);
    auto system = MakeSystemDirReader();
    ASSERT_EQ(ScanPending(items, host, *system), RunEnd::Done);
    EXPECT_TRUE(host.prompts.empty());

    const auto expected = ExpectedTotals(root);
    std::size_t dirs = 0;
    for (const ItemPtr& item : items) {
        if (item->sType == "File")
            continue;
        ++dirs;
        auto it = expected.find(item->sPath.str());
        ASSERT_NE(it, expected.end()) << item->sPath.str();
        EXPECT_EQ(item->nSize, it->second.first) << item->sPath.str();
        EXPECT_EQ(item->iFiles, it->second.second) << item->sPath.str();
    }
    EXPECT_EQ(dirs, expected.size());
}

// A root that is a link turned to another tree during the scan: every
// thread goes on reading the tree the run began with, so the figures are
// those of one tree, whatever the number of threads.
TEST_F(RealTreeTest, RootLinkTurnedElsewhereDuringTheScan) {
    Global::ClusterSize = 0;
    TempDir tmp;
    for (const auto& [tree, length] : { std::pair { "v1", 1 }, std::pair { "v2", 1000 } }) {
        for (int d = 0; d < 30; ++d) {
            const std::string dir = tmp / tree + "/d" + std::to_string(d) + "/inner";
            fs::create_directories(dir);
            MakeFile(dir + "/f", length);
        }
    }
    const std::string root = tmp / "cur";
    for (unsigned threads : { 1u, 4u }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        fs::remove(root);
        fs::create_directory_symlink(tmp / "v1", root);
        auto reader = MakeReadAheadReader(MakeSystemDirReader, threads);
        items.Clear();
        AddRoot(root);
        // Once the root's first subdirectory is found: the root is open.
        host.onPump = [&](int) {
            if (items.Count() < 2 || fs::read_symlink(root) == tmp / "v2")
                return;
            fs::create_directory_symlink(tmp / "v2", tmp / "cur.new");
            fs::rename(tmp / "cur.new", root);
        };
        ASSERT_EQ(ScanPending(items, host, *reader), RunEnd::Done);
        host.onPump = nullptr;
        EXPECT_EQ(fs::read_symlink(root), tmp / "v2");
        EXPECT_EQ(At(root).nSize, 30);
        EXPECT_EQ(At(root).iFiles, 30);
        EXPECT_TRUE(host.prompts.empty());
    }
}

// Recalculate opens the directory by its path, with nothing held: a link put
// in its place since the scan is refused, as the scan refuses it, whether
// it leads to another tree or to the whole system.
TEST_F(RealTreeTest, RecalculateRefusesADirectoryReplacedByALink) {
    TempDir tmp;
    const std::string root = tmp / "r";
    fs::create_directories(root);
    MakeFile(root + "/own", 10);
    fs::create_directories(tmp / "other/deep");
    MakeFile(tmp / "other/big", 5000000);
    for (const std::string& target : { tmp / "other", std::string("/") }) {
        for (unsigned threads : { 1u, 4u }) {
            SCOPED_TRACE(target + ", " + std::to_string(threads) + " threads");
            fs::remove_all(root + "/sub"); // the link of the round before
            fs::create_directories(root + "/sub/inner");
            MakeFile(root + "/sub/f", 20);
            auto reader = MakeReadAheadReader(MakeSystemDirReader, threads);
            items.Clear();
            host.prompts.clear();
            AddRoot(root);
            ASSERT_EQ(ScanPending(items, host, *reader), RunEnd::Done);
            ASSERT_EQ(At(root).iFiles, 2);
            fs::remove_all(root + "/sub");
            fs::create_directory_symlink(target, root + "/sub");
            Recalculate(items, host, *reader, root + "/sub");
            ASSERT_EQ(host.prompts.size(), 1u);
            EXPECT_EQ(
                host.prompts[0].text, "Error accessing directory " + root + "/sub:\rSuppress further error messages?");
            EXPECT_EQ(host.prompts[0].detail, "Not a directory");
            EXPECT_EQ(At(root).iFiles, 1);
            EXPECT_EQ(At(root).nSize, 10);
            EXPECT_EQ(items.Count(), 2u);
        }
    }
}

} // namespace

} // namespace velmora

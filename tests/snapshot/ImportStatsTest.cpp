#include "model/Global.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// The statistics' dump of the exports opened, which must open.
std::string ImportedStats(const std::string& file) {
    ItemStore items;
    TestHost host;
    const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, { file });
    EXPECT_EQ(ErrorOf(opened), "") << file;
    return StatsDump(items);
}

void SetTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = { { static_cast<time_t>(seconds), 0 }, { static_cast<time_t>(seconds), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Files of many types and times besides the odd names: upper-case and
// double suffixes, dot files, an executable, links, a pipe, a file of two
// links (one name's type and time wherever counted), times before 1970
// and far ahead; directories' times set last.
void MakeTypedTree(const std::string& root) {
    MakeOddTree(root, false);
    fs::create_directories(root + "/t/sub");
    const std::vector<std::pair<std::string, std::int64_t>> files { { "/t/a.txt", -315619200 },
        { "/t/B.TXT", 983404800 }, { "/t/x.TAR.GZ", 5000000000 }, { "/t/.bashrc", 1300000000 },
        { "/t/sub/c.c", 1700000000 }, { "/t/sub/photo.JPG", 0 }, { "/t/run.sh", 1600000000 } };
    for (const auto& [path, time] : files) {
        MakeFile(root + path, static_cast<off_t>(path.size() * 1000), 10);
        SetTime(root + path, time);
    }
    chmod((root + "/t/run.sh").c_str(), 0755);
    ASSERT_EQ(mkfifo((root + "/t/pipe").c_str(), 0644), 0);
    SetTime(root + "/t/pipe", 1000000000);
    ASSERT_EQ(symlink("a.txt", (root + "/t/link.txt").c_str()), 0);
    SetTime(root + "/t/link.txt", 946684000);
    MakeFile(root + "/t/linked.bin", 70000, 70000);
    SetTime(root + "/t/linked.bin", 1276560000);
    ASSERT_EQ(link((root + "/t/linked.bin").c_str(), (root + "/t/sub/linked.bin").c_str()), 0);
    SetTime(root + "/t/sub", 1420070400);
    SetTime(root + "/t", 1420070400);
}

class ImportStats : public SnapshotTest { };

// ncdu -e's export and velmora-scan -e's give every directory the
// statistics a scan of the tree gives, by type and by month, by length and
// by disk usage. (Hard links once counts a file where it is met first,
// which hangs on the order the programs read in; the shell test of
// velmora-bench types compares the whole tree's.)
TEST_F(ImportStats, ExtendedExportsGiveTheScansStatistics) {
    const std::string root = tmp / "tree";
    MakeTypedTree(root);
    const std::string ncdu = tmp / "ncdu.json";
    const std::string velmora = tmp / "velmora.json";
    ASSERT_EQ(Output({ "ncdu", "-e", "-o", ncdu, root }).first, 0);
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-e", "-o", velmora, root }).first, 0);
    for (const bool diskUsage : { false, true }) {
        SCOPED_TRACE(diskUsage);
        Global::DiskUsage = diskUsage;
        const std::string scanned = ScanStatsDump(root);
        EXPECT_NE(scanned.find(root + "/t\tmonth\t"), std::string::npos);
        EXPECT_EQ(ImportedStats(ncdu), scanned);
        EXPECT_EQ(ImportedStats(velmora), scanned);
    }
}

std::string Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text.append(line).push_back('\n');
    return text;
}

// Kinds and months as an export holds them: ncdu's mode, else its notreg
// (any file neither regular nor a directory); gdu's notreg (links and
// sockets); mtime as either writes a time before 1970; no time, or a
// fraction, none known. A listed file has an entry of its own.
TEST_F(ImportStats, KindsAndMonthsAsTheExportHoldsThem) {
    Global::DiskUsage = true;
    Global::FileThreshold = 8192;
    const std::string ncdu = tmp / "ncdu.json";
    Write(ncdu, R"([1,2,{"progname":"ncdu"},
[{"name":"/r","dsize":4096,"mtime":0},
 {"name":"a.txt","dsize":4096,"mode":33188,"mtime":18446744073404386816},
 {"name":"run","dsize":4096,"mode":33261,"mtime":1700000000},
 {"name":"l.txt","dsize":4096,"mode":41471,"notreg":true},
 {"name":"p","mode":4516,"notreg":true,"mtime":1.5},
 {"name":"q","notreg":true},
 {"name":"big.iso","dsize":8192,"mtime":1700000000,"uid":1000,"gid":1000}]])");
    const std::string gdu = tmp / "gdu.json";
    Write(gdu, R"([1,2,{"progname":"gdu"},
[{"name":"/r","mtime":0},
 {"name":"a.txt","dsize":4096,"mtime":-305164800},
 {"name":"run","dsize":4096,"mtime":1700000000},
 {"name":"l.txt","dsize":4096,"notreg":true},
 {"name":"p"},
 {"name":"big.iso","dsize":8192,"mtime":1700000000}]])");
    const auto type = [](const char* path, const char* extension, FileKind kind, int files, int bytes) {
        return std::string(path) + "\ttype\t" + extension + "\t" + std::to_string(static_cast<int>(kind)) + "\t"
            + std::to_string(files) + "\t" + std::to_string(bytes);
    };
    const auto month = [](const char* path, std::int32_t month, int files, int bytes) {
        return std::string(path) + "\tmonth\t" + std::to_string(month) + "\t" + std::to_string(files) + "\t"
            + std::to_string(bytes);
    };
    const std::int32_t before1970 = LocalMonth(-305164800);
    const std::int32_t later = LocalMonth(1700000000);
    const std::vector<std::string> file { type("/r/big.iso", "iso", FileKind::Regular, 1, 8192),
        month("/r/big.iso", later, 1, 8192) };
    std::vector<std::string> fromNcdu { type("/r", "", FileKind::DirectoryBlocks, 0, 4096),
        type("/r", "txt", FileKind::Regular, 1, 4096), type("/r", "", FileKind::Executable, 1, 4096),
        type("/r", "txt", FileKind::Link, 1, 4096), type("/r", "", FileKind::Special, 2, 0),
        type("/r", "iso", FileKind::Regular, 1, 8192), month("/r", LocalMonth(0), 0, 4096),
        month("/r", before1970, 1, 4096), month("/r", later, 2, 12288), month("/r", kNoMonth, 3, 4096) };
    fromNcdu.insert(fromNcdu.end(), file.begin(), file.end());
    EXPECT_EQ(ImportedStats(ncdu), Sorted(fromNcdu));
    // gdu writes no directory's own blocks.
    std::vector<std::string> fromGdu { type("/r", "txt", FileKind::Regular, 1, 4096),
        type("/r", "", FileKind::Regular, 2, 4096), type("/r", "txt", FileKind::Link, 1, 4096),
        type("/r", "iso", FileKind::Regular, 1, 8192), month("/r", before1970, 1, 4096), month("/r", later, 2, 12288),
        month("/r", kNoMonth, 2, 4096) };
    fromGdu.insert(fromGdu.end(), file.begin(), file.end());
    EXPECT_EQ(ImportedStats(gdu), Sorted(fromGdu));
}

} // namespace

} // namespace velmora

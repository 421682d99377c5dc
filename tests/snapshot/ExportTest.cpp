#include "snapshot/Export.h"
#include "readahead/ReadAheadReader.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/ScriptedReader.h"
#include "tests/support/SettingsKept.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHost.h"

#include "model/Global.h"
#include "scan/ScanPending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

class Export : public SnapshotTest { };

// velmora-scan's export, plain, gzip and zstd (chosen by the suffix in any
// case), opened again; and read back by ncdu, which refuses a raw control
// byte or DEL and writes it out again: the scan's own figures each time.
TEST_F(Export, RoundTripsGiveTheScansFigures) {
    const std::string root = tmp / "tree";
    MakeOddTree(root);
    const std::string scanned = ScanDump(root);
    const std::string gzip = "\x1f\x8b", zstd = "\x28\xb5\x2f\xfd";
    for (const auto& [name, magic] :
        std::vector<std::pair<std::string, std::string>> { { "out.json", "[1," }, { "out.json.gz", gzip },
            { "out.zst", zstd }, { "OUT.JSON.GZ", gzip }, { "x.JSON.ZST", zstd }, { "y.Zst", zstd } }) {
        SCOPED_TRACE(name);
        const std::string file = tmp / name;
        ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "--threads", "3", "-o", file, root }).first, 0);
        EXPECT_EQ(ReadAll(file).substr(0, magic.size()), magic);
        EXPECT_EQ(Imported(file), scanned);
    }
    EXPECT_NE(ReadAll(tmp / "out.json").find(R"("del\u007f \u0001\u001f\u000d")"), std::string::npos);
    // ncdu 1.18 reads plain exports only; it stops at a character it refuses,
    // with its output cut short there and an exit status of 0.
    const std::string again = tmp / "ncdu-again.json";
    ASSERT_EQ(Output({ "ncdu", "-f", tmp / "out.json", "-o", again }).first, 0);
    EXPECT_EQ(Imported(again), scanned);
}

// A file's export takes its name only once whole: until then, and when it is
// never finished, what was there stays as it was, with nothing beside it.
// Finished, it has the new bytes and the former file's mode, and a link to it
// stays a link. A device is written to, never replaced.
TEST_F(Export, AFileIsReplacedOnlyByAWholeExport) {
    const std::string dir = tmp / "out";
    fs::create_directory(dir);
    const std::string keep = dir + "/keep.json";
    Write(keep, "last week");
    chmod(keep.c_str(), 0640);
    ASSERT_EQ(symlink("keep.json", (dir + "/latest").c_str()), 0);
    const auto names = [&] {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            found.insert(entry.path().filename());
        return found;
    };
    const std::set<std::string> before = names();
    for (const char* target : { "/latest", "/new.json.gz" }) {
        auto sink = OpenExportSink(dir + target);
        ASSERT_EQ(ErrorOf(sink), "");
        (*sink)->Write(std::string(200000, 'x'));
        EXPECT_EQ(ReadAll(keep), "last week");
    }
    EXPECT_EQ(names(), before);

    auto sink = OpenExportSink(dir + "/latest");
    ASSERT_EQ(ErrorOf(sink), "");
    (*sink)->Write("whole");
    EXPECT_EQ(ErrorOf((*sink)->Finish()), "");
    EXPECT_EQ(ReadAll(keep), "whole");
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(fs::is_symlink(dir + "/latest"));
    struct stat st { };
    ASSERT_EQ(stat(keep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    auto full = OpenExportSink("/dev/full");
    ASSERT_EQ(ErrorOf(full), "");
    (*full)->Write("x");
    const Result<void> finished = (*full)->Finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.Error().Reason(), std::strerror(ENOSPC));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// An export that keeps what is there never takes a name already taken: one
// there when it opens, a link too, or one made while it was written.
TEST_F(Export, AnExportKeepingWhatIsThereTakesOnlyAFreeName) {
    const std::string dir = tmp / "kept";
    fs::create_directory(dir);
    Write(dir + "/there", "last week");
    ASSERT_EQ(symlink("nowhere", (dir + "/link").c_str()), 0);
    for (const char* name : { "/there", "/link" })
        EXPECT_EQ(ErrorOf(OpenExportSink(dir + name, Existing::Keep)), dir + name + ": already exists, not replaced");

    auto sink = OpenExportSink(dir + "/late", Existing::Keep);
    ASSERT_EQ(ErrorOf(sink), "");
    (*sink)->Write("new");
    Write(dir + "/late", "made meanwhile");
    EXPECT_EQ(ErrorOf((*sink)->Finish()), dir + "/late: " + std::strerror(EEXIST));
    sink->reset();
    EXPECT_EQ(ReadAll(dir + "/late"), "made meanwhile");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator {}), 3);

    auto free = OpenExportSink(dir + "/free", Existing::Keep);
    ASSERT_EQ(ErrorOf(free), "");
    (*free)->Write("whole");
    EXPECT_EQ(ErrorOf((*free)->Finish()), "");
    EXPECT_EQ(ReadAll(dir + "/free"), "whole");
}

// gdu reads the export: its total apparent size is every file's length, a
// file of several links once, and 4096 bytes for each directory, which gdu
// counts for one written without a size.
TEST_F(Export, GduReadsTheExport) {
    const std::string root = tmp / "tree";
    MakeOddTree(root);
    const std::string file = tmp / "out.json";
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", file, root }).first, 0);
    std::uint64_t expected = 4096;
    std::set<ino_t> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st { };
        lstat(it->path().c_str(), &st);
        if (S_ISDIR(st.st_mode))
            expected += 4096;
        else if (st.st_nlink < 2 || seen.insert(st.st_ino).second)
            expected += static_cast<std::uint64_t>(st.st_size);
    }
    const auto [status, out] = Output({ "gdu", "-n", "-p", "-a", "-s", "--no-prefix", "-f", file });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::stoull(out), expected) << out;
}

// A reader that tells each directory's file system by its path.
class OnDevices final : public DirReader {
public:
    OnDevices(ScriptedReader& inner, std::map<std::string, DirDevice> devices)
        : m_inner(inner)
        , m_devices(std::move(devices)) { }
    Result<void> Open(std::string_view path, std::size_t rootLength, DirToken told) override {
        m_path.assign(path);
        return m_inner.Open(path, rootLength, told);
    }
    Result<std::span<const DirEntry>> Read() override {
        // A pseudo file system reads as empty.
        if (Device().pseudo)
            return std::span<const DirEntry>();
        return m_inner.Read();
    }
    void Close() override { m_inner.Close(); }
    DirDevice Device() override {
        auto it = m_devices.find(m_path);
        return it == m_devices.end() ? DirDevice { 1, false } : it->second;
    }

private:
    ScriptedReader& m_inner;
    std::map<std::string, DirDevice> m_devices;
    std::string m_path;
};

// Failures and file systems as the export writes them, and how Velmora
// reads that back: what a scan of the same tree gives.
TEST_F(Export, FailuresAndMountsAreWrittenAsTheScanSawThem) {
    ScriptedReader script(2);
    script.AddDir("/r",
        { { "f", false, 10 }, { "bad", false, 0, EIO }, { "locked", true }, { "half", true }, { "mnt", true },
            { "proc", true }, { "ok", true } });
    script.AddDir("/r/locked").openError = EACCES;
    auto& half = script.AddDir("/r/half", { { "x", false, 1 }, { "y", false, 2 } });
    half.readError = EIO;
    half.readErrorAfter = 1;
    script.AddDir("/r/mnt", { { "m", false, 3 } });
    script.AddDir("/r/proc", { { "p", false, 3 } });
    script.AddDir("/r/ok", { { "o", false, 5000 } });
    OnDevices reader(script, { { "/r/mnt", { 2, false } }, { "/r/proc", { 3, true } } });

    for (const bool oneFileSystem : { false, true }) {
        SCOPED_TRACE(oneFileSystem);
        const std::string file = tmp / "x.json";
        ExportOptions options;
        options.oneFileSystem = oneFileSystem;
        ItemStore items;
        ASSERT_EQ(ScanAndExport(reader, "/r", options, file, items), "");
        const std::string json = ReadAll(file);
        EXPECT_NE(json.find(R"({"name":"bad","read_error":true})"), std::string::npos) << json;
        EXPECT_NE(json.find(R"([{"name":"locked","read_error":true}])"), std::string::npos) << json;
        EXPECT_NE(json.find(R"([{"name":"half","read_error":true}])"), std::string::npos) << json;
        EXPECT_NE(json.find(R"({"name":"proc","excluded":"kernfs"})"), std::string::npos) << json;
        EXPECT_EQ(json.find(R"({"name":"mnt","excluded":"otherfs"})") != std::string::npos, oneFileSystem) << json;
        // Read back: a scan of the same tree, with the mount point empty
        // where it was not entered.
        std::string expected = SortedDump(items);
        if (oneFileSystem) {
            EXPECT_NE(expected.find("/r/mnt\tDir\t0\t0\t0\t0\t/r\t-1\n"), std::string::npos) << expected;
        }
        EXPECT_EQ(Imported(file), expected);
    }
}

// A root on a pseudo file system is still a directory of the export.
TEST_F(Export, APseudoRootIsAnEmptyDirectory) {
    ScriptedReader script(2);
    script.AddDir("/proc", { { "p", false, 3 } });
    OnDevices reader(script, { { "/proc", { 3, true } } });
    const std::string file = tmp / "proc.json";
    ItemStore items;
    ASSERT_EQ(ScanAndExport(reader, "/proc", ExportOptions {}, file, items), "");
    EXPECT_EQ(Imported(file), "/proc\tDir\t0\t0\t0\t0\t\t-1\n");
}

} // namespace

} // namespace velmora

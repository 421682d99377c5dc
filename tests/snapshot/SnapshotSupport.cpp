/*
 * Builds trees of files on disk, scans them into an ItemStore and turns the store into text that a
 * test can compare. The dumps sort their lines, so stores with equal items give equal strings
 * whatever order the items came in. ScanDump and ScanStatsDump share one way of scanning,
 * ScanInto; ScanAndExport puts an ExportingReader between the scan and the given reader, and
 * Imported loads a snapshot and dumps it as ScanDump does, so the two can be compared directly.
 */
#include "tests/snapshot/SnapshotSupport.h"

#include "platform/DirReader.h"
#include "scan/ScanPending.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

std::string SortedDump(const ItemStore& items) {
    std::vector<std::string> lines;
    for (const ItemPtr& item : items) {
        std::ostringstream out;
        out.precision(17);
        out << item->sPath.view() << '\t' << item->sType.view() << '\t' << item->nSize << '\t' << item->iFiles << '\t'
            << item->nLocalSize << '\t' << item->iLocalFiles << '\t' << item->sParent.view() << '\t' << item->bDone;
        lines.push_back(out.str());
    }
    // Whole records are sorted before they are joined, so a path with a newline in it, as
    // MakeOddTree makes, keeps its fields together.
    std::sort(lines.begin(), lines.end());
    std::string dump;
    for (const std::string& line : lines)
        dump.append(line).push_back('\n');
    return dump;
}

std::string StatsDump(const ItemStore& items) {
    std::vector<std::string> lines;
    for (const ItemPtr& item : items) {
        const std::string path = item->sPath.str();
        for (const TypeRecord& type : items.Stats.Types(item->iStats))
            if (type.files != 0 || type.bytes != 0)
                lines.push_back(path + "\ttype\t" + std::string(items.Stats.Extension(type.Extension())) + "\t"
                    + std::to_string(static_cast<int>(type.Kind())) + "\t" + std::to_string(type.files) + "\t"
                    + std::to_string(type.bytes));
        for (const AgeRecord& age : items.Stats.Ages(item->iStats))
            if (age.files != 0 || age.bytes != 0)
                lines.push_back(path + "\tmonth\t" + std::to_string(age.month) + "\t" + std::to_string(age.files) + "\t"
                    + std::to_string(age.bytes));
    }
    std::sort(lines.begin(), lines.end());
    std::string dump;
    for (const std::string& line : lines)
        dump.append(line).push_back('\n');
    return dump;
}

void MakeFile(const std::string& path, off_t length, std::size_t written) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // A fatal assertion returns from this function only: the test is marked as failed, but the
    // caller goes on to its next step.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, length), 0);
    const std::string data(written, 'x');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

void MakeOddTree(const std::string& root, bool utf8Only) {
    fs::create_directories(root + "/a/b/empty");
    MakeFile(root + "/a/one", 1);
    MakeFile(root + "/a/b/two", 4097);
    MakeFile(root + "/a/new\nline", 3);
    MakeFile(root + "/a/back\\slash \"quoted\"\t", 5000);
    // 5 << 30 is 5368709120, past what 32 bits hold; the cast comes first because the shift would
    // overflow an int.
    MakeFile(root + "/sparse", off_t(5) << 30);
    MakeFile(root + "/big", 2000000);
    MakeFile(root + "/a/del\x7f \x01\x1f\r", 7);
    if (!utf8Only) {
        fs::create_directory(root + "/dir\xfe");
        MakeFile(root + "/dir\xfe/bad\xff", 10);
        // Every byte a name may hold, in one name of 254 bytes.
        std::string every;
        // NUL and '/' cannot be in a name, which leaves 254 of the 256 bytes. The counter is an
        // int because an unsigned char would wrap and never reach 256.
        for (int byte = 1; byte < 256; ++byte)
            if (byte != '/')
                every.push_back(static_cast<char>(byte));
        MakeFile(root + "/a/" + every, 11);
    }
    link((root + "/a/one").c_str(), (root + "/a/one-again").c_str());
    symlink("a/one", (root + "/to-one").c_str());
    // Points back at the root, so a scan that followed it would go round in a loop.
    symlink("..", (root + "/a/up").c_str());
    std::string deep = root + "/deep";
    for (int level = 0; level < 60; ++level) {
        // Makes the last component only, so each level has to exist before the next; the files
        // grow from 0 bytes to 59000.
        fs::create_directory(deep);
        MakeFile(deep + "/f", level * 1000);
        deep.append("/d");
    }
}

void ScanInto(ItemStore& items, const std::string& root) {
    TestHost host;
    auto item = MakeItem();
    item->sPath = Text(root);
    // ScanPending is given no path: it learns of the root from this item alone, so the item must
    // be in the store first.
    items.Add(item);
    auto reader = MakeSystemDirReader();
    ScanPending(items, host, *reader);
}

std::string ScanDump(const std::string& root) {
    ItemStore items;
    ScanInto(items, root);
    return SortedDump(items);
}

std::string ScanStatsDump(const std::string& root) {
    ItemStore items;
    ScanInto(items, root);
    return StatsDump(items);
}

// A program's standard output, by its argument list, and its exit status.

std::string ScanAndExport(DirReader& reader, const std::string& root, const ExportOptions& options,
    const std::string& file, ItemStore& items) {
    Result<std::unique_ptr<ExportSink>> opened = OpenExportSink(file);
    if (!opened)
        return opened.Error().Reason();
    std::unique_ptr<ExportSink> sink = std::move(*opened);
    ExportingReader exporter(reader, *sink, options);
    TestHost host;
    auto item = MakeItem();
    item->sPath = Text(root);
    items.Add(item);
    ScanPending(items, host, exporter);
    // The exporter was built on the sink, so it finishes first; anything it writes at its end
    // would otherwise come after the sink's own finish.
    exporter.Finish();
    const Result<void> finished = sink->Finish();
    return finished ? std::string() : finished.Error().Reason();
}

std::string Imported(const std::string& file) {
    ItemStore items;
    TestHost host;
    // Not fatal: after a failed import the test is marked and the dump shows whatever items were
    // read.
    EXPECT_EQ(ErrorOf(ReadSnapshots(items, host, { file })), "") << file;
    return SortedDump(items);
}

} // namespace velmora

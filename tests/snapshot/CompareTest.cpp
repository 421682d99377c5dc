/*
 * Checks Compare by working out its answer a second way. The fixture builds a small tree, exports
 * it, changes it and scans it again; Expected derives the change lines from the figures of the two
 * scans, while Lines puts Compare's result into the same text, so the two lists can be tested for
 * equality. Exports written by three programs go through the same check. A second test covers an
 * unchanged tree, which gives no changes, and a snapshot of another root, which gives an error.
 */
#include "snapshot/Compare.h"

#include "scan/ScanPending.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Every item's size and files, by path: the figures a comparison is
// checked against, taken from scans, not from exports.
using Figures = std::map<std::string, std::pair<double, std::int32_t>>;

Figures FiguresOf(const ItemStore& items) {
    Figures figures;
    // A file counts as one whatever its iFiles holds; only other items give their own count.
    for (const ItemPtr& item : items)
        figures[item->sPath.str()] = { item->nSize, item->sType == TypeFile() ? 1 : item->iFiles };
    return figures;
}

// "path size-then size-now files-then files-now state" for every path whose
// figures differ and every directory above one, sorted.
std::vector<std::string> Expected(const Figures& then, const Figures& now, const std::string& root) {
    std::vector<std::string> lines;
    std::set<std::string> above;
    // Cuts before it inserts, so the path itself is left out and the root is included: from
    // root/a/b it adds root/a, then root. The path must lie at or below root, as the length alone
    // ends the loop.
    const auto mark = [&](std::string path) {
        while (path.size() > root.size()) {
            path.resize(path.find_last_of('/'));
            above.insert(path);
        }
    };
    // The casts drop the decimals std::to_string would give a double; Lines must keep this same
    // format or no line would match.
    const auto line = [](const std::string& path, std::pair<double, std::int32_t> a, std::pair<double, std::int32_t> b,
                          const char* state) {
        return path + " " + std::to_string(static_cast<long long>(a.first)) + " "
            + std::to_string(static_cast<long long>(b.first)) + " " + std::to_string(a.second) + " "
            + std::to_string(b.second) + " " + state;
    };
    for (const auto& [path, figures] : now) {
        const auto before = then.find(path);
        if (before == then.end()) {
            lines.push_back(line(path, { 0, 0 }, figures, "new"));
            mark(path);
        } else if (before->second != figures) {
            lines.push_back(line(path, before->second, figures, "changed"));
            mark(path);
        }
    }
    // The first pass walks only the paths there now, so those that went need a pass of their own.
    for (const auto& [path, figures] : then)
        if (!now.count(path)) {
            lines.push_back(line(path, figures, { 0, 0 }, "gone"));
            mark(path);
        }
    // Directories whose figures differ already have a line from the passes above; the equality
    // test adds only those whose changes below cancel out, and so prevents a second line for the
    // others.
    for (const std::string& path : above)
        if (then.count(path) && now.count(path) && then.at(path) == now.at(path))
            lines.push_back(line(path, then.at(path), now.at(path), "changed"));
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Lines(const Comparison& comparison) {
    std::vector<std::string> lines;
    for (const Change& c : comparison.changes)
        lines.push_back(c.path.str() + " " + std::to_string(static_cast<long long>(c.sizeThen)) + " "
            + std::to_string(static_cast<long long>(c.sizeNow)) + " " + std::to_string(c.filesThen) + " "
            + std::to_string(c.filesNow) + " " + StateName(c.state));
    // Sorting drops the order Compare gave, so the test checks largest growth first on
    // comparison.changes instead.
    std::sort(lines.begin(), lines.end());
    return lines;
}

class CompareTest : public SnapshotTest {
protected:
    CompareTest() {
        // Set before any scan, as it decides which files get an item of their own. The files of
        // 9000 bytes and less count only in their directory's figures; those of 20000 and 50000
        // are listed.
        Global::FileThreshold = 10000;
        fs::create_directories(root + "/keep/deep");
        fs::create_directories(root + "/grow");
        fs::create_directories(root + "/old");
        fs::create_directories(root + "/gone/below");
        MakeFile(root + "/keep/deep/same", 5000);
        MakeFile(root + "/keep/large", 20000);
        MakeFile(root + "/grow/file", 100);
        MakeFile(root + "/grow/shrinks", 9000);
        MakeFile(root + "/grow/crosses", 9000);
        MakeFile(root + "/grow/big", 50000);
        MakeFile(root + "/old/inside", 300);
        MakeFile(root + "/gone/below/x", 20000);
        MakeFile(root + "/leaves", 10);
    }
    // The tree scanned, written to an export, scanned again after changes.
    void Change() {
        // Under the threshold before and after, so this shows only in the figures of grow and the
        // root.
        MakeFile(root + "/grow/file", 8000);
        MakeFile(root + "/grow/shrinks", 10);
        MakeFile(root + "/grow/crosses", 30000); // now listed by itself
        MakeFile(root + "/grow/added", 4000);
        fs::remove(root + "/leaves");
        fs::remove_all(root + "/gone");
        // Items are matched by path, so a rename gives one path gone and one new.
        fs::rename(root + "/old", root + "/renamed");
        fs::rename(root + "/keep/large", root + "/keep/renamed"); // keep's figures stay
        fs::create_directories(root + "/new/empty");
        MakeFile(root + "/new/big", 70000);
    }
    ItemStore Scan() {
        ItemStore items;
        ScanInto(items, root);
        return items;
    }
    ItemStore Open(const std::string& file) {
        ItemStore items;
        TestHost host;
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value;
        // after a failure the store is still returned as it stands.
        EXPECT_EQ(ErrorOf(ReadSnapshots(items, host, { file })), "") << file;
        return items;
    }
    const std::string root = tmp / "t";
};

// An export of the tree, then changes: the comparison with a scan of the
// changed tree gives what the two scans' figures give, by Velmora's, ncdu's
// and gdu's exports alike; largest growth first.
TEST_F(CompareTest, FindsWhatChangedThroughEveryExport) {
    auto reader = MakeSystemDirReader();
    ItemStore exported;
    ASSERT_EQ(ScanAndExport(*reader, root, {}, tmp / "velmora.json", exported), "");
    ASSERT_EQ(Output({ "ncdu", "-o", tmp / "ncdu.json", root }).first, 0);
    ASSERT_EQ(Output({ "gdu", "-n", "-o", tmp / "gdu.json", root }).first, 0);
    // This scan and all three exports must come before Change, since each has to see the tree as
    // it was.
    const Figures then = FiguresOf(Scan());
    Change();
    const ItemStore now = Scan();
    const std::vector<std::string> expected = Expected(then, FiguresOf(now), root);
    // Without this, two empty lists would pass as equal.
    ASSERT_FALSE(expected.empty());
    for (const char* file : { "velmora.json", "ncdu.json", "gdu.json" }) {
        const Result<Comparison> compared = Compare(Open(tmp / file), now);
        ASSERT_EQ(ErrorOf(compared), "") << file;
        const Comparison& comparison = *compared;
        EXPECT_EQ(Lines(comparison), expected) << file;
        // Neighbours are compared from the second change on; equal growth may come in either
        // order.
        for (std::size_t i = 1; i < comparison.changes.size(); ++i)
            EXPECT_GE(comparison.changes[i - 1].Growth(), comparison.changes[i].Growth()) << file;
        // The totals must differ by exactly what the root grew between the two scans.
        EXPECT_EQ(comparison.sizeNow - comparison.sizeThen, now.Item(1)->nSize - then.at(root).first) << file;
    }
    // The cases that matter, by name.
    const std::vector<std::string> lines = Lines(*Compare(Open(tmp / "velmora.json"), now));
    // Sizes are rounded up to 4096 bytes: 30000 gives 8 * 4096 = 32768, and keep holds 8192 +
    // 20480 = 28672 both times. The file crosses counts as new with 0 before, because at 9000
    // bytes it had no item.
    for (const std::string& line : { root + "/grow/crosses 0 32768 0 1 new", root + "/old 4096 0 1 0 gone",
             root + "/renamed 0 4096 0 1 new", root + "/gone/below/x 20480 0 1 0 gone", root + "/new/empty 0 0 0 0 new",
             root + "/keep 28672 28672 2 2 changed" })
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The trailing space ends the path, so only the directory's own line matches, and rfind from 0
    // looks at the start of the line alone.
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind(root + "/keep/deep ", 0), 0u) << "unchanged, nothing below it changed";
}

TEST_F(CompareTest, NothingAgainstItsOwnExportAndOtherRootsRefused) {
    auto reader = MakeSystemDirReader();
    ItemStore scanned;
    ASSERT_EQ(ScanAndExport(*reader, root, {}, tmp / "own.json", scanned), "");
    // The store is the one filled by the scan that wrote the export, so any change found would
    // come from writing, reading or comparing.
    const Result<Comparison> own = Compare(Open(tmp / "own.json"), scanned);
    ASSERT_EQ(ErrorOf(own), "");
    EXPECT_TRUE(own->changes.empty());

    fs::create_directories(tmp / "other");
    ItemStore other;
    ASSERT_EQ(ScanAndExport(*reader, tmp / "other", {}, tmp / "other.json", other), "");
    const Result<Comparison> refused = Compare(Open(tmp / "other.json"), scanned);
    EXPECT_EQ(ErrorOf(refused),
        "The snapshot is of " + (tmp / "other") + ", the figures shown are of " + root
            + ": only the same roots can be compared.");
    EXPECT_FALSE(refused);
}

} // namespace

} // namespace velmora

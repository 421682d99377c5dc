/*
 * Checks how names map to extensions, how times map to month numbers, and how OwnFiles sums files
 * by type and by month. A month number is the year times 12 plus a month counted from 0. The
 * OwnFiles tests index into Types and Ages directly, so they also pin the order in which entries
 * were first added.
 */
#include "base/FileStats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velmora {
namespace {

// A tar suffix joins a following gz, zst or z, but not gzip, and needs a name before it. Folding
// leaves bytes outside ASCII alone: ff and fe come back unchanged.
TEST(FileStatsTest, ExtensionsByTheRule) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        { "photo.JPG", "jpg" },
        { "archive.TAR.GZ", "tar.gz" },
        { "a.tar.zst", "tar.zst" },
        { "a.tar.Z", "tar.z" },
        { "a.b.tar", "tar" },
        { "notes.tar.gzip", "gzip" },
        { ".tar.gz", "gz" }, // a dot file ".tar" with a suffix
        { ".bashrc", "" },
        { "README", "" },
        { "name.", "" },
        { "..", "" },
        { "a..b", "b" },
        { "x.\xff\xFE", "\xff\xfe" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
}

TEST(FileStatsTest, MonthsInLocalTime) {
    const char* before = std::getenv("TZ");
    // Copied, since setenv may overwrite or free what getenv returned.
    const std::string kept = before ? before : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LocalMonth(0), 1970 * 12);
    EXPECT_EQ(LocalMonth(-1), 1969 * 12 + 11) << "before 1970";
    EXPECT_EQ(LocalMonth(1'735'689'599), 2024 * 12 + 11) << "2024-12-31 23:59:59";
    EXPECT_EQ(LocalMonth(1'735'689'600), 2025 * 12);
    EXPECT_EQ(LocalMonth(-4'000'000'000LL), 1843 * 12 + 2) << "1843-03-31, outside the table";
    EXPECT_EQ(YearOf(2025 * 12 + 4), 2025);
    EXPECT_EQ(MonthOfYear(2025 * 12 + 4), 5);
    // Month -1 is the last month of year -1, so the split must round down; division toward zero
    // would give year 0.
    EXPECT_EQ(YearOf(-1), -1);
    EXPECT_EQ(MonthOfYear(-1), 12);
    if (before)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(FileStatsTest, OwnFilesAddUpByTypeAndMonth) {
    OwnFiles own;
    own.Add("a.TXT", FileKind::Regular, 10, 100);
    own.Add("b.txt", FileKind::Regular, 11, 50);
    own.Add("tool", FileKind::Executable, 10, 7);
    own.Add("link.txt", FileKind::Link, 10, 3);
    // The files argument of 0 adds the 4096 bytes without counting a file.
    own.Add("", FileKind::DirectoryBlocks, 12, 4096, 0);
    ASSERT_EQ(own.Types().size(), 4u);
    EXPECT_EQ(own.Types()[0].extension, "txt");
    EXPECT_EQ(own.Types()[0].files, 2u);
    EXPECT_EQ(own.Types()[0].bytes, 150);
    EXPECT_EQ(own.Types()[1].kind, FileKind::Executable);
    EXPECT_EQ(own.Types()[2].kind, FileKind::Link) << "a link is told apart from a file of its suffix";
    EXPECT_EQ(own.Types()[3].files, 0u);
    ASSERT_EQ(own.Ages().size(), 3u);
    // Month 10 takes in a.TXT, tool and link.txt whatever their type: 100 + 7 + 3 = 110 bytes.
    EXPECT_EQ(own.Ages()[0].files, 3u);
    EXPECT_EQ(own.Ages()[0].bytes, 110);

    OwnFiles other;
    other.Add("c.txt", FileKind::Regular, 11, 1);
    other.Add("d.iso", FileKind::Regular, kNoMonth, 2);
    own.Merge(other);
    EXPECT_EQ(own.Types()[0].files, 3u);
    EXPECT_EQ(own.Types().back().extension, "iso");
    EXPECT_EQ(own.Ages().back().month, kNoMonth);
    own.Clear();
    EXPECT_TRUE(own.Empty());
}

// A directory of many types (found by a hash past a few dozen) adds up as
// one of few: by folded extension and kind, in the order first met, also
// once merged into and after a Clear.
TEST(FileStatsTest, OwnFilesOfManyTypes) {
    OwnFiles own;
    // The second round must reach the same figures from a cleared object, so nothing of the first
    // may linger.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i)
            own.Add("f.E" + std::to_string(i), FileKind::Regular, 10, 1);
        own.Add("g.e7", FileKind::Regular, 10, 5);
        own.Add("h.e7", FileKind::Executable, 10, 2);
        OwnFiles more;
        more.Add("i.E99", FileKind::Regular, 10, 3);
        more.Add("j.new", FileKind::Regular, 10, 4);
        own.Merge(more);
        // E0 to E99 make 100 types; h.e7 is new by its kind and j.new by its extension, while g.e7
        // and i.E99 join types 7 and 99.
        ASSERT_EQ(own.Types().size(), 102u);
        EXPECT_EQ(own.Types()[7].extension, "e7");
        EXPECT_EQ(own.Types()[7].files, 2u);
        EXPECT_EQ(own.Types()[7].bytes, 6);
        EXPECT_EQ(own.Types()[99].bytes, 4);
        EXPECT_EQ(own.Types()[100].kind, FileKind::Executable);
        EXPECT_EQ(own.Types()[101].extension, "new");
        own.Clear();
    }
}

} // namespace
} // namespace velmora

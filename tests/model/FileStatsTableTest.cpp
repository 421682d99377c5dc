/*
 * Builds small item stores by hand and checks the figures kept per file type and per month: that
 * records go with their items, that sums below an item are right, and that a directory of very
 * many types survives. Figures enter in two ways: a directory's are gathered in an OwnFiles and
 * attached through SetStats, while a listed file gets a record of its own from PutFile, whose
 * index goes into iStats. The queries then read them back through the store, and Types turns a
 * result into one line of text, so that a single comparison covers extensions, counts, bytes and
 * order.
 */
#include "model/FileStatsQuery.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {

namespace {

// The files share one name and one month, so they land in a single type and a single age group:
// Files(3, "x.txt") is 3 files and 300 bytes of txt. Months are counted as year times 12 plus a
// month starting at 0, so the default is January 2020.
OwnFiles Files(int count, std::string_view name, std::int32_t month = 2020 * 12, std::int64_t bytes = 100) {
    OwnFiles own;
    for (int i = 0; i < count; ++i)
        own.Add(name, FileKind::Regular, month, bytes);
    return own;
}

// Adds a finished directory to the store first and then sets its figures. The returned pointer
// shares the stored item, so a test can still read its iStats later.
ItemPtr Dir(ItemStore& items, const std::string& path, const std::string& parent, const OwnFiles& own) {
    auto item = std::make_shared<tItem>();
    item->sPath = Text(path);
    item->sParent = Text(parent);
    item->sType = TypeDir();
    item->bDone = kTrue;
    items.Add(item);
    items.SetStats(*item, own);
    return item;
}

// Writes each type as "extension=files,bytes " in the order of the figures. The key holds the
// extension's number above its low three bits, hence the shift; files without an extension show as
// "=1,10 ".
std::string Types(const ItemStore& items, const StatsFigures& figures) {
    std::string text;
    for (const TypeFigure& type : figures.types)
        text.append(items.Stats.Extension(type.key >> 3))
            .append("=")
            .append(std::to_string(type.files))
            .append(",")
            .append(std::to_string(type.bytes))
            .append(" ");
    return text;
}

// The records of items that leave go, and the space they took comes back
// once most of it is free; the entries left, and the listed files, keep their
// records.
TEST(FileStatsTable, ItemsLeavingFreeTheirRecords) {
    ItemStore items;
    const std::size_t empty = items.Stats.MemoryBytes();
    Dir(items, "/t", "", Files(1, "keep.txt"));
    for (int i = 0; i < 2000; ++i) {
        OwnFiles own = Files(2, "a.c");
        own.Add("b.h", FileKind::Executable, 2021 * 12 + 3, 7);
        Dir(items, "/t/d" + std::to_string(i), "/t", own);
        // One directory in seven gets a listed file beside it. Its number serves as month and,
        // plus 1000, as size, so a record mixed up with another's would show below.
        if (i % 7 == 3) {
            auto file = std::make_shared<tItem>();
            file->sPath = Text("/t/f" + std::to_string(i) + ".ISO");
            file->sParent = Text("/t");
            file->sType = TypeFile();
            items.Add(file);
            file->iStats = items.Stats.PutFile(file->sPath.view().substr(3), FileKind::Regular, i, 1000 + i);
        }
    }
    // The 2000 directories and /t have an entry each; the listed files add none.
    EXPECT_EQ(items.Stats.Entries(), 2001u);
    const std::size_t full = items.Stats.MemoryBytes();
    // The prefix takes the numbers 1, 10 to 19, 100 to 199 and 1000 to 1999, which is 1111 of the
    // 2000 directories, and the listed files of those numbers. With the two removals after it, 801
    // directories and 113 listed files stay below /t.
    items.RemoveIf([](const tItem& item) {
        return item.sPath.view().starts_with("/t/d1") || item.sPath.view().starts_with("/t/f1");
    });
    items.Truncate(items.Count() - 100);
    items.Remove("/t/d0");
    std::size_t files = 0;
    for (const ItemPtr& item : items) {
        if (!(item->sType == TypeFile()))
            continue;
        ++files;
        // Skips "/t/f"; stoi stops at the dot, so "/t/f206.ISO" gives 206.
        const int i = std::stoi(std::string(item->sPath.view().substr(4)));
        const StatRecords types = items.Stats.Types(item->iStats);
        const StatRecords ages = items.Stats.Ages(item->iStats);
        ASSERT_EQ(types.size(), 1u);
        ASSERT_EQ(ages.size(), 1u);
        EXPECT_EQ(items.Stats.Extension(types[0].Extension()), "iso");
        EXPECT_EQ(types[0].bytes, 1000 + i);
        EXPECT_EQ(ages[0].files, 1u);
        EXPECT_EQ(ages[0].month, i);
    }
    EXPECT_GT(files, 100u);
    EXPECT_EQ(items.Stats.Entries(), items.Count() - files);
    EXPECT_LT(items.Stats.MemoryBytes(), full / 2);
    const std::size_t dirs = items.Count() - 1 - files;
    // With 801 directories, c is 1602 files of 160,200 bytes and h is 801 files of 5,607. No iso
    // appears, because the sum reads directories' records and these listed files were never put
    // into one.
    EXPECT_EQ(Types(items, StatsBelow(items, *items.Item(1))),
        "c=" + std::to_string(2 * dirs) + "," + std::to_string(200 * dirs) + " h=" + std::to_string(dirs) + ","
            + std::to_string(7 * dirs) + " txt=1,100 ");
    items.RemoveIf([](const tItem& item) { return !item.sParent.empty(); });
    EXPECT_EQ(items.Stats.Entries(), 1u);
    EXPECT_EQ(Types(items, StatsBelow(items, *items.Item(1))), "txt=1,100 ");
    items.Clear();
    EXPECT_EQ(items.Stats.Entries(), 0u);
    EXPECT_LE(items.Stats.MemoryBytes(), empty + 64);
}

// Below a directory, a root or Entire System: their own records and those
// of every directory below, a listed file's once; a listed file alone is one
// file of its type and month.
TEST(FileStatsTable, QueriesSumBelowAnItem) {
    ItemStore items;
    auto top = std::make_shared<tItem>();
    top->sPath = Text(kEntireSystem);
    top->bDone = kTrue;
    items.Add(top);
    Dir(items, "/a", kEntireSystem, Files(3, "x.txt", 2020 * 12));
    OwnFiles own = Files(1, "y.TXT", 2020 * 12 + 1);
    own.Add("big.iso", FileKind::Regular, 1969 * 12, 5000);
    own.Add("link", FileKind::Link, kNoMonth, 10);
    const ItemPtr sub = Dir(items, "/a/sub", "/a", own);
    // Its path begins with the text "/a/sub" without lying below it, so the sum for /a/sub must
    // leave its two txt files out.
    Dir(items, "/a/subway", "/a", Files(2, "z.txt", 2020 * 12));
    Dir(items, "/b", kEntireSystem, Files(1, "w.iso", 2020 * 12, 900));
    auto file = std::make_shared<tItem>();
    file->sPath = Text("/a/sub/big.iso");
    file->sParent = sub->sPath;
    file->sType = TypeFile();
    file->bDone = kTrue;
    items.Add(file);
    // The same 5000 bytes are already in the figures of /a/sub; sums over directories must not
    // count them twice.
    file->iStats = items.Stats.PutFile("big.iso", FileKind::Regular, 1969 * 12, 5000);

    EXPECT_EQ(Types(items, StatsBelow(items, *items.Find("/a/sub"))), "iso=1,5000 txt=1,100 =1,10 ");
    EXPECT_EQ(Types(items, StatsBelow(items, *items.Find("/a"))), "iso=1,5000 txt=6,600 =1,10 ");
    const StatsFigures all = StatsBelow(items, *top);
    EXPECT_EQ(Types(items, all), "iso=2,5900 txt=6,600 =1,10 ");
    EXPECT_EQ(all.files, 9u);
    EXPECT_EQ(all.bytes, 6510);
    ASSERT_EQ(all.ages.size(), 4u);
    EXPECT_EQ(all.ages[0].month, kNoMonth);
    EXPECT_EQ(all.ages[1].month, 1969 * 12);
    EXPECT_EQ(all.ages[2].bytes, 1400); // 2020-01: three and two of 100, one of 900
    EXPECT_EQ(Types(items, StatsBelow(items, *file)), "iso=1,5000 ");

    std::uint32_t txt = 0;
    ASSERT_TRUE(items.Stats.FindExtension("txt", txt));
    // The limit of 2 keeps the largest by bytes: /a with 300 and /a/subway with 200, while the 100
    // of /a/sub fall off.
    const std::vector<Located> located = Locate(items, *top, StatsFilter::Type(TypeKey(txt, FileKind::Regular)), 2);
    ASSERT_EQ(located.size(), 2u);
    EXPECT_EQ(located[0].path.view(), "/a");
    EXPECT_EQ(located[0].files, 3u);
    EXPECT_EQ(located[1].path.view(), "/a/subway");
    // Several types at once, as a category's: each directory's sum of them.
    std::uint32_t iso = 0;
    ASSERT_TRUE(items.Stats.FindExtension("iso", iso));
    // iso is given twice on purpose: /a/sub must come to 5000 + 100 = 5100, not 10,100.
    const std::vector<Located> either = Locate(items, *top,
        StatsFilter::Types(
            { TypeKey(iso, FileKind::Regular), TypeKey(txt, FileKind::Regular), TypeKey(iso, FileKind::Regular) }),
        100);
    std::string found;
    for (const Located& one : either)
        found.append(one.path.view())
            .append("=")
            .append(std::to_string(one.files))
            .append(",")
            .append(std::to_string(one.bytes))
            .append(" ");
    EXPECT_EQ(found, "/a/sub=2,5100 /b=1,900 /a=3,300 /a/subway=2,200 ");
    // The link in /a/sub has no month and is left out, so the sum is 5000 and not 5010.
    const std::vector<Located> old = Locate(items, *items.Find("/a"), StatsFilter::Months(0, 2019 * 12), 100);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].path.view(), "/a/sub");
    EXPECT_EQ(old[0].bytes, 5000);

    // The treemap's tile of /a/sub's other files: the listed file left out.
    const tItem* listed[] = { file.get() };
    // Without the iso, 100 bytes of txt outweigh the link's 10; with nothing listed, as in the
    // last check, the iso's 5000 win.
    const Dominant rest = DominantRest(items, *sub, listed);
    ASSERT_TRUE(rest.any);
    EXPECT_EQ(items.Stats.Extension(rest.key >> 3), "txt");
    EXPECT_EQ(rest.month, 2020 * 12 + 1);
    EXPECT_EQ(items.Stats.Extension(DominantRest(items, *sub, {}).key >> 3), "iso");

    // A listed file that leaves takes its figures out of its directory's.
    items.Stats.Subtract(sub->iStats, file->iStats);
    items.Remove("/a/sub/big.iso");
    EXPECT_EQ(Types(items, StatsBelow(items, *items.Find("/a/sub"))), "txt=1,100 =1,10 ");
}

// A directory of more types than a block of records holds, and more than an
// entry's count takes, keeps them all; the entries around it keep theirs
// through its going and a compaction.
TEST(FileStatsTable, DirectoryOfManyTypes) {
    ItemStore items;
    Dir(items, "/t", "", Files(1, "keep.txt"));
    // Each file has an extension of its own, "0" to "65999", and i % 3 spreads them over three
    // months of 22,000 files each.
    OwnFiles many;
    for (int i = 0; i < 66000; ++i)
        many.Add("f." + std::to_string(i), FileKind::Regular, 2020 * 12 + i % 3, 1);
    const ItemPtr big = Dir(items, "/t/big", "/t", many);
    const ItemPtr after = Dir(items, "/t/after", "/t", Files(2, "a.c"));
    ASSERT_EQ(items.Stats.Types(big->iStats).size(), 66000u);
    EXPECT_EQ(items.Stats.Ages(big->iStats).size(), 3u);
    EXPECT_EQ(items.Stats.Extension(items.Stats.Types(big->iStats)[65999].Extension()), "65999");
    EXPECT_EQ(items.Stats.Ages(big->iStats)[2].files, 22000u);
    const StatsFigures all = StatsBelow(items, *items.Item(1));
    EXPECT_EQ(all.files, 66003u);
    items.Remove("/t/big");
    EXPECT_EQ(Types(items, StatsBelow(items, *items.Item(1))), "c=2,200 txt=1,100 ");
    EXPECT_EQ(items.Stats.Ages(after->iStats).size(), 1u);
}

} // namespace

} // namespace velmora

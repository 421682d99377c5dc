/*
 * Compares LargestFiles and StoreTotal with known answers, on small stores built by hand and one
 * filled from a random generator. Add puts one finished item into an ItemStore, LargestFiles picks
 * from the store, and Dump turns the answer into text, so that a single string comparison covers
 * paths, sizes, order and count. The order wanted is size descending, then path ascending.
 */
#include "model/LargestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace velmora {

namespace {

void Add(ItemStore& items, const std::string& path, const Text& type, double size, const std::string& parent) {
    ItemPtr item = MakeItem();
    item->sPath = Text(path);
    item->sType = type;
    item->nSize = size;
    item->sParent = Text(parent);
    item->bDone = kTrue;
    items.Add(item);
}

// Sizes are cast to long long so that 3000.0 prints as "3000", without the decimals std::to_string
// gives a double.
std::string Dump(const std::vector<LargeFile>& files) {
    std::string text;
    for (const LargeFile& file : files)
        text.append(file.path.view())
            .append(" ")
            .append(std::to_string(static_cast<long long>(file.size)))
            .append("\n");
    return text;
}

} // namespace

// Only listed files count, never a directory however large, nor "Entire
// System"; equal sizes by path, whatever order the store holds them in.
TEST(LargestFiles, ListedFilesOnlyLargestFirstTiesByPath) {
    ItemStore items;
    Add(items, kEntireSystem, Text(), 9000, "");
    Add(items, "/r", TypeDir(), 5000, kEntireSystem);
    Add(items, "/r/z", TypeFile(), 700, "/r");
    Add(items, "/r/d", TypeDir(), 4000, "/r");
    Add(items, "/r/d/b", TypeFile(), 700, "/r/d");
    Add(items, "/r/d/a", TypeFile(), 700, "/r/d");
    Add(items, "/s", TypeMount(), 0, kEntireSystem);
    Add(items, "/t", TypeDir(), 4000, kEntireSystem);
    Add(items, "/t/big", TypeFile(), 3000, "/t");
    Add(items, "/t/\xff", TypeFile(), 1, "/t");
    EXPECT_EQ(Dump(LargestFiles(items, 1000)), "/t/big 3000\n/r/d/a 700\n/r/d/b 700\n/r/z 700\n/t/\xff 1\n");
    EXPECT_EQ(Dump(LargestFiles(items, 3)), "/t/big 3000\n/r/d/a 700\n/r/d/b 700\n");
    EXPECT_EQ(Dump(LargestFiles(items, 0)), "");
    EXPECT_EQ(StoreTotal(items), 9000) << "Entire System's";
}

TEST(LargestFiles, NoFilesAndTheOnlyRoot) {
    ItemStore items;
    EXPECT_TRUE(LargestFiles(items, 10).empty());
    EXPECT_EQ(StoreTotal(items), 0);
    // With no "Entire System" item the parentless "/r" supplies the total, 4096.
    Add(items, "/r", TypeDir(), 4096, "");
    Add(items, "/r/d", TypeDir(), 0, "/r");
    EXPECT_TRUE(LargestFiles(items, 10).empty());
    EXPECT_EQ(StoreTotal(items), 4096);
}

// Against a whole sort, for tops below, at and beyond the files there are,
// with many equal sizes.
TEST(LargestFiles, AgreesWithAWholeSort) {
    // A fixed seed gives the same store on each run, so a failure can be repeated.
    std::mt19937 random(7);
    ItemStore items;
    Add(items, "/r", TypeDir(), 0, "");
    std::vector<LargeFile> all;
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "/r/f" + std::to_string(random() % 100000);
        // Fifty sizes from 0 to 49e10 over some 2000 files leave about 40 to a size, so the path
        // often decides the order.
        const double size = static_cast<double>(random() % 50) * 1e10;
        // A path drawn twice is skipped, which keeps the store and the list in step.
        if (items.Find(path))
            continue;
        Add(items, path, i % 3 ? TypeFile() : TypeDir(), size, "/r");
        if (i % 3)
            all.push_back({ Text(path), size });
    }
    std::sort(all.begin(), all.end(), [](const LargeFile& a, const LargeFile& b) {
        return a.size != b.size ? a.size > b.size : a.path.view() < b.path.view();
    });
    for (const std::size_t top : { std::size_t { 1 }, std::size_t { 17 }, all.size(), all.size() + 500 }) {
        std::vector<LargeFile> expected(
            all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(top, all.size())));
        EXPECT_EQ(Dump(LargestFiles(items, top)), Dump(expected)) << top;
    }
}

} // namespace velmora

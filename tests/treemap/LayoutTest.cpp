/*
 * Checks the tiles that LayOut makes from an item store, and LayoutSteps, which does the same work
 * in pieces. Each test fills a Tree by hand, lays it out in a rectangle and inspects the vector
 * that comes back, where tile 0 is the root and each later tile names its parent by index.
 * CheckContract holds the geometry that several tests share; the tests with extreme sizes measure
 * fill instead. Tiles point at the store's items, so the Tree has to outlive them.
 */
#include "treemap/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace velmora {

namespace {

// A store built by hand: directories with their sizes, listed files, and
// files of their own left to a rest tile.
class Tree {
public:
    // Tests that know the total only after adding children pass 0 here and set root->nSize before
    // the layout.
    explicit Tree(double rootSize) { root = Add("/r", "", rootSize, TypeDir()); }
    // Nothing is summed up: a directory's size has to cover its children already, and localSize is
    // the bytes of its own files, the listed ones included.
    tItem* Add(
        const std::string& path, const std::string& parent, double size, const Text& type, double localSize = 0) {
        auto item = MakeItem();
        item->sPath = Text(path);
        item->sParent = Text(parent);
        item->nSize = size;
        item->nLocalSize = localSize;
        item->sType = type;
        // Counts as fully read unless a test clears this through the returned pointer.
        item->bDone = kTrue;
        items.Add(item);
        // The store keeps the item alive, so the pointer is good until the item leaves the store.
        return item.get();
    }
    ItemStore items;
    tItem* root;
};

double Area(const Tile& t) {
    return t.w * t.h;
}

// Children inside their parent, siblings apart, areas as their sizes.
void CheckContract(const std::vector<Tile>& tiles, double eps = 1e-6) {
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_FALSE(tiles.empty());
    std::vector<std::vector<std::size_t>> siblings(tiles.size());
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        ASSERT_GE(tiles[i].parent, 0);
        ASSERT_LT(static_cast<std::size_t>(tiles[i].parent), i) << "parents come first";
        const Tile& t = tiles[i];
        const Tile& p = tiles[static_cast<std::size_t>(t.parent)];
        // Rounding errors grow with the coordinates, so the slack grows with the parent and never
        // falls below eps.
        const double slack = eps * std::max({ 1.0, p.w, p.h });
        EXPECT_GE(t.x, p.x - slack);
        EXPECT_GE(t.y, p.y - slack);
        EXPECT_LE(t.x + t.w, p.x + p.w + slack);
        EXPECT_LE(t.y + t.h, p.y + p.h + slack);
        siblings[static_cast<std::size_t>(t.parent)].push_back(i);
    }
    for (const std::vector<std::size_t>& group : siblings) {
        if (group.empty())
            continue;
        // The area each unit of size takes is the same for every sibling.
        const auto size
            = [&](const Tile& t) { return t.kind == Tile::Kind::Rest ? t.item->nLocalSize : t.item->nSize; };
        // Negative means not set yet; the first sibling that is no rest tile sets the rate for the
        // others.
        double perUnit = -1;
        for (std::size_t i : group) {
            // A rest tile's share is the local size less the listed files, a number its item does
            // not hold.
            if (tiles[i].kind == Tile::Kind::Rest)
                continue;
            // Items of size 0 get no tile, as a test below checks, so there is no division by
            // zero.
            const double ratio = Area(tiles[i]) / size(tiles[i]);
            if (perUnit < 0)
                perUnit = ratio;
            EXPECT_NEAR(ratio, perUnit, 1e-6 * perUnit);
        }
        // Comparing all pairs grows with the square: 3001 siblings make about 4.5 million pairs,
        // 100000 would make 5 billion.
        if (group.size() > 5000)
            continue;
        for (std::size_t a = 0; a < group.size(); ++a) {
            for (std::size_t b = a + 1; b < group.size(); ++b) {
                const Tile& s = tiles[group[a]];
                const Tile& t = tiles[group[b]];
                // Tiles that touch give 0 and tiles apart a negative number; they overlap only
                // where both the width and the height are positive beyond the slack.
                const double overlapW = std::min(s.x + s.w, t.x + t.w) - std::max(s.x, t.x);
                const double overlapH = std::min(s.y + s.h, t.y + t.h) - std::max(s.y, t.y);
                const double slack = eps * std::max({ 1.0, s.w, s.h, t.w, t.h });
                EXPECT_FALSE(overlapW > slack && overlapH > slack) << "tiles " << group[a] << " and " << group[b];
            }
        }
    }
}

// 1 for a square, and the same for lying and standing tiles: 4 by 2 and 2 by 4 both give 2.
double Aspect(const Tile& t) {
    return std::max(t.w / t.h, t.h / t.w);
}

TEST(Layout, OneHugeFileAmongThousandsOfTinyOnes) {
    Tree tree(0);
    double total = 1e12;
    tree.Add("/r/huge", "/r", 1e12, TypeFile());
    for (int i = 0; i < 3000; ++i) {
        tree.Add("/r/d" + std::to_string(i), "/r", 4096, TypeDir());
        total += 4096;
    }
    tree.root->nSize = total;
    const std::vector<Tile> tiles = LayOut(tree.items, *tree.root, 1600, 1000);
    CheckContract(tiles);
    // The root, the huge file and 3000 directories. These have neither items nor local size, so
    // they add no rest tiles.
    EXPECT_EQ(tiles.size(), 3002u);
    // The small ones together are 12288000 bytes, which leaves them about 20 of the 1.6 million
    // units of area.
    EXPECT_NEAR(Area(tiles[1]), 1600.0 * 1000 * 1e12 / total, 1e-3);
}

TEST(Layout, EqualFilesAreNearlySquare) {
    Tree tree(0);
    const int n = 100000;
    tree.root->nSize = n * 10.0;
    for (int i = 0; i < n; ++i)
        tree.Add("/r/f" + std::to_string(i), "/r", 10, TypeFile());
    const std::vector<Tile> tiles = LayOut(tree.items, *tree.root, 1600, 1000);
    CheckContract(tiles);
    ASSERT_EQ(tiles.size(), static_cast<std::size_t>(n) + 1);
    std::vector<double> aspects;
    for (std::size_t i = 1; i < tiles.size(); ++i)
        aspects.push_back(Aspect(tiles[i]));
    std::sort(aspects.begin(), aspects.end());
    // Index 95000 of 100000 sorted values: at most one tile in twenty may be longer than 2 to 1.
    EXPECT_LT(aspects[aspects.size() * 95 / 100], 2.0);
}

// A directory's own files beyond its listed ones are one rest tile; empty
// items get none; one child fills its parent; sizes past 2^53 keep their
// proportions.
TEST(Layout, RestTilesEmptyItemsOneChildHugeSizes) {
    // A power of two and its small multiples are exact in a double even here, so any error seen
    // comes from the layout.
    const double big = std::ldexp(1.0, 60);
    Tree tree(3 * big);
    tree.root->nLocalSize = big;
    tree.Add("/r/listed", "/r", big / 2, TypeFile());
    tree.Add("/r/empty", "/r", 0, TypeDir());
    tree.Add("/r/only", "/r", 2 * big, TypeDir());
    // All of the child's size is local with nothing listed, so one rest tile fills it; /r/only has
    // no local size and gets none.
    tree.Add("/r/only/child", "/r/only", 2 * big, TypeDir(), 2 * big);
    const std::vector<Tile> tiles = LayOut(tree.items, *tree.root, 800, 600);
    CheckContract(tiles);
    std::vector<std::string> seen;
    // A rest tile carries the item of its directory, so the path alone would not tell the two
    // apart.
    for (const Tile& t : tiles)
        seen.push_back(std::string(t.item->sPath.view()) + (t.kind == Tile::Kind::Rest ? " rest" : ""));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
        (std::vector<std::string> { "/r", "/r rest", "/r/listed", "/r/only", "/r/only/child", "/r/only/child rest" }));
    const auto area = [&](const char* path, Tile::Kind kind) {
        for (const Tile& t : tiles)
            if (t.item->sPath == path && t.kind == kind)
                return Area(t);
        // No real area is negative, so this stands for a tile that is missing.
        return -1.0;
    };
    // The local size is big and the listed file takes half of it; the other half, out of 3 * big,
    // is a sixth of the area.
    EXPECT_NEAR(area("/r", Tile::Kind::Rest), 800.0 * 600 / 6, 1e-6);
    EXPECT_NEAR(area("/r/only/child", Tile::Kind::Dir), area("/r/only", Tile::Kind::Dir), 1e-6);
}

// Sizes near 2^63 (a sparse file on tmpfs), and sums past what a double
// holds: every tile stays inside its parent, and a parent's children fill it.
struct HugeRow {
    const char* name;
    std::vector<double> files; // listed files of /r/d
    double unlisted; // its other files, for a rest tile
    double sibling; // a file beside /r/d
};

class HugeSizes : public testing::TestWithParam<HugeRow> { };

TEST_P(HugeSizes, TilesStayInsideTheirParent) {
    const HugeRow& row = GetParam();
    Tree tree(0);
    // The sum may still turn infinite when cast to double: in sumsPastADouble it is 4e308, and a
    // double ends near 1.8e308.
    long double local = row.unlisted;
    for (double file : row.files)
        local += file;
    tree.Add("/r/d", "/r", static_cast<double>(local), TypeDir(), static_cast<double>(local));
    for (std::size_t i = 0; i < row.files.size(); ++i)
        tree.Add("/r/d/f" + std::to_string(i), "/r/d", row.files[i], TypeFile());
    tree.Add("/r/s", "/r", row.sibling, TypeFile());
    tree.root->nSize = static_cast<double>(local + row.sibling);
    for (const auto& [width, height] : { std::pair { 50000.0, 50000.0 }, std::pair { 1600.0, 1000.0 } }) {
        const std::vector<Tile> tiles = LayOut(tree.items, *tree.root, width, height);
        ASSERT_FALSE(tiles.empty());
        std::vector<double> filled(tiles.size(), 0);
        for (std::size_t i = 1; i < tiles.size(); ++i) {
            const Tile& t = tiles[i];
            const Tile& p = tiles[static_cast<std::size_t>(t.parent)];
            const double slack = 1e-9 * std::max(p.w, p.h);
            const std::string where = t.item->sPath.str() + (t.kind == Tile::Kind::Rest ? " rest" : "");
            EXPECT_GE(t.w, 0) << where;
            EXPECT_GE(t.h, 0) << where;
            EXPECT_GE(t.x, p.x - slack) << where;
            EXPECT_GE(t.y, p.y - slack) << where;
            EXPECT_LE(t.x + t.w, p.x + p.w + slack) << where << " width " << t.w << " in " << p.w;
            EXPECT_LE(t.y + t.h, p.y + p.h + slack) << where << " height " << t.h << " in " << p.h;
            // Adds up the children's areas by parent, to be held against the parent's own area
            // below.
            filled[static_cast<std::size_t>(t.parent)] += Area(t);
        }
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // A tile without children has nothing to fill it, so its sum stays 0.
            if (tiles[i].count > 0) {
                EXPECT_NEAR(filled[i], Area(tiles[i]), 1e-9 * Area(tiles[i])) << tiles[i].item->sPath.str();
            }
        }
    }
}

const double kMax = 9223372036854775807.0; // 2^63 as a double holds it

// Doubles at 2^63 lie 2048 apart, so in hugeAmongTiny the single bytes vanish when the sum becomes
// a double, while the 4096 of tinyRestBesideHuge still counts. The last argument names the tests
// after their rows, so a row's name must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, HugeSizes,
    testing::Values(HugeRow { "twoHugeAndAFewBytes", { kMax, kMax / 2 }, 4096, kMax },
        HugeRow { "hugeAmongTiny", { kMax, 1, 1, 1, 1, 1, 1, 1 }, 1, 1 },
        HugeRow { "manyHuge", std::vector<double>(1000, kMax), 4096, kMax }, HugeRow { "restOnlyHuge", {}, kMax, 1 },
        HugeRow { "tinyRestBesideHuge", { kMax }, 4096, 0 },
        HugeRow { "sumsPastADouble", { 1e308, 1e308, 1e308 }, 1e308, 1e308 },
        HugeRow { "infinite", { std::numeric_limits<double>::infinity(), 1 }, 0, kMax }),
    [](const auto& info) { return std::string(info.param.name); });

// A chain deeper than any stack would take: each level fills the one above.
TEST(Layout, DeepChain) {
    Tree tree(1);
    std::string path = "/r";
    for (int level = 0; level < 20000; ++level) {
        const std::string child = path + "/d";
        // Only the deepest directory has bytes of its own, so the chain ends in a single rest
        // tile.
        tree.Add(child, path, 1, TypeDir(), level == 19999 ? 1 : 0);
        path = child;
    }
    const std::vector<Tile> tiles = LayOut(tree.items, *tree.root, 100, 100, LayoutOptions { 1 });
    CheckContract(tiles);
    // The root, 20000 directories and that one rest tile.
    EXPECT_EQ(tiles.size(), 20002u);
}

// What is still to be read marks its tile and every tile above it; a tile
// too small to divide keeps its children untiled.
TEST(Layout, UnfinishedRisesAndSmallTilesStayWhole) {
    Tree tree(300);
    tree.Add("/r/done", "/r", 100, TypeDir(), 100);
    tree.Add("/r/busy", "/r", 200, TypeDir());
    tree.Add("/r/busy/read", "/r/busy", 150, TypeDir(), 150);
    tree.Add("/r/busy/unread", "/r/busy", 50, TypeDir(), 50)->bDone = kFalse;
    std::vector<Tile> tiles = LayOut(tree.items, *tree.root, 300, 100);
    std::vector<std::string> unfinished;
    for (const Tile& tile : tiles)
        if (tile.unfinished)
            unfinished.push_back(tile.item->sPath.str() + (tile.kind == Tile::Kind::Rest ? " rest" : ""));
    // Finished siblings stay unmarked: neither /r/done nor /r/busy/read is here, and the rest tile
    // shares the mark of its directory.
    EXPECT_EQ(unfinished, (std::vector<std::string> { "/r", "/r/busy", "/r/busy/unread", "/r/busy/unread rest" }));

    LayoutOptions options;
    // /r/busy takes two thirds of the 300 by 250 root, so however the two are split, one of its
    // sides is 200 at most, below this limit.
    options.smallest = 220;
    tiles = LayOut(tree.items, *tree.root, 300, 250, options);
    ASSERT_EQ(tiles.size(), 3u) << "only /r is large enough to divide";
    // first and count give the run of a tile's children in the vector, here tiles 1 and 2.
    EXPECT_EQ(tiles[0].count, 2);
    EXPECT_EQ(tiles[0].first, 1);
}

// /r holding 100 directories of 100 files each: a layout of many steps.
void AddHundredDirs(Tree& tree) {
    for (int d = 0; d < 100; ++d) {
        const std::string dir = "/r/d" + std::to_string(d);
        tree.Add(dir, "/r", 300, TypeDir(), 100);
        for (int f = 0; f < 100; ++f)
            tree.Add(dir + "/f" + std::to_string(f), dir, 2, TypeFile());
    }
}

// In steps as in one go, also when items are added between the steps (the
// layout takes those there when it began).
TEST(Layout, StepsGiveTheSameTiles) {
    Tree tree(30000);
    AddHundredDirs(tree);
    const std::vector<Tile> whole = LayOut(tree.items, *tree.root, 640, 480, LayoutOptions { 12 });
    // The callback asks for a pause each time it is called, so Run does a piece of the work and
    // returns false until the layout has ended.
    LayoutSteps steps(tree.items, *tree.root, 640, 480, LayoutOptions { 12 });
    int runs = 1;
    ASSERT_FALSE(steps.Run([] { return true; }));
    tree.Add("/r/late", "/r", 1000, TypeDir(), 1000);
    while (!steps.Run([] { return true; }))
        ++runs;
    // Without this the test would also pass if Run ignored the callback and finished at once.
    EXPECT_GT(runs, 2);
    const std::vector<Tile> stepped = steps.Take();
    ASSERT_EQ(stepped.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Compared exactly, not nearly: pausing must not change the arithmetic or its order.
        EXPECT_EQ(stepped[i].item, whole[i].item) << i;
        EXPECT_EQ(stepped[i].x, whole[i].x) << i;
        EXPECT_EQ(stepped[i].w, whole[i].w) << i;
        EXPECT_EQ(stepped[i].first, whole[i].first) << i;
    }
}

// Items leaving the store between steps end the layout before it reads one
// (ASan): no tiles, and the holder lays out anew.
TEST(Layout, StepsEndOnceItemsLeaveTheStore) {
    const std::vector<std::pair<const char*, std::function<void(ItemStore&)>>> changes {
        { "a file removed", [](ItemStore& s) { s.Remove("/r/d5/f3"); } },
        { "the store truncated", [](ItemStore& s) { s.Truncate(50); } },
        { "the store cleared", [](ItemStore& s) { s.Clear(); } },
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Tree tree(30000);
        AddHundredDirs(tree);
        LayoutSteps steps(tree.items, *tree.root, 640, 480, LayoutOptions { 12 });
        // The layout has to be under way, with items still to read, when the change comes.
        ASSERT_FALSE(steps.Run([] { return true; }));
        EXPECT_TRUE(steps.Holds());
        change(tree.items);
        EXPECT_FALSE(steps.Holds());
        // True means ended, not complete: only the empty result tells the holder that these tiles
        // never came to be.
        EXPECT_TRUE(steps.Run([] { return true; }));
        EXPECT_TRUE(steps.Take().empty());
    }
}

} // namespace

} // namespace velmora

#include "readahead/ListingArena.h"
#include "readahead/ReadAheadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Chunks come back once everything taken from them is given back, by
// whichever thread: a full arena then takes no new memory.
TEST(ListingArena, AChunkIsUsedAgainOnceAllOfItCameBack) {
    ListingArena arena;
    constexpr std::size_t kSize = 1000;
    const auto fill = [&] {
        std::vector<void*> taken;
        for (std::size_t used = 0; used < ListingArena::kChunk - kSize; used += kSize + 16)
            taken.push_back(arena.Allocate(kSize));
        return taken;
    };
    std::vector<void*> first = fill();
    for (void* p : first)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    const auto chunkOf
        = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(ListingArena::kChunk - 1); };
    ASSERT_EQ(chunkOf(first.front()), chunkOf(first.back()));

    // One of the first chunk's still held: the next chunks are new.
    void* held = first.back();
    first.pop_back();
    std::thread([&] {
        for (void* p : first)
            ListingArena::Release(p);
    }).join();
    std::vector<void*> second = fill();
    std::vector<void*> third = fill();
    EXPECT_NE(chunkOf(second.back()), chunkOf(held));
    EXPECT_NE(chunkOf(third.back()), chunkOf(held));

    ListingArena::Release(held);
    for (void* p : second)
        ListingArena::Release(p);
    std::vector<void*> again = fill();
    std::vector<void*> more = fill();
    EXPECT_TRUE(chunkOf(again.back()) == chunkOf(held) || chunkOf(more.back()) == chunkOf(held))
        << "a chunk all of which came back is taken again";
    for (const auto* all : { &third, &again, &more })
        for (void* p : *all)
            ListingArena::Release(p);

    // Once at rest the arena keeps only what it is told to.
    arena.Trim(0);
    void* after = arena.Allocate(kSize);
    std::fill_n(static_cast<char*>(after), kSize, 'y');
    ListingArena::Release(after);
    arena.Trim(0);

    // Too large for a chunk: its own memory, gone as it comes back.
    void* large = arena.Allocate(ListingArena::kChunk * 3);
    std::fill_n(static_cast<char*>(large), ListingArena::kChunk * 3, 'x');
    ListingArena::Release(large);
}

// Places order directories as the scan takes them: depth first, the
// subdirectory found last first, as sibling numbers compared element by
// element would (counted from the last found); the same whether a
// directory's count is known or not.
TEST(ScanPlace, OrdersAsTheScanTakesDirectories) {
    std::mt19937 random(7);
    struct Node {
        std::vector<std::uint32_t> order; // from the last found
        ScanPlace place;
    };
    std::vector<Node> nodes { { {}, ScanPlace() } };
    for (std::size_t i = 0; i < nodes.size() && nodes.size() < 5000; ++i) {
        if (nodes[i].order.size() >= 12)
            continue;
        const std::uint32_t count = random() % 5 == 0 ? random() % 200 : random() % 4;
        const bool known = random() % 2 == 0;
        for (std::uint32_t found = 0; found < count; ++found) {
            Node child { nodes[i].order, known ? nodes[i].place.Child(found, count) : nodes[i].place.Child(found) };
            child.order.push_back(count - 1 - found);
            nodes.push_back(child);
        }
    }
    std::vector<std::size_t> byOrder(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        byOrder[i] = i;
    std::sort(
        byOrder.begin(), byOrder.end(), [&](std::size_t a, std::size_t b) { return nodes[a].order < nodes[b].order; });
    // A directory shares its first key with the first it holds, which is
    // never queued beside it: only strict order counts.
    for (std::size_t i = 1; i < byOrder.size(); ++i)
        EXPECT_LE(nodes[byOrder[i - 1]].place.at, nodes[byOrder[i]].place.at) << i;
}

// Out of keys, deep below many siblings: ties, never a wrong order against
// what was told apart.
TEST(ScanPlace, RunsOutOfKeysIntoTies) {
    ScanPlace place;
    std::vector<ScanPlace> line;
    for (int depth = 0; depth < 40; ++depth) {
        place = place.Child(0, 1000);
        line.push_back(place);
    }
    for (std::size_t i = 1; i < line.size(); ++i)
        EXPECT_GE(line[i].at, line[i - 1].at);
    EXPECT_EQ(line.back().span, 0u);
    EXPECT_EQ(line.back().Child(3, 7).at, line.back().at);
}

// A directory the scan reads itself starts an epoch: below it comes before
// all that was queued before, however many such directories nest, and the
// keys of each epoch are its own.
TEST(ScanPlace, ANewEpochComesFirst) {
    ScanPlace older;
    for (int level = 0; level < 8; ++level)
        older = older.Child(7);
    ScanPlace outer { 1 };
    ScanPlace inner { 2 };
    EXPECT_TRUE(inner.Child(0).Before(outer.Child(5)));
    EXPECT_TRUE(outer.Child(9).Before(older));
    EXPECT_TRUE(outer.Child(9).Before(outer.Child(8))) << "found later, taken sooner";
    ScanPlace deep { 3 };
    for (int level = 0; level < 3; ++level)
        deep = deep.Child(1);
    EXPECT_GT(deep.span, 0u) << "an epoch's own bits";
}

TEST(SoonestQueue, TakesTheSoonestAndLeavesTheLatest) {
    std::mt19937 random(11);
    std::vector<ListingPtr> listings;
    for (int i = 0; i < 500; ++i) {
        ScanPlace place;
        place.epoch = random() % 3;
        place.at = random() % 100; // ties too
        listings.push_back(MakeListing("/d", std::to_string(i), nullptr, place, FileRule(), nullptr, nullptr));
    }
    SoonestQueue queue;
    for (const ListingPtr& listing : listings)
        queue.Insert(listing);
    std::vector<ListingPtr> sorted = listings;
    std::sort(sorted.begin(), sorted.end(),
        [](const ListingPtr& a, const ListingPtr& b) { return SoonestQueue::Sooner(*a, *b); });
    EXPECT_EQ(&queue.Latest(), sorted.back().get());
    EXPECT_EQ(queue.TakeLatest(), sorted.back());
    sorted.pop_back();
    for (const ListingPtr& listing : sorted)
        EXPECT_EQ(queue.TakeSoonest(), listing);
    EXPECT_TRUE(queue.Empty());
}

} // namespace

} // namespace velmora

/*
 * Checks the item store and the shared text its keys are made of. Items go in through Add, are
 * reached by key with Find or by position with Item, counting from 1, and leave through Remove,
 * RemoveIf, Truncate, Clear or the store being replaced. After such changes the tests compare
 * order, key lookup, parent lookup and the last pending position, which must keep agreeing with
 * each other. The Text tests cover sharing between copies, use from several threads and the reuse
 * of freed memory.
 */
#include "model/ItemStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// Items are pending unless told otherwise. Parent and path are made as separate texts, so any
// sharing seen later is the store's doing.
ItemPtr MakeItem(const std::string& path, std::int16_t done = kFalse, const std::string& parent = {}) {
    auto item = std::make_shared<tItem>();
    item->sPath = Text(path);
    item->sParent = Text(parent);
    item->bDone = done;
    return item;
}

// The paths in store order, for comparing the whole sequence at once.
std::vector<std::string> Keys(const ItemStore& items) {
    std::vector<std::string> keys;
    for (const ItemPtr& item : items)
        keys.push_back(item->sPath.str());
    return keys;
}

TEST(Item, StartsEmpty) {
    tItem item;
    EXPECT_TRUE(item.sPath.empty());
    EXPECT_TRUE(item.sType.empty());
    EXPECT_TRUE(item.sParent.empty());
    EXPECT_EQ(item.nSize, 0);
    EXPECT_EQ(item.nLocalSize, 0);
    EXPECT_EQ(item.iFiles, 0);
    EXPECT_EQ(item.iLocalFiles, 0);
    EXPECT_EQ(item.bDone, kFalse);
}

TEST(Text, KeepsBytesAndShares) {
    // The length is given because the bytes are arbitrary, not valid UTF-8, as file names may be.
    // Index 6 below is thus the terminator after the last byte.
    const std::string bytes("a\xff\xfe/\x01z", 6);
    Text path(bytes);
    EXPECT_EQ(path.view(), bytes);
    EXPECT_EQ(path.c_str()[6], '\0');
    Text copy = path;
    EXPECT_TRUE(copy.sharesWith(path));
    EXPECT_EQ(copy, Text(bytes)); // equal text, other allocation
    EXPECT_FALSE(Text(bytes).sharesWith(path));
    EXPECT_NE(path, Text("a"));
    EXPECT_EQ(Text(""), Text());
}

// Copies of a lasting text, made and dropped on several threads, count
// nothing and free nothing: the text is still whole after them.
TEST(Text, LastingTextOutlivesItsCopies) {
    // Static, as lasting texts are: one on the stack is lost when it ends.
    static const Text lasting = Text::Lasting("Dir");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Each round drops a copy in both ways: by assigning over it and by the end of its
            // scope. If copies were counted without care for threads, or the last one freed the
            // text, the reads after the join would show it.
            for (int i = 0; i < 10000; ++i) {
                Text copy = lasting;
                Text other;
                other = copy;
                copy = Text("x");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    { const Text last = lasting; }
    EXPECT_EQ(lasting.view(), "Dir");
    EXPECT_TRUE(Text(lasting).sharesWith(lasting));
    // TypeDir() gives the same allocation at each call, so comparing types need not compare bytes.
    EXPECT_TRUE(TypeDir().sharesWith(Text(TypeDir())));
}

// Texts of every length around the sizes their memory is pooled by, freed
// on another thread than made them and made again: none overlaps another.
TEST(Text, TextsOfEveryLengthKeepTheirBytes) {
    // The remainder plus 1 lies between 1 and 251, so no byte is zero and the terminator stands
    // out. The round shifts the values: the text of length 1 is byte 8 in round 0 and byte 9 in
    // round 1.
    const auto bytesOf = [](std::size_t length, int round) {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>((i * 31 + length * 7 + static_cast<std::size_t>(round)) % 251 + 1);
        return bytes;
    };
    std::vector<Text> texts;
    for (std::size_t length = 1; length <= 300; ++length)
        texts.emplace_back(bytesOf(length, 0));
    // Frees every second text, those of odd length, away from the thread that made them. The join
    // ends before the texts are made again, so the vector is never touched by two threads at once.
    std::thread([&texts] {
        for (std::size_t i = 0; i < texts.size(); i += 2)
            texts[i] = Text();
    }).join();
    for (std::size_t i = 0; i < texts.size(); i += 2)
        texts[i] = Text(bytesOf(i + 1, 1));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Texts at even indexes were made again in round 1, the others still hold round 0; the
        // comparison yields just that number.
        ASSERT_EQ(texts[i].view(), bytesOf(i + 1, static_cast<int>(i % 2 == 0))) << "length " << i + 1;
        ASSERT_EQ(texts[i].c_str()[i + 1], '\0');
    }
}

TEST(ItemStore, KeepsOrderAndSharesItems) {
    ItemStore items;
    for (const char* key : { "/a", "/a/b", "/c" })
        ASSERT_EQ(items.Add(MakeItem(key)), AddResult::Added);
    EXPECT_EQ(items.Count(), 3u);
    EXPECT_EQ(Keys(items), (std::vector<std::string> { "/a", "/a/b", "/c" }));
    EXPECT_EQ(items.Item(2)->sPath, "/a/b");

    // Find and Item lead to the same object, so a write through one is seen through the other.
    items.Find("/a/b")->nSize = 42;
    EXPECT_EQ(items.Item(2)->nSize, 42);
    EXPECT_EQ(items.Find("/missing"), nullptr);
    EXPECT_EQ(items.PositionOf("/c"), 3u);
}

TEST(ItemStore, ChildSharesItsParentsKeyText) {
    ItemStore items;
    items.Add(MakeItem("/p"));
    ItemPtr child = MakeItem("/p/c", kFalse, "/p"); // an equal text, made apart
    items.Add(child);
    // Add replaced the child's equal text by the parent's allocation, so a parent's path is held
    // once however many children name it. An orphan keeps its own text.
    EXPECT_TRUE(child->sParent.sharesWith(items.Item(1)->sPath));
    ItemPtr orphan = MakeItem("/q/c", kFalse, "/q");
    items.Add(orphan);
    EXPECT_EQ(orphan->sParent, "/q");

    // Letter case is never changed, even where keys ignore it.
    ItemStore folded(Case::Insensitive);
    folded.Add(MakeItem("/P"));
    ItemPtr lower = MakeItem("/P/c", kFalse, "/p");
    folded.Add(lower);
    // The store finds "/P" for this parent when case is ignored, but sharing its text would turn
    // "/p" into "/P", so the child keeps its own.
    EXPECT_EQ(lower->sParent, "/p");
}

TEST(ItemStore, DuplicateKeyLeavesStoreUnchanged) {
    ItemStore items;
    ItemPtr first = MakeItem("/a");
    items.Add(first);
    items.Add(MakeItem("/b"));
    ItemPtr again = MakeItem("/a");
    again->nSize = 7;
    // The refused item is pending too: had it been appended before the key was checked, the last
    // pending position would be 3 and not 2.
    EXPECT_EQ(items.Add(again), AddResult::DuplicateKey);
    EXPECT_EQ(Keys(items), (std::vector<std::string> { "/a", "/b" }));
    EXPECT_EQ(items.Find("/a"), first.get());
    EXPECT_EQ(items.LastPending(), 2u);
}

// One way of comparing keys, and whether a key in other letter case then finds the item.
struct CaseRow {
    Case keyCase;
    bool otherCaseFound;
};

class ItemStoreCase : public testing::TestWithParam<CaseRow> { };

// When case counts, the second Add succeeds and both spellings are in the store; the lower-case
// removal at the end then matches neither.
TEST_P(ItemStoreCase, LetterCase) {
    ItemStore items(GetParam().keyCase);
    items.Add(MakeItem("/Data/Photos"));
    EXPECT_EQ(items.Find("/data/PHOTOS") != nullptr, GetParam().otherCaseFound);
    EXPECT_EQ(items.Add(MakeItem("/DATA/photos")) == AddResult::DuplicateKey, GetParam().otherCaseFound);
    // Bytes beyond ASCII are never folded.
    items.Add(MakeItem("/\xc3\x84"));
    // The two keys are the UTF-8 forms of a capital and a small a with diaeresis. Folding works on
    // ASCII letters only, so they stay different in both modes.
    EXPECT_EQ(items.Find("/\xc3\xa4"), nullptr);
    EXPECT_TRUE(items.Remove("/data/photos") == GetParam().otherCaseFound);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ItemStoreCase, testing::Values(CaseRow { Case::Sensitive, false }, CaseRow { Case::Insensitive, true }));

TEST(ItemStore, RemoveMovesLaterItemsForward) {
    ItemStore items;
    for (const char* key : { "/1", "/2", "/3", "/4" })
        items.Add(MakeItem(key));
    EXPECT_TRUE(items.Remove("/2"));
    EXPECT_FALSE(items.Remove("/2"));
    EXPECT_EQ(Keys(items), (std::vector<std::string> { "/1", "/3", "/4" }));
    // "/3" moves from position 3 to 2. The key index has to follow the move, which the lookup of
    // "/4" checks.
    EXPECT_EQ(items.Item(2)->sPath, "/3");
    EXPECT_EQ(items.LastPending(), 3u);
    EXPECT_EQ(items.Find("/4"), items.Item(3).get());
}

// Whoever holds items' addresses learns from the generation that some left.
TEST(ItemStore, GenerationChangesWhenItemsLeave) {
    ItemStore items;
    for (const char* key : { "/1", "/2", "/3", "/4" })
        items.Add(MakeItem(key));
    std::uint64_t seen = items.Generation();
    items.Add(MakeItem("/5"));
    EXPECT_FALSE(items.Remove("/none"));
    EXPECT_EQ(items.Generation(), seen) << "adding and failed removals keep it";
    // The steps run in this order on one store, so each of the first four still finds something to
    // take out: 5 items become 4, 3, 2 and none. The last puts a new store over the emptied one,
    // and even then the number must not repeat the one before.
    const std::vector<std::pair<const char*, std::function<void()>>> leaving = {
        { "Remove", [&] { items.Remove("/5"); } },
        { "RemoveIf", [&] { items.RemoveIf([](const tItem& item) { return item.sPath == "/4"; }); } },
        { "Truncate", [&] { items.Truncate(2); } },
        { "Clear", [&] { items.Clear(); } },
        { "moved in", [&] { items = ItemStore(); } },
    };
    for (const auto& [name, leave] : leaving) {
        leave();
        EXPECT_NE(items.Generation(), seen) << name;
        seen = items.Generation();
    }
}

// A held item leaving the store in any way is still there to be written
// until the hold ends (the sanitizer build frees items at once).
TEST(ItemStore, HeldItemOutlivesItsRemoval) {
    const std::vector<std::pair<const char*, std::function<void(ItemStore&)>>> leaving = {
        { "Remove", [](ItemStore& items) { items.Remove("/a/b"); } },
        { "RemoveIf", [](ItemStore& items) { items.RemoveIf([](const tItem&) { return true; }); } },
        { "Truncate", [](ItemStore& items) { items.Truncate(1); } },
        { "Clear", [](ItemStore& items) { items.Clear(); } },
        { "replaced", [](ItemStore& items) { items = ItemStore(); } },
    };
    for (const auto& [name, leave] : leaving) {
        ItemStore items;
        items.Add(MakeItem("/a"));
        items.Add(MakeItem("/a/b", kFalse, "/a"));
        // The hold must begin before the item leaves.
        items.Hold(2);
        tItem& held = *items.Item(2);
        // A weak pointer does not keep the item alive, so whether it has expired tells whether the
        // store has let go. The reference above may be used only until Release.
        std::weak_ptr<tItem> watch = items.Item(2);
        leave(items);
        // The key is gone at once; the hold keeps the memory, not the membership.
        EXPECT_EQ(items.Find("/a/b"), nullptr) << name;
        ASSERT_FALSE(watch.expired()) << name;
        held.nSize = 7;
        EXPECT_EQ(held.sPath, "/a/b") << name;
        items.Release();
        EXPECT_TRUE(watch.expired()) << name;
    }
}

TEST(ItemStore, LastPendingSkipsDoneItems) {
    ItemStore items;
    items.Add(MakeItem("/p1"));
    items.Add(MakeItem("/d1", kTrue));
    items.Add(MakeItem("/p2"));
    items.Add(MakeItem("/d2", kTrue));
    EXPECT_EQ(items.LastPending(), 3u);
    items.Item(3)->bDone = kTrue; // done by a plain write, as the scan does
    // The store was not told of the write, so the answer has to come from the items' own bDone:
    // going back from 4, the first one not done is at 1.
    EXPECT_EQ(items.LastPending(), 1u);
    items.MarkPending(4);
    EXPECT_EQ(items.LastPending(), 4u);
    items.MarkPending(2);
    items.Item(4)->bDone = kTrue;
    // Position 4 was marked last but is done again, so the search goes on down to 2.
    EXPECT_EQ(items.LastPending(), 2u);
    items.Truncate(1);
    EXPECT_EQ(items.LastPending(), 1u);
    items.Item(1)->bDone = kTrue;
    // Positions start at 1, which leaves 0 to mean that nothing is pending.
    EXPECT_EQ(items.LastPending(), 0u);
    items.Clear();
    EXPECT_EQ(items.Count(), 0u);
    EXPECT_EQ(items.LastPending(), 0u);
}

TEST(ItemStore, RemoveIfKeepsPendingPositions) {
    ItemStore items;
    for (int i = 1; i <= 10; ++i)
        items.Add(MakeItem(std::string("/").append(std::to_string(i)), i % 3 == 0 ? kFalse : kTrue));
    // Pending: 3, 6, 9. Remove the even ones.
    EXPECT_EQ(items.RemoveIf([](const tItem& item) { return std::stoi(item.sPath.str().substr(1)) % 2 == 0; }), 5u);
    EXPECT_EQ(Keys(items), (std::vector<std::string> { "/1", "/3", "/5", "/7", "/9" }));
    // "/3" and "/9" are the pending ones left, now at positions 2 and 5. Pending positions must be
    // moved along with the items, or 9 would still be reported here.
    EXPECT_EQ(items.LastPending(), 5u);
    items.Item(5)->bDone = kTrue;
    EXPECT_EQ(items.LastPending(), 2u);
}

// Random adds and removals against a plain map: the hash index must find
// exactly what is there after any sequence, whatever the probe chains.
// A child keeps its parent's key text alive after the parent has gone: the
// parent found for it is whatever the store holds under that key now.
TEST(ItemStore, ParentFollowsRemovalAndReAdding) {
    ItemStore items;
    items.Add(MakeItem("/p"));
    ItemPtr child = MakeItem("/p/c", kFalse, "/p");
    items.Add(child);
    ASSERT_EQ(items.Parent(*child), items.Item(1).get());
    // The first pass removes only the parent. The second empties the store, so the child is then
    // no longer in it, and its parent is still looked up by key.
    for (bool truncate : { false, true }) {
        if (truncate)
            items.Truncate(0);
        else
            items.Remove("/p");
        EXPECT_EQ(items.Parent(*child), nullptr);
        ItemPtr again = MakeItem("/p");
        items.Add(again);
        EXPECT_EQ(items.Parent(*child), again.get());
    }
}

TEST(ItemStore, IndexAgreesWithReferenceUnderChurn) {
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    ItemStore items;
    std::map<std::string, tItem*> reference;
    for (int step = 0; step < 20000; ++step) {
        // With 3000 keys for 20,000 steps, adding a key already there and removing one that is not
        // both happen often.
        std::string key = "/k" + std::to_string(rng() % 3000);
        switch (rng() % 4) {
        case 0:
        case 1: {
            ItemPtr item = MakeItem(key);
            bool added = items.Add(item) == AddResult::Added;
            // The map is asked before it is changed: Add must succeed exactly when the key was not
            // there.
            ASSERT_EQ(added, !reference.count(key));
            if (added)
                reference[key] = item.get();
            break;
        }
        case 2:
            ASSERT_EQ(items.Remove(key), reference.erase(key) == 1);
            break;
        default:
            if (rng() % 50 == 0) {
                std::size_t keep = items.Count() / 2;
                // The keys are read from the store, so the map has to forget them before Truncate
                // drops the items.
                for (std::size_t i = keep + 1; i <= items.Count(); ++i)
                    reference.erase(items.Item(i)->sPath.str());
                items.Truncate(keep);
            }
        }
    }
    ASSERT_EQ(items.Count(), reference.size());
    // Goes through every possible key, so one wrongly still found fails as well as one lost.
    // Comparing addresses also catches an older item of the same key.
    for (int k = 0; k < 3000; ++k) {
        std::string key = "/k" + std::to_string(k);
        auto it = reference.find(key);
        EXPECT_EQ(items.Find(key), it == reference.end() ? nullptr : it->second) << key;
    }
}

} // namespace

} // namespace velmora

/*
 * Keeps the items in two structures at once: a deque that owns them in order and a hash table of
 * raw addresses that finds them by sPath. Add extends both; removal and Truncate take an item out
 * of both, free its statistics entry and forget the remembered parents, which also moves the
 * generation. Pending positions count from 1 and are renumbered or trimmed along with the deque.
 * An item's sPath must not change while it is stored, since its slot keeps the hash of it.
 */
#include "model/ItemStore.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>

namespace velmora {

namespace {

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::uint64_t ItemStore::NextGeneration() {
    // One counter serves all stores, and it is raised before it is read, so 0 is never given out;
    // GenerationGuard::Disarm relies on that.
    static std::atomic<std::uint64_t> last { 0 };
    return ++last;
}

ItemStore::ItemStore(Case keyCase)
    : m_case(keyCase)
    , m_slots(16) { }

ItemStore& ItemStore::operator=(ItemStore&& other) noexcept {
    if (this == &other)
        return *this;
    // Must come before m_items is replaced, which drops the old items. The hold itself stays with
    // this store and is not taken from other.
    for (ItemPtr& item : m_items)
        keepIfHeld(item);
    Links = std::move(other.Links);
    Roots = std::move(other.Roots);
    Stats = std::move(other.Stats);
    m_case = other.m_case;
    m_items = std::move(other.m_items);
    m_slots = std::move(other.m_slots);
    m_used = other.m_used;
    m_pending = std::move(other.m_pending);
    m_parents = other.m_parents;
    // The items keep their addresses in the move, so the other store's remembered parents and
    // generation still fit them.
    m_generation = other.m_generation;
    return *this;
}

std::size_t ItemStore::hashOf(std::string_view key) const {
    if (m_case == Case::Sensitive)
        return std::hash<std::string_view> {}(key);
    // FNV-1a over the folded bytes; only a platform that ignores case uses it.
    std::size_t h = 1469598103934665603ull;
    // Keys that differ only in letter case must hash alike, because findSlot compares hashes
    // before it compares keys.
    for (char c : key) {
        h ^= static_cast<unsigned char>(foldAscii(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool ItemStore::keysEqual(std::string_view a, std::string_view b) const {
    if (m_case == Case::Sensitive)
        return a == b;
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

std::size_t ItemStore::findSlot(std::string_view key, std::size_t hash) const {
    const std::size_t mask = m_slots.size() - 1;
    // Ends even for an absent key, since growIfNeeded keeps at least a quarter of the slots empty.
    // With 16 slots and home 15 the probe goes 15, 0, 1.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.item)
            return kNoSlot;
        if (slot.hash == hash && keysEqual(slot.item->sPath, key))
            return i;
    }
}

tItem* ItemStore::Find(std::string_view key) const {
    std::size_t slot = findSlot(key);
    return slot == kNoSlot ? nullptr : m_slots[slot].item;
}

tItem* ItemStore::Parent(const tItem& item) const {
    if (item.sParent.empty())
        return nullptr;
    const char* key = item.sParent.view().data();
    ParentMemo& memo = memoFor(key);
    if (memo.key == key)
        return memo.item;
    // A parent text with characters of its own is not remembered: Add replaces such a text right
    // after this look-up, and its address could then come to name another.
    tItem* parent = Find(item.sParent);
    // Only a text that is the parent's own key is remembered.
    if (parent && parent->sPath.sharesWith(item.sParent))
        memo = { key, parent };
    return parent;
}

std::size_t ItemStore::PositionOf(std::string_view key) const {
    tItem* item = Find(key);
    if (!item)
        return 0;
    // Searched from the end, so items added lately are found soonest.
    for (std::size_t i = m_items.size(); i > 0; --i) {
        if (m_items[i - 1].get() == item)
            return i;
    }
    return 0;
}

void ItemStore::insertSlot(tItem* item, std::size_t hash) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].item)
        i = (i + 1) & mask;
    m_slots[i] = { item, hash };
    ++m_used;
}

// Backward-shift deletion keeps every probe chain unbroken without tombstones.
void ItemStore::eraseSlot(std::size_t slot) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = slot;
    for (std::size_t i = (slot + 1) & mask; m_slots[i].item; i = (i + 1) & mask) {
        const std::size_t home = m_slots[i].hash & mask;
        // Move the entry into the hole unless its home lies cyclically in (hole, i].
        const bool homeBetween = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        // With 16 slots, hole 14 and an entry at 1: home 15 is still reached past the hole, so the
        // entry stays; home 13 would be cut off, so it moves.
        if (!homeBetween) {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole] = {};
    --m_used;
}

// Growing moves the slots with the hashes they keep, without touching an item:
// a store of millions grows within a few milliseconds.
void ItemStore::growIfNeeded() {
    // Kept at most three quarters full.
    if ((m_used + 1) * 4 <= m_slots.size() * 3)
        return;
    std::vector<Slot> old;
    old.swap(m_slots);
    // Doubling keeps the capacity a power of two, as the masks need. Of 16 slots twelve fill up;
    // the thirteenth item makes it 32.
    m_slots.assign(old.size() * 2, Slot {});
    m_used = 0;
    for (const Slot& slot : old) {
        if (slot.item)
            insertSlot(slot.item, slot.hash);
    }
}

ItemStore::KeyHint ItemStore::Prefetch(std::string_view key) const {
    const std::size_t hash = hashOf(key);
    __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    // The hint carries the hash and not a slot, so it stays valid if the table grows before the
    // item is added.
    return { hash };
}

AddResult ItemStore::Add(ItemPtr item) {
    // Worked out in a statement of its own, as the item may not be read once it is moved from.
    const KeyHint hint { hashOf(item->sPath) };
    return Add(std::move(item), hint);
}

AddResult ItemStore::Add(ItemPtr item, KeyHint hint) {
    const std::size_t hash = hint.hash;
    assert(hash == hashOf(item->sPath));
    if (findSlot(item->sPath, hash) != kNoSlot)
        return AddResult::DuplicateKey;
    // The parent is already here (children come after their parents): share
    // its key, so that "is a child of" is a pointer comparison.
    const tItem* parent = Parent(*item);
    // When case is ignored, the parent found may be spelled differently; the item then keeps its
    // own spelling of sParent.
    if (parent && !parent->sPath.sharesWith(item->sParent) && parent->sPath.view() == item->sParent.view())
        item->sParent = parent->sPath;
    growIfNeeded();
    insertSlot(item.get(), hash);
    // The position is the one the item is about to get, so appending keeps m_pending ascending.
    if (!item->bDone)
        m_pending.push_back(m_items.size() + 1);
    m_items.push_back(std::move(item));
    return AddResult::Added;
}

bool ItemStore::Remove(std::string_view key) {
    std::size_t position = PositionOf(key);
    if (position == 0)
        return false;
    std::vector<bool> removed(m_items.size());
    removed[position - 1] = true;
    rebuildAfterRemoval(removed);
    return true;
}

void ItemStore::rebuildAfterRemoval(std::vector<bool> const& removed) {
    forgetParents();
    // New position of every old one: old minus the removals before it.
    std::vector<std::size_t> newPosition(m_items.size() + 1, 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (removed[i]) {
            // The slot goes while the item still exists, since the search reads its sPath.
            // FreeStats comes before keepIfHeld, so a held item names no freed entry.
            eraseSlot(findSlot(m_items[i]->sPath));
            FreeStats(*m_items[i]);
            keepIfHeld(m_items[i]);
        } else {
            newPosition[i + 1] = ++kept;
            if (kept - 1 != i)
                m_items[kept - 1] = std::move(m_items[i]);
        }
    }
    m_items.resize(kept);
    compactStats();

    std::size_t out = 0;
    // Position 0 marks a removed item. With the second of three removed, the new positions are 1,
    // 0, 2, so pending 2 and 3 become just 2.
    for (std::size_t p : m_pending) {
        if (newPosition[p])
            m_pending[out++] = newPosition[p];
    }
    m_pending.resize(out);
}

void ItemStore::Truncate(std::size_t count) {
    if (m_items.size() > count)
        forgetParents();
    while (m_items.size() > count) {
        eraseSlot(findSlot(m_items.back()->sPath));
        FreeStats(*m_items.back());
        keepIfHeld(m_items.back());
        m_items.pop_back();
    }
    // Ascending order means that the positions cut off are all at the back.
    while (!m_pending.empty() && m_pending.back() > count)
        m_pending.pop_back();
    compactStats();
}

void ItemStore::Clear() {
    Links.Clear();
    Roots.clear();
    // Items held elsewhere must not name entries of the table emptied.
    for (ItemPtr& item : m_items) {
        item->iStats = 0;
        keepIfHeld(item);
    }
    Stats.Clear();
    forgetParents();
    m_items.clear();
    m_slots.assign(16, Slot {});
    m_used = 0;
    m_pending.clear();
}

std::size_t ItemStore::LastPending() {
    while (!m_pending.empty()) {
        std::size_t p = m_pending.back();
        // The first position from the back that is still pending is the highest; done ones further
        // down wait until they reach the back.
        if (!m_items[p - 1]->bDone)
            return p;
        m_pending.pop_back();
    }
    return 0;
}

void ItemStore::MarkPending(std::size_t position) {
    m_items[position - 1]->bDone = kFalse;
    // The position may still be listed from before the item was done, so it is inserted only if
    // absent, and in order.
    auto at = std::lower_bound(m_pending.begin(), m_pending.end(), position);
    if (at == m_pending.end() || *at != position)
        m_pending.insert(at, position);
}

} // namespace velmora

#pragma once

#include "model/FileStats.h"
#include "model/Item.h"
#include "model/LinkTable.h"
#include "platform/ScannedRoot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How keys compare: as the platform's file names do. Linux names are exact;
// the case-insensitive rule serves a platform whose names ignore letter case
// (ASCII letters fold).
enum class Case { Sensitive, Insensitive };

enum class AddResult { Added, DuplicateKey };

// The ordered, keyed item store. Items keep the order in which they were added
// and are counted from position 1; every item is kept under the key equal to
// its sPath. Items are shared: the store and whoever works on an item hold the
// same object.
//
// The store also knows where its pending items (bDone false) are, so finding
// the pending item at the highest position never walks over done items. An
// item that becomes done needs nothing; one made pending again after it was
// added must go through MarkPending.
class ItemStore {
public:
    using const_iterator = std::deque<ItemPtr>::const_iterator;

    explicit ItemStore(Case keyCase = Case::Sensitive);
    ItemStore(ItemStore&&) = default;
    // As every member's move, but an item held stays held.
    ItemStore& operator=(ItemStore&& other) noexcept;

    std::size_t Count() const { return m_items.size(); }
    // Position counts from 1.
    const ItemPtr& Item(std::size_t position) const { return m_items[position - 1]; }
    // The item under key, or null when no item has that key.
    tItem* Find(std::string_view key) const;
    // The item's parent in the store, or null for a root.
    tItem* Parent(const tItem& item) const;
    // Position of the item under key, or 0. Walks the store.
    std::size_t PositionOf(std::string_view key) const;

    // Appends the item under its sPath; a key already present leaves the
    // store unchanged. An sParent equal to a stored key becomes that very
    // text, so a child's sParent always shares its parent's sPath.
    AddResult Add(ItemPtr item);
    // A key's hash worked out ahead, its place in the table asked of the
    // memory meanwhile: the table is far larger than a cache, and whoever
    // adds many items knows the next keys a little before.
    struct KeyHint {
        std::size_t hash = 0;
    };
    KeyHint Prefetch(std::string_view key) const;
    // As Add; hint is what Prefetch gave for the item's sPath.
    AddResult Add(ItemPtr item, KeyHint hint);
    bool Remove(std::string_view key);
    // Removes every item the predicate picks, in one pass over the store.
    template <typename Pred> std::size_t RemoveIf(Pred pred);
    // Removes the items from position count + 1 to the end.
    void Truncate(std::size_t count);
    void Clear();

    // The item at position is the parent of those added next: Add finds it
    // without a look-up of its key.
    void NoteParent(std::size_t position) {
        const tItem& parent = *m_items[position - 1];
        if (!parent.sPath.empty())
            memoFor(parent.sPath.view().data()) = { parent.sPath.view().data(), m_items[position - 1].get() };
    }

    // Keeps the item at position alive until Release or the next Hold, should
    // it leave the store meanwhile: a scan's hold on the directory it reads
    // without a count of its own, whose atomic add per directory waited for
    // the memory. One hold at a time: runs on a store never nest.
    bool Holds() const { return m_held.item != nullptr; }
    void Hold(std::size_t position) {
        m_held.item = m_items[position - 1].get();
        m_held.gone.reset();
    }
    void Release() {
        m_held.item = nullptr;
        m_held.gone.reset();
    }

    // Position of the pending item at the highest position, 0 when none is.
    std::size_t LastPending();
    void MarkPending(std::size_t position);

    // The files of several links its figures counted, for a count that
    // takes each once; cleared with the store.
    LinkTable Links;
    // What each root's items were read from, under the root's key: the
    // directory opened when the root itself was read, or an empty one once
    // a directory below it was read from another (a relative root after the
    // working directory changed, a root replaced). Cleared with the store.
    std::map<std::string, ScannedRoot, std::less<>> Roots;
    // Every item's own files by type and age; an item's entry is freed
    // when it leaves the store. Cleared with the store.
    FileStatsTable Stats;
    // The item's entry replaced by one holding own (none when it is empty).
    void SetStats(tItem& item, const OwnFiles& own) {
        Stats.Free(item.iStats);
        item.iStats = Stats.Put(own);
    }
    void FreeStats(tItem& item) {
        Stats.Free(item.iStats);
        item.iStats = 0;
    }

    // Changes whenever an item leaves the store (and differs between stores):
    // whoever holds addresses of items knows when some may be gone.
    std::uint64_t Generation() const { return m_generation; }

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

private:
    std::size_t hashOf(std::string_view key) const;
    bool keysEqual(std::string_view a, std::string_view b) const;
    std::size_t findSlot(std::string_view key) const { return findSlot(key, hashOf(key)); }
    std::size_t findSlot(std::string_view key, std::size_t hash) const;
    void insertSlot(tItem* item, std::size_t hash);
    void eraseSlot(std::size_t slot);
    void growIfNeeded();
    void rebuildAfterRemoval(std::vector<bool> const& removed);
    void compactStats() {
        if (Stats.Wasteful())
            Stats.Compact(m_items);
    }

    // The item leaves the store, but is kept if held.
    void keepIfHeld(ItemPtr& item) {
        if (item.get() == m_held.item && m_held.item)
            m_held.gone = std::move(item);
    }

    Case m_case;
    std::deque<ItemPtr> m_items;
    struct {
        const tItem* item = nullptr;
        ItemPtr gone; // the item held, once it left the store
    } m_held;
    // Open addressing with linear probing over the items themselves; the key
    // is the item's sPath, whose hash the slot keeps. Capacity is a power of
    // two, empty slots hold no item.
    struct Slot {
        tItem* item = nullptr;
        std::size_t hash = 0;
    };
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    // Positions that may hold a pending item, ascending; every pending item is
    // among them. Done ones are dropped lazily by LastPending.
    std::vector<std::size_t> m_pending;
    // Parents found lately, by the address of their key's characters: a
    // completed directory walks all its ancestors, mostly the same ones as
    // the last. An address names one text only while the item is stored, so
    // every removal forgets them all.
    struct ParentMemo {
        const char* key = nullptr;
        tItem* item = nullptr;
    };
    mutable std::array<ParentMemo, 64> m_parents {};
    ParentMemo& memoFor(const char* key) const {
        return m_parents[(reinterpret_cast<std::uintptr_t>(key) >> 4) % m_parents.size()];
    }
    void forgetParents() {
        m_parents.fill({});
        m_generation = NextGeneration();
    }
    static std::uint64_t NextGeneration();
    std::uint64_t m_generation = NextGeneration();
};

template <typename Pred> std::size_t ItemStore::RemoveIf(Pred pred) {
    std::vector<bool> removed(m_items.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (pred(*m_items[i])) {
            removed[i] = true;
            ++n;
        }
    }
    if (n)
        rebuildAfterRemoval(removed);
    return n;
}

} // namespace velmora

#pragma once

#include "model/ItemStore.h"

#include <cassert>
#include <cstdint>

namespace velmora {

// Kept by whoever holds addresses of a store's items across a pump: the
// store's generation when they were taken. Once it moved, some of them may
// be freed; the holder drops them (and may take them anew) before reading one.
class GenerationGuard {
public:
    explicit GenerationGuard(const ItemStore& items)
        : m_items(&items)
        , m_seen(items.Generation()) { }

    // No item left the store since the guard was armed.
    bool Holds() const { return m_items->Generation() == m_seen; }
    // True once items have left, then armed anew: for a holder that drops
    // what it held and goes on.
    bool Moved() {
        if (Holds())
            return false;
        Arm();
        return true;
    }
    // The addresses held now were taken from the store as it is.
    void Arm() { m_seen = m_items->Generation(); }
    // Holds nothing yet: no generation is 0.
    void Disarm() { m_seen = 0; }
    // Debug builds stop where held addresses would be read past a change.
    void Check() const { assert(Holds()); }

private:
    const ItemStore* m_items;
    std::uint64_t m_seen;
};

} // namespace velmora

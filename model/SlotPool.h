#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace velmora {

// Fixed-size slots carved from large blocks, kept for reuse once freed. The
// blocks live as long as the program: a store emptied is soon filled again.
// Each thread takes and gives through a cache of its own, and goes to the
// shared lists a batch at a time: a lock per slot cost two atomic operations,
// each waiting for the scan's pending stores. A slot may be given back on
// another thread than took it.
template <std::size_t Size, std::size_t Align> class SlotPool {
public:
    static SlotPool& Instance() {
        static SlotPool* pool = new SlotPool; // never destroyed: its slots may outlive static destruction
        return *pool;
    }

    void* Take() {
        Cache& cache = LocalCache();
        if (!cache.free)
            Refill(cache);
        Slot* slot = cache.free;
        cache.free = slot->next;
        --cache.count;
        // The next one taken is written soon after: asked for now, it is
        // there by then.
        if (cache.free)
            __builtin_prefetch(cache.free, 1);
        return slot;
    }

    void Give(void* p) {
        Cache& cache = LocalCache();
        Slot* slot = static_cast<Slot*>(p);
        slot->next = cache.free;
        cache.free = slot;
        if (++cache.count >= 2 * kBatch)
            Spill(cache, kBatch);
    }

private:
    static constexpr std::size_t kSlotsPerBlock = 1024;
    static constexpr std::size_t kBatch = 64;
    union alignas(Align) Slot {
        Slot* next;
        unsigned char bytes[Size];
    };
    struct Cache {
        Slot* free = nullptr;
        std::size_t count = 0;
        // A thread that ends gives back what it holds.
        ~Cache() {
            if (count)
                Instance().Spill(*this, count);
        }
    };
    SlotPool() = default;

    static Cache& LocalCache() {
        static thread_local Cache cache;
        return cache;
    }

    // Only called with the cache empty.
    void Refill(Cache& cache) {
        std::lock_guard lock(m_mutex);
        // Carved in order, taken in order: items made one after the other
        // lie side by side.
        Slot** tail = &cache.free;
        for (std::size_t i = 0; i < kBatch; ++i) {
            Slot* slot = m_free;
            if (slot) {
                m_free = slot->next;
            } else {
                if (m_used == kSlotsPerBlock) {
                    m_blocks.push_back(
                        static_cast<Slot*>(::operator new(sizeof(Slot) * kSlotsPerBlock, std::align_val_t(Align))));
                    m_used = 0;
                }
                slot = &m_blocks.back()[m_used++];
            }
            *tail = slot;
            tail = &slot->next;
        }
        *tail = nullptr;
        cache.count += kBatch;
    }

    void Spill(Cache& cache, std::size_t count) {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < count && cache.free; ++i) {
            Slot* slot = cache.free;
            cache.free = slot->next;
            --cache.count;
            slot->next = m_free;
            m_free = slot;
        }
    }

    std::mutex m_mutex;
    std::vector<Slot*> m_blocks;
    std::size_t m_used = kSlotsPerBlock;
    Slot* m_free = nullptr;
};

} // namespace velmora

#include "model/Item.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace velmora {

namespace {

// Fixed-size slots carved from large blocks, kept for reuse once freed. The
// blocks live as long as the program: a store emptied is soon filled again.
template <std::size_t Size, std::size_t Align> class SlotPool {
public:
    static SlotPool& Instance() {
        static SlotPool* pool = new SlotPool; // never destroyed: items may outlive static destruction
        return *pool;
    }

    void* Take() {
        std::lock_guard lock(m_mutex);
        if (m_free) {
            Slot* slot = m_free;
            m_free = slot->next;
            return slot;
        }
        if (m_used == kSlotsPerBlock) {
            m_blocks.push_back(
                static_cast<Slot*>(::operator new(sizeof(Slot) * kSlotsPerBlock, std::align_val_t(Align))));
            m_used = 0;
        }
        return &m_blocks.back()[m_used++];
    }

    void Give(void* p) {
        std::lock_guard lock(m_mutex);
        Slot* slot = static_cast<Slot*>(p);
        slot->next = m_free;
        m_free = slot;
    }

private:
    static constexpr std::size_t kSlotsPerBlock = 1024;
    union alignas(Align) Slot {
        Slot* next;
        unsigned char bytes[Size];
    };
    SlotPool() = default;

    std::mutex m_mutex;
    std::vector<Slot*> m_blocks;
    std::size_t m_used = kSlotsPerBlock;
    Slot* m_free = nullptr;
};

template <typename T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U> PoolAllocator(const PoolAllocator<U>&) { }

    T* allocate(std::size_t n) {
        if (n != 1)
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        return static_cast<T*>(SlotPool<sizeof(T), alignof(T)>::Instance().Take());
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) {
            ::operator delete(p, std::align_val_t(alignof(T)));
            return;
        }
        SlotPool<sizeof(T), alignof(T)>::Instance().Give(p);
    }
    template <typename U> bool operator==(const PoolAllocator<U>&) const { return true; }
};

} // namespace

ItemPtr MakeItem() {
#if defined(__SANITIZE_ADDRESS__)
    // Slots reused unseen would hide a use after free from the sanitizer.
    return std::make_shared<tItem>();
#else
    return std::allocate_shared<tItem>(PoolAllocator<tItem>());
#endif
}

} // namespace velmora

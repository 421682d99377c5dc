/*
 * Makes items whose memory comes from a slot pool, through an allocator given to allocate_shared.
 */
#include "model/Item.h"
#include "model/SlotPool.h"

#include <cstddef>
#include <new>

namespace velmora {

namespace {

template <typename T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    // allocate_shared converts the allocator to one for its own block, which holds item and
    // reference counts, so that block's size picks the pool.
    template <typename U> PoolAllocator(const PoolAllocator<U>&) { }

    T* allocate(std::size_t n) {
        if (n != 1)
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        return static_cast<T*>(SlotPool<sizeof(T), alignof(T)>::Instance().Take());
    }
    void deallocate(T* p, std::size_t n) {
        // Must branch as allocate does, so that a block returns to where it came from.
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

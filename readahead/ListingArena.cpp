#include "readahead/ListingArena.h"

#include <cassert>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELMORA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELMORA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELMORA_POISON(p, n) ((void)(p), (void)(n))
#define VELMORA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace velmora {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kHeader = 128; // the chunk's own fields

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

} // namespace

// At the start of its memory, which is aligned to kChunk, so that an
// allocation finds its chunk from its address alone.
struct ListingArena::Chunk {
    // Given back, by any thread; on a cache line of its own.
    alignas(64) std::atomic<std::uint32_t> released { 0 };
    // The owner's: taken, and the bytes used; a large one is one allocation,
    // freed by whoever gives it back.
    alignas(64) std::uint32_t taken = 0;
    std::size_t used = 0;
    bool large = false;
};

ListingArena::~ListingArena() {
    // Everything taken was given back by now: the pool's listings go first.
    const auto drop = [](Chunk* chunk) {
        assert(chunk->released.load() == chunk->taken);
        VELMORA_UNPOISON(reinterpret_cast<char*>(chunk) + kHeader, kChunk - kHeader);
        chunk->~Chunk();
        std::free(chunk);
    };
    if (m_current)
        drop(m_current);
    for (Chunk* chunk : m_filled)
        drop(chunk);
}

ListingArena::Chunk* ListingArena::Fresh() {
    static_assert(sizeof(Chunk) <= kHeader);
    // A chunk all of whose allocations came back is used again; one still
    // held by a listing the scan has not come to yet is left a while.
    for (std::size_t i = 0; i < m_filled.size(); ++i) {
        Chunk* chunk = m_filled[i];
        if (chunk->released.load(std::memory_order_acquire) == chunk->taken) {
            m_filled.erase(m_filled.begin() + static_cast<std::ptrdiff_t>(i));
            chunk->released.store(0, std::memory_order_relaxed);
            chunk->taken = 0;
            chunk->used = kHeader;
            // What is still read of a listing given back is found by the sanitizer.
            VELMORA_POISON(reinterpret_cast<char*>(chunk) + kHeader, kChunk - kHeader);
            return chunk;
        }
    }
    void* memory = std::aligned_alloc(kChunk, kChunk);
    if (!memory)
        throw std::bad_alloc();
    Chunk* chunk = new (memory) Chunk;
    chunk->used = kHeader;
    VELMORA_POISON(static_cast<char*>(memory) + kHeader, kChunk - kHeader);
    return chunk;
}

void ListingArena::Trim(std::size_t kept) {
    std::size_t free = 0;
    std::erase_if(m_filled, [&](Chunk* chunk) {
        if (chunk->released.load(std::memory_order_acquire) != chunk->taken || ++free <= kept)
            return false;
        VELMORA_UNPOISON(reinterpret_cast<char*>(chunk) + kHeader, kChunk - kHeader);
        chunk->~Chunk();
        std::free(chunk);
        return true;
    });
}

void* ListingArena::Allocate(std::size_t bytes) {
    bytes = RoundUp(bytes == 0 ? 1 : bytes, kAlign);
    if (bytes > (kChunk - kHeader) / 4) {
        void* memory = std::aligned_alloc(kChunk, RoundUp(kHeader + bytes, kChunk));
        if (!memory)
            throw std::bad_alloc();
        Chunk* chunk = new (memory) Chunk;
        chunk->large = true;
        chunk->taken = 1;
        return static_cast<char*>(memory) + kHeader;
    }
    if (!m_current || m_current->used + bytes > kChunk) {
        if (m_current)
            m_filled.push_back(m_current);
        m_current = Fresh();
    }
    void* p = reinterpret_cast<char*>(m_current) + m_current->used;
    VELMORA_UNPOISON(p, bytes);
    m_current->used += bytes;
    ++m_current->taken;
    return p;
}

void ListingArena::Release(const void* p) {
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunk - 1));
    if (chunk->large) {
        chunk->~Chunk();
        std::free(chunk);
        return;
    }
    chunk->released.fetch_add(1, std::memory_order_release);
}

} // namespace velmora

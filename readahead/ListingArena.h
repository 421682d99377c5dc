#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace velmora {

// Memory for listings, taken on one thread and given back on any. It comes
// in chunks that are used again once all taken from them was given back, so
// that a scan's steady state calls no allocator, and nobody frees memory
// another thread's heap handed out, each allocation at a time.
class ListingArena {
public:
    ListingArena() = default;
    ~ListingArena();
    ListingArena(const ListingArena&) = delete;
    ListingArena& operator=(const ListingArena&) = delete;

    // Aligned for any type; counted in its chunk until released.
    void* Allocate(std::size_t bytes);
    // From any thread, once for every Allocate.
    static void Release(const void* p);
    // The owner's, when it rests: chunks all of which came back go to the
    // heap, but for `kept` of them.
    void Trim(std::size_t kept);

    static constexpr std::size_t kChunk = std::size_t(1) << 16;

private:
    struct Chunk;
    Chunk* Fresh();

    Chunk* m_current = nullptr;
    // Those filled, oldest first: given back roughly in the order they were
    // filled, since the scan takes listings in about the order they are read.
    std::deque<Chunk*> m_filled;
};

} // namespace velmora

#include "model/Text.h"

#include "model/SlotPool.h"

#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace velmora {

namespace {

// Texts up to a few hundred bytes come from pools of slots by their size in
// steps of 16: a scan makes one per directory and a store frees them all at
// once, which through malloc cost a lock each and, freeing, a sweep of the
// heap's small chunks.
constexpr std::size_t kStep = 16;
constexpr std::size_t kPooledUpTo = 256;

template <std::size_t K> void* TakeOf() {
    return SlotPool<(K + 1) * kStep, kStep>::Instance().Take();
}
template <std::size_t K> void GiveOf(void* p) {
    SlotPool<(K + 1) * kStep, kStep>::Instance().Give(p);
}
template <std::size_t... K> constexpr auto Takers(std::index_sequence<K...>) {
    return std::array<void* (*)(), sizeof...(K)> { &TakeOf<K>... };
}
template <std::size_t... K> constexpr auto Givers(std::index_sequence<K...>) {
    return std::array<void (*)(void*), sizeof...(K)> { &GiveOf<K>... };
}
constexpr auto kTakers = Takers(std::make_index_sequence<kPooledUpTo / kStep>());
constexpr auto kGivers = Givers(std::make_index_sequence<kPooledUpTo / kStep>());

#if defined(__SANITIZE_ADDRESS__)
// Slots reused unseen would hide a use after free from the sanitizer.
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

void* Allocate(std::size_t bytes) {
    if (kPooled && bytes <= kPooledUpTo)
        return kTakers[(bytes - 1) / kStep]();
    return ::operator new(bytes);
}

void Deallocate(void* p, std::size_t bytes) {
    if (kPooled && bytes <= kPooledUpTo)
        kGivers[(bytes - 1) / kStep](p);
    else
        ::operator delete(p);
}

} // namespace

Text::Text(std::string_view s) {
    if (s.empty())
        return;
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Text too long");
    void* raw = Allocate(sizeof(Rep) + s.size() + 1);
    m_rep = new (raw) Rep { { 1 }, static_cast<std::uint32_t>(s.size()) };
    char* chars = reinterpret_cast<char*>(m_rep + 1);
    std::memcpy(chars, s.data(), s.size());
    chars[s.size()] = '\0';
}

Text Text::Lasting(std::string_view s) {
    Text text(s);
    if (text.m_rep)
        text.m_rep->refs.store(kLasting, std::memory_order_relaxed);
    return text;
}

void Text::release() noexcept {
    if (!m_rep)
        return;
    // A lasting text stays named where it was, so it is never taken for lost.
    if (m_rep->refs.load(std::memory_order_relaxed) == kLasting)
        return;
    if (m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::size_t bytes = sizeof(Rep) + m_rep->size + 1;
        m_rep->~Rep();
        Deallocate(m_rep, bytes);
    }
    m_rep = nullptr;
}

} // namespace velmora

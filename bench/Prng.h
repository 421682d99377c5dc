#pragma once

#include <cstdint>

namespace velmora {

// splitmix64: tiny, and the same sequence for a seed on every machine and
// library, which the standard distributions do not promise.
class Prng {
public:
    explicit Prng(std::uint64_t seed)
        : m_state(seed) { }

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // In [0, n); the modulo bias is far below anything a tree shape shows.
    std::uint64_t Below(std::uint64_t n) { return Next() % n; }
    // In [lo, hi].
    std::uint64_t Between(std::uint64_t lo, std::uint64_t hi) { return lo + Below(hi - lo + 1); }

private:
    std::uint64_t m_state;
};

} // namespace velmora

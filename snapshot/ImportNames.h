#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The names of one directory's entries as they are read, to find two of one
// name once it closes. The store tells such twins apart only where both have
// items; these are all its entries.
class SiblingNames {
public:
    // What remembering name holds in memory.
    static std::size_t Cost(std::string_view name) { return name.size() + sizeof(Span); }
    // False when the directory holds too many names to keep another.
    bool Fits(std::string_view name) const { return FitsHashed(name.size()); }
    void Remember(std::string_view name) { Remember(name, Hash(name)); }
    // With its hash worked out before, on another thread.
    void Remember(std::string_view name, std::uint64_t hash);
    static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    // Names known by their hashes alone, of these bytes in all. They hold
    // as much as the names would.
    bool FitsHashed(std::size_t bytes) const {
        return m_names.size() + m_hashedBytes + bytes <= std::numeric_limits<std::uint32_t>::max();
    }
    // count hashes, unaligned.
    void RememberHashed(const char* hashes, std::size_t count, std::size_t bytes);
    // What all the names held hold.
    std::size_t Held() const {
        return m_names.size() + m_hashedBytes + (m_spans.size() + m_hashes.size()) * sizeof(Span);
    }
    // A name two entries share, if any; it stays valid until Clear. Where
    // one of them is known by its hash alone, or two hashes only agree, the
    // name told is empty, as no entry is named.
    std::optional<std::string_view> Twin();
    void Clear() {
        m_names.clear();
        m_spans.clear();
        m_hashes.clear();
        m_hashedBytes = 0;
    }

private:
    struct Span {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::string m_names;
    std::vector<Span> m_spans;
    std::vector<std::uint64_t> m_hashes;
    std::size_t m_hashedBytes = 0;
    std::vector<std::pair<std::uint64_t, bool>> m_sorted; // kept for its buffer
};

} // namespace velmora

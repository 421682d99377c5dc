#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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
    bool Fits(std::string_view name) const {
        return m_names.size() + name.size() <= std::numeric_limits<std::uint32_t>::max();
    }
    void Remember(std::string_view name) { Remember(name, Hash(name)); }
    // With its hash worked out before, on another thread.
    void Remember(std::string_view name, std::uint64_t hash);
    static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    // Another's names after these.
    bool FitsAll(const SiblingNames& other) const {
        return m_names.size() + other.m_names.size() <= std::numeric_limits<std::uint32_t>::max();
    }
    void RememberAll(const SiblingNames& other);
    // What all the names held hold.
    std::size_t Held() const { return m_names.size() + m_spans.size() * sizeof(Span); }
    // A name two entries share, if any; it stays valid until Clear.
    std::optional<std::string_view> Twin();
    void Clear() {
        m_names.clear();
        m_spans.clear();
    }

private:
    struct Span {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::string m_names;
    std::vector<Span> m_spans;
};

} // namespace velmora

#pragma once

#include "base/FileStats.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Search results whose paths share everything up to their last separator,
// kept in two allocations however many there are: that shared start once,
// then the names, and a small record for each. A reader's worker builds one
// per directory it tests, and the walk hands it on whole, never per result.
struct FoundBlock {
    struct Entry {
        std::uint32_t name = 0; // offset in text
        std::uint32_t length : 31 = 0;
        std::uint32_t directory : 1 = 0;
        std::int64_t size = 0; // by the counting in force; a directory's total
        std::int64_t mtime = kNoTime;
    };
    // The shared start (up to and including the last '/', or empty), then the names.
    std::string text;
    std::uint32_t prefixLength = 0;
    std::vector<Entry> entries;
    // The entries come by their names' bytes, as a reader sorts them where
    // they lie (equal names, if any, in the order found).
    bool byName = false;

    // An empty block whose results' paths begin with prefix.
    static FoundBlock Below(std::string_view prefix) {
        FoundBlock block;
        block.text.assign(prefix);
        block.prefixLength = static_cast<std::uint32_t>(prefix.size());
        return block;
    }
    // Where a path's last part begins: what a block holding it shares.
    static std::size_t PrefixOf(std::string_view path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? 0 : slash + 1;
    }

    std::string_view Prefix() const { return std::string_view(text).substr(0, prefixLength); }
    std::string_view Name(const Entry& entry) const { return std::string_view(text).substr(entry.name, entry.length); }
    std::string Path(const Entry& entry) const {
        std::string path;
        path.reserve(prefixLength + entry.length);
        path.append(Prefix()).append(Name(entry));
        return path;
    }
    // Whether a name of this length still fits the offsets.
    bool Fits(std::size_t length) const { return text.size() + length < (std::uint32_t(1) << 31); }
    // By name, equal ones keeping their order (their names lie in it).
    void SortByName() {
        std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
            const int order = Name(a).compare(Name(b));
            return order < 0 || (order == 0 && a.name < b.name);
        });
        byName = true;
    }
    void Add(std::string_view name, bool directory, std::int64_t size, std::int64_t mtime) {
        entries.push_back({ static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(name.size()),
            directory ? 1u : 0u, size, mtime });
        text.append(name);
    }
};

} // namespace velmora

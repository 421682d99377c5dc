#pragma once

#include "model/Text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The files of several hard links a store's figures counted, by device and
// inode, each with the directory it counted in: a recount of a directory
// forgets those at it and below, so they count again where met first.
class LinkTable {
public:
    // True the first time the file is met; it then counts in directory.
    // A later link is remembered by its directory, for Sharing.
    bool First(std::uint64_t device, std::uint64_t inode, const Text& directory) {
        const Key key { device, inode };
        if (m_counted.try_emplace(key, directory).second)
            return true;
        m_others.emplace(key, directory);
        return false;
    }
    void ForgetBelow(std::string_view directory);
    // The file left the tree: another of its links counts where met next.
    void Forget(std::uint64_t device, std::uint64_t inode) {
        m_counted.erase(Key { device, inode });
        m_others.erase(Key { device, inode });
    }
    void Clear() {
        m_counted.clear();
        m_others.clear();
    }
    // The directories outside directory that hold links of files met at or
    // below it: a recount there may change which link counts first.
    std::vector<std::string> Sharing(std::string_view directory) const;
    // Device and inode of the files counted at or below directory, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> CountedBelow(std::string_view directory) const;
    std::size_t Count() const { return m_counted.size(); }

private:
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& key) const { return key.inode * 0x9e3779b97f4a7c15ULL ^ key.device; }
    };
    std::unordered_map<Key, Text, Hash> m_counted;
    std::unordered_multimap<Key, Text, Hash> m_others;
};

} // namespace velmora

/*
 * Answers questions about directories from tables keyed by a file's device and inode, with one
 * path in m_counted and further ones in m_others. Nothing is indexed by path, so each question
 * walks whole tables.
 */
#include "model/LinkTable.h"

#include "base/Paths.h"

#include <algorithm>
#include <unordered_set>

namespace velmora {

namespace {

bool AtOrBelow(std::string_view path, std::string_view directory) {
    return path == directory || IsBelow(path, directory);
}

} // namespace

void LinkTable::ForgetBelow(std::string_view directory) {
    std::erase_if(m_counted, [&](const auto& counted) { return AtOrBelow(counted.second.view(), directory); });
    std::erase_if(m_others, [&](const auto& other) { return AtOrBelow(other.second.view(), directory); });
}

// First collects the files with a path at or below directory, then the paths of those same files
// elsewhere. A file counted at /a/x and also met at /b/y gives /b/y for /a.
std::vector<std::string> LinkTable::Sharing(std::string_view directory) const {
    std::vector<Key> met;
    for (const auto& [key, where] : m_counted)
        if (AtOrBelow(where.view(), directory))
            met.push_back(key);
    for (const auto& [key, where] : m_others)
        if (AtOrBelow(where.view(), directory))
            met.push_back(key);
    // A set, because a file with several paths below directory is collected several times.
    std::unordered_set<std::string> found;
    for (const Key& key : met) {
        // A file may have no counted path left, as after ForgetBelow dropped it.
        if (const auto counted = m_counted.find(key);
            counted != m_counted.end() && !AtOrBelow(counted->second.view(), directory))
            found.emplace(counted->second.view());
        const auto [first, last] = m_others.equal_range(key);
        for (auto other = first; other != last; ++other)
            if (!AtOrBelow(other->second.view(), directory))
                found.emplace(other->second.view());
    }
    std::vector<std::string> sharing(found.begin(), found.end());
    std::sort(sharing.begin(), sharing.end());
    return sharing;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> LinkTable::CountedBelow(std::string_view directory) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counted;
    for (const auto& [key, where] : m_counted)
        if (AtOrBelow(where.view(), directory))
            counted.emplace_back(key.device, key.inode);
    // Sorted, so the result does not depend on the table's order.
    std::sort(counted.begin(), counted.end());
    return counted;
}

} // namespace velmora

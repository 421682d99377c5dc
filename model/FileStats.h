#pragma once

#include "base/FileStats.h"
#include "model/Item.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// One type of a directory's own files, its extension by the table's id.
struct TypeRecord {
    std::int64_t bytes = 0;
    std::uint32_t files = 0;
    std::uint32_t key = 0; // extension id * 8 + kind
    std::uint32_t Extension() const { return key >> 3; }
    FileKind Kind() const { return static_cast<FileKind>(key & 7); }
};

// One month of a directory's own files.
struct AgeRecord {
    std::int64_t bytes = 0;
    std::uint32_t files = 0;
    std::int32_t month = kNoMonth;
};

inline std::uint32_t TypeKey(std::uint32_t extension, FileKind kind) {
    return extension << 3 | static_cast<std::uint32_t>(kind);
}

// The own files of every directory of a store by type and by month, and of
// every listed file its own one record of each, kept beside the items (an
// item names its entry by tItem::iStats, 0 for none). The records of all
// entries share two arrays, so a directory costs a few records and no
// allocation of its own; space freed is taken back once it is the most.
class FileStatsTable {
public:
    using Ref = std::uint32_t;

    FileStatsTable();

    // A new entry holding what was gathered.
    Ref Put(const OwnFiles& own);
    // A new entry of one file.
    Ref PutFile(std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes);
    // The entry's records go; ref 0 is none. Their space stays until Compact.
    void Free(Ref ref);
    // Whether more than half the space is freed; Compact then renumbers the
    // entries of the items given, which must be all that name any.
    bool Wasteful() const;
    void Compact(const std::deque<ItemPtr>& items);
    // A listed file's figures out of its directory's, when the file goes.
    void Subtract(Ref from, Ref file);
    void Clear();

    std::span<const TypeRecord> Types(Ref ref) const;
    std::span<const AgeRecord> Ages(Ref ref) const;
    std::string_view Extension(std::uint32_t id) const { return m_extensions[id]; }
    std::uint32_t ExtensionId(std::string_view extension); // interned
    // The id of an extension already interned, or none.
    bool FindExtension(std::string_view extension, std::uint32_t& id) const;
    std::size_t Extensions() const { return m_extensions.size(); }

    std::size_t Entries() const { return m_entries.size() - m_freeEntries.size() - 1; }
    // Records held, freed ones included, and the bytes the table takes.
    std::size_t Records() const { return m_types.size() + m_ages.size(); }
    std::size_t MemoryBytes() const;

private:
    struct Entry {
        std::uint32_t typeAt = 0;
        std::uint32_t typeCount = 0;
        std::uint32_t ageAt = 0;
        std::uint32_t ageCount = 0;
    };
    Ref NewEntry();

    std::vector<Entry> m_entries; // [0] stands for none
    std::vector<Ref> m_freeEntries;
    std::vector<TypeRecord> m_types;
    std::vector<AgeRecord> m_ages;
    std::size_t m_freedRecords = 0;
    std::vector<std::string> m_extensions; // [0] is the empty one
    std::unordered_map<std::string, std::uint32_t> m_extensionIds;
    std::uint32_t m_lastId = 0;
};

} // namespace velmora

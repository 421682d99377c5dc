#pragma once

#include "base/FileStats.h"
#include "model/Item.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// One type or one month of a directory's own files: the two are kept in one
// run of records, so alike that they share a shape.
struct StatRecord {
    std::int64_t bytes = 0;
    std::uint32_t files = 0;
    union {
        std::uint32_t key = 0; // a type's: extension id * 8 + kind
        std::int32_t month; // an age's
    };
    std::uint32_t Extension() const { return key >> 3; }
    FileKind Kind() const { return static_cast<FileKind>(key & 7); }
};
using TypeRecord = StatRecord;
using AgeRecord = StatRecord;

// The records of a directory's entry, or the one of each kind a listed file
// has (made from its own smaller record, so it is held here by value).
class StatRecords {
public:
    StatRecords() = default;
    StatRecords(const StatRecord* at, std::size_t count)
        : m_at(at)
        , m_count(count) { }
    explicit StatRecords(const StatRecord& one)
        : m_one(one)
        , m_count(1)
        , m_own(true) { }
    const StatRecord* begin() const { return m_own ? &m_one : m_at; }
    const StatRecord* end() const { return begin() + m_count; }
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const StatRecord& operator[](std::size_t at) const { return begin()[at]; }

private:
    const StatRecord* m_at = nullptr;
    StatRecord m_one;
    std::size_t m_count = 0;
    bool m_own = false;
};

inline std::uint32_t TypeKey(std::uint32_t extension, FileKind kind) {
    return extension << 3 | static_cast<std::uint32_t>(kind);
}

// The own files of every directory of a store by type and by month, and of
// every listed file its type and month, kept beside the items (an item names
// its entry by tItem::iStats, 0 for none). The records of all entries share
// blocks, so a directory costs a few records and no allocation of its own,
// and the table grows by a block, never by a copy of itself; a listed file
// has one small record and no entry. Space freed is reused, and taken back
// once it is the most.
class FileStatsTable {
public:
    using Ref = std::uint32_t;

    FileStatsTable();

    // A new entry holding what was gathered.
    Ref Put(const OwnFiles& own);
    // A listed file's record.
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

    StatRecords Types(Ref ref) const { return Of(ref, false); }
    StatRecords Ages(Ref ref) const { return Of(ref, true); }
    // Where the records are, to ask for their memory before they are read.
    const void* Where(Ref ref) const;
    std::string_view Extension(std::uint32_t id) const { return m_extensions[id]; }
    std::uint32_t ExtensionId(std::string_view extension); // interned
    // The id of an extension already interned, or none.
    bool FindExtension(std::string_view extension, std::uint32_t& id) const;
    std::size_t Extensions() const { return m_extensions.size(); }

    // Directories' entries; listed files have none.
    std::size_t Entries() const { return m_entries.size() - m_freeEntries.size() - 1; }
    // Records held, freed ones included, and the bytes the table takes.
    std::size_t Records() const { return m_records.Held(); }
    std::size_t MemoryBytes() const;

private:
    // Records in blocks of kBlock, an entry's together in one; one of more
    // records than a block holds has a block of its own. A place is the
    // block's number times kBlock plus where in it.
    template <typename Record> class Blocks {
    public:
        static constexpr std::uint32_t kBlock = 1024;
        // toCome: the records still to be taken, when known, so that the
        // last block is no larger than they need.
        std::uint32_t Take(std::uint32_t count, std::size_t toCome = kBlock);
        void Free(std::uint32_t at, std::uint32_t count);
        Record* At(std::uint32_t at) const { return m_blocks[at / kBlock].get() + at % kBlock; }
        bool Has(std::uint32_t at) const { return at / kBlock < m_blocks.size() && m_blocks[at / kBlock]; }
        std::size_t Held() const { return m_held; }
        std::size_t Freed() const { return m_freed; }
        std::size_t MemoryBytes() const;

    private:
        std::vector<std::unique_ptr<Record[]>> m_blocks;
        std::uint32_t m_current = 0; // the block filled now, and how far
        std::uint32_t m_used = 0;
        std::uint32_t m_capacity = 0;
        std::vector<std::vector<std::uint32_t>> m_free; // places by their count
        std::size_t m_held = 0;
        std::size_t m_freed = 0;
    };
    // Its types, then its months, from at; counts of kLarge or more are
    // kept aside.
    struct Entry {
        std::uint32_t at = 0;
        std::uint16_t types = 0;
        std::uint16_t ages = 0;
    };
    static constexpr std::uint16_t kLarge = UINT16_MAX;
    // A listed file's: it counts as one file.
    struct FileRecord {
        std::int64_t bytes = 0;
        std::uint32_t key = 0;
        std::int32_t month = kNoMonth;
    };
    // A file's ref is its record's place with this bit.
    static constexpr Ref kFileRef = Ref(1) << 31;
    static bool IsFile(Ref ref) { return (ref & kFileRef) != 0; }
    const FileRecord* FileAt(Ref ref) const;
    StatRecords Of(Ref ref, bool ages) const;
    // A directory entry's records, which Subtract changes in place.
    std::span<StatRecord> Records(Ref ref, bool ages) const;
    struct Counts {
        std::uint32_t types = 0;
        std::uint32_t ages = 0;
    };
    Counts CountsOf(Ref ref) const;
    // toCome: the records to be put from these on, when known.
    Ref NewEntry(Counts counts, std::size_t toCome = Blocks<StatRecord>::kBlock);

    std::deque<Entry> m_entries; // [0] stands for none
    std::vector<Ref> m_freeEntries;
    Blocks<StatRecord> m_records;
    Blocks<FileRecord> m_files;
    std::unordered_map<Ref, Counts> m_largeCounts;
    std::vector<std::string> m_extensions; // [0] is the empty one
    std::unordered_map<std::string, std::uint32_t> m_extensionIds;
    std::uint32_t m_lastId = 0;
};

} // namespace velmora

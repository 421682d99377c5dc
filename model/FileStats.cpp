/*
 * Stores tallies in two pools of records, one for directories and one for listed files, and names
 * each tally by a number. Put and PutFile take space and fill it, Of and Records find it again
 * from the number, and Free puts places and numbers on lists that later calls draw on first. Type
 * records hold extension ids instead of text, so they mean something only beside this table's own
 * extension list. Compact moves everything into a new table and rewrites the numbers in the items
 * it is given.
 */
#include "model/FileStats.h"

#include <algorithm>

namespace velmora {

template <typename Record> std::uint32_t FileStatsTable::Blocks<Record>::Take(std::uint32_t count, std::size_t toCome) {
    // Place 0 is also the first real place, so a caller with no records must not read or write
    // there.
    if (count == 0)
        return 0;
    // Only a freed run of exactly this length is reused; longer ones are not split, which keeps
    // each list a plain stack.
    if (count < m_free.size() && !m_free[count].empty()) {
        const std::uint32_t at = m_free[count].back();
        m_free[count].pop_back();
        m_freed -= count;
        return at;
    }
    // The block gets its own number but m_current stays, so the shared block goes on being filled
    // afterwards. As the run starts at a multiple of kBlock, At finds its block and offset 0.
    if (count > kBlock) {
        m_blocks.push_back(std::make_unique_for_overwrite<Record[]>(count));
        m_held += count;
        return static_cast<std::uint32_t>(m_blocks.size() - 1) * kBlock;
    }
    // With 1000 of 1024 records used and 40 wanted, the 24 left over go on the free list for 24
    // and a new block starts. Records of one entry thus never straddle two blocks.
    if (m_used + count > m_capacity) {
        // The rest of the block waits for an entry of its size.
        if (m_used < m_capacity)
            Free(m_current * kBlock + m_used, m_capacity - m_used);
        // At least what is wanted now, at most a full block: with 300 still to come and 40 wanted,
        // the block holds 300.
        m_capacity = static_cast<std::uint32_t>(std::clamp<std::size_t>(toCome, count, kBlock));
        m_blocks.push_back(std::make_unique_for_overwrite<Record[]>(m_capacity));
        m_held += m_capacity;
        m_current = static_cast<std::uint32_t>(m_blocks.size() - 1);
        m_used = 0;
    }
    const std::uint32_t at = m_current * kBlock + m_used;
    m_used += count;
    return at;
}

template <typename Record> void FileStatsTable::Blocks<Record>::Free(std::uint32_t at, std::uint32_t count) {
    if (count == 0)
        return;
    if (count > kBlock) {
        // The empty slot stays in m_blocks, because the places in later blocks are reckoned from
        // their index. The memory is given back at once, so it leaves m_held and does not count as
        // freed.
        m_blocks[at / kBlock].reset();
        m_held -= count;
        return;
    }
    // The list is indexed by run length, so it needs a slot numbered count itself.
    if (m_free.size() <= count)
        m_free.resize(count + 1);
    m_free[count].push_back(at);
    m_freed += count;
}

template <typename Record> std::size_t FileStatsTable::Blocks<Record>::MemoryBytes() const {
    std::size_t bytes
        = m_held * sizeof(Record) + m_blocks.capacity() * sizeof(m_blocks[0]) + m_free.capacity() * sizeof(m_free[0]);
    for (const auto& places : m_free)
        bytes += places.capacity() * sizeof(std::uint32_t);
    return bytes;
}

FileStatsTable::FileStatsTable()
    : m_entries(1)
    , m_extensions(1) {
    // Id 0 is the empty extension from the start, which lets ExtensionId answer it without a
    // lookup.
    m_extensionIds.emplace(std::string(), 0);
}

// Fresh arrays: the memory of a store emptied goes back.
void FileStatsTable::Clear() {
    *this = FileStatsTable();
}

std::uint32_t FileStatsTable::ExtensionId(std::string_view extension) {
    // Most directories hold the types of the one before, many none at all.
    if (extension.empty())
        return 0;
    if (m_lastId != 0 && m_extensions[m_lastId] == extension)
        return m_lastId;
    // One lookup both finds and adds. The 0 is a placeholder, replaced by the next index in
    // m_extensions, so ids run without gaps.
    const auto [at, added] = m_extensionIds.try_emplace(std::string(extension), 0);
    if (added) {
        at->second = static_cast<std::uint32_t>(m_extensions.size());
        m_extensions.emplace_back(extension);
    }
    m_lastId = at->second;
    return at->second;
}

// Looks without interning, so asking about an unknown extension does not grow the table; id is
// left as it was then.
bool FileStatsTable::FindExtension(std::string_view extension, std::uint32_t& id) const {
    const auto at = m_extensionIds.find(std::string(extension));
    if (at == m_extensionIds.end())
        return false;
    id = at->second;
    return true;
}

FileStatsTable::Counts FileStatsTable::CountsOf(Ref ref) const {
    const Entry& entry = m_entries[ref];
    if (entry.types == kLarge || entry.ages == kLarge)
        return m_largeCounts.at(ref);
    return { entry.types, entry.ages };
}

// Reserves a number and room for the records but leaves the records unwritten: a reused place
// still holds old values, so the caller has to fill all of them.
FileStatsTable::Ref FileStatsTable::NewEntry(Counts counts, std::size_t toCome) {
    Ref ref = 0;
    if (!m_freeEntries.empty()) {
        ref = m_freeEntries.back();
        m_freeEntries.pop_back();
    } else {
        m_entries.emplace_back();
        ref = static_cast<Ref>(m_entries.size() - 1);
    }
    Entry& entry = m_entries[ref];
    const std::uint32_t total = counts.types + counts.ages;
    entry.at = m_records.Take(total, toCome);
    // If either count reaches 65535, both fields get the mark and both real counts go aside; 65534
    // is the most that fits in the entry.
    if (counts.types >= kLarge || counts.ages >= kLarge) {
        entry.types = kLarge;
        entry.ages = kLarge;
        m_largeCounts[ref] = counts;
    } else {
        entry.types = static_cast<std::uint16_t>(counts.types);
        entry.ages = static_cast<std::uint16_t>(counts.ages);
    }
    return ref;
}

FileStatsTable::Ref FileStatsTable::Put(const OwnFiles& own) {
    if (own.Empty())
        return 0;
    const Counts counts { static_cast<std::uint32_t>(own.Types().size()),
        static_cast<std::uint32_t>(own.Ages().size()) };
    const Ref ref = NewEntry(counts);
    // The pointer stays good through the loops: ExtensionId may add an extension but takes no
    // records. Types are written first, then months, the order Records relies on.
    StatRecord* record = m_records.At(m_entries[ref].at);
    for (const TypeTally& t : own.Types()) {
        record->bytes = t.bytes;
        record->files = t.files;
        record->key = TypeKey(ExtensionId(t.extension), t.kind);
        ++record;
    }
    for (const AgeTally& a : own.Ages()) {
        record->bytes = a.bytes;
        record->files = a.files;
        record->month = a.month;
        ++record;
    }
    return ref;
}

FileStatsTable::Ref FileStatsTable::PutFile(
    std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes) {
    const std::uint32_t at = m_files.Take(1);
    // The top bit of a ref marks a file, so a place that needs that bit cannot be named.
    if (at >= kFileRef)
        return 0; // past two thousand million listed files: none of their own
    *m_files.At(at) = { bytes, TypeKey(ExtensionId(FileExtension(name)), kind), month };
    return kFileRef | at;
}

const FileStatsTable::FileRecord* FileStatsTable::FileAt(Ref ref) const {
    const std::uint32_t at = ref & ~kFileRef;
    if (!m_files.Has(at))
        return nullptr;
    return m_files.At(at);
}

// A ref is to be freed once and then forgotten, since its place or number may be handed out again
// by the next call.
void FileStatsTable::Free(Ref ref) {
    if (IsFile(ref)) {
        if (FileAt(ref))
            m_files.Free(ref & ~kFileRef, 1);
        return;
    }
    if (ref == 0 || ref >= m_entries.size())
        return;
    // Read before the entry and its large counts are wiped, as they tell how long the run is.
    const Counts counts = CountsOf(ref);
    m_records.Free(m_entries[ref].at, counts.types + counts.ages);
    m_largeCounts.erase(ref);
    m_entries[ref] = {};
    m_freeEntries.push_back(ref);
}

// Has to run before Free(file), after which another file may take the record. A type or month that
// falls to zero keeps its record, because the entry's counts fix where its months begin.
void FileStatsTable::Subtract(Ref from, Ref file) {
    if (from == 0 || IsFile(from) || file == 0)
        return;
    const std::span<TypeRecord> types = Records(from, false);
    for (const TypeRecord& out : Types(file)) {
        const auto at = std::find_if(types.begin(), types.end(), [&](const TypeRecord& t) { return t.key == out.key; });
        if (at != types.end()) {
            at->bytes -= out.bytes;
            at->files -= out.files;
        }
    }
    const std::span<AgeRecord> ages = Records(from, true);
    for (const AgeRecord& out : Ages(file)) {
        const auto at
            = std::find_if(ages.begin(), ages.end(), [&](const AgeRecord& a) { return a.month == out.month; });
        if (at != ages.end()) {
            at->bytes -= out.bytes;
            at->files -= out.files;
        }
    }
}

std::span<StatRecord> FileStatsTable::Records(Ref ref, bool ages) const {
    if (ref == 0 || IsFile(ref) || ref >= m_entries.size())
        return {};
    const Counts counts = CountsOf(ref);
    StatRecord* at = m_records.At(m_entries[ref].at);
    return ages ? std::span(at + counts.types, counts.ages) : std::span(at, counts.types);
}

StatRecords FileStatsTable::Of(Ref ref, bool ages) const {
    if (IsFile(ref)) {
        const FileRecord* file = FileAt(ref);
        if (!file)
            return {};
        // A file's record holds type and month side by side, while StatRecord shares one field
        // between them, so one is made for the kind asked and returned by value.
        StatRecord one;
        one.bytes = file->bytes;
        one.files = 1;
        if (ages)
            one.month = file->month;
        else
            one.key = file->key;
        return StatRecords(one);
    }
    const std::span<StatRecord> records = Records(ref, ages);
    return { records.data(), records.size() };
}

const void* FileStatsTable::Where(Ref ref) const {
    if (IsFile(ref))
        return FileAt(ref);
    if (ref == 0 || ref >= m_entries.size())
        return nullptr;
    return m_records.At(m_entries[ref].at);
}

// An estimate: the nodes of the hash maps are reckoned as their contents plus two pointers.
std::size_t FileStatsTable::MemoryBytes() const {
    std::size_t bytes = m_entries.size() * sizeof(Entry) + m_freeEntries.capacity() * sizeof(Ref)
        + m_records.MemoryBytes() + m_files.MemoryBytes()
        + m_largeCounts.size() * (sizeof(Counts) + sizeof(Ref) + 2 * sizeof(void*))
        + m_extensions.capacity() * sizeof(std::string);
    for (const std::string& extension : m_extensions)
        bytes += extension.capacity() + 2 * sizeof(void*) + sizeof(std::uint32_t) + sizeof(std::string);
    return bytes;
}

bool FileStatsTable::Wasteful() const {
    // Counted in records and entries, not bytes. Of 100 held, 51 freed is wasteful and 50 is not;
    // below 64 held, compacting is not worth it.
    const std::size_t held = m_records.Held() + m_entries.size() + m_files.Held();
    return held >= 64 && (m_records.Freed() + m_freeEntries.size() + m_files.Freed()) * 2 > held;
}

// The entries in the order of the items that name them, their records
// together, in no more blocks than that: a store that loses most of its items
// gives their space back, at a cost in proportion to what is left.
void FileStatsTable::Compact(const std::deque<ItemPtr>& items) {
    FileStatsTable compact;
    // The extension list moves over whole, so the ids inside the copied records keep their
    // meaning.
    compact.m_extensions.swap(m_extensions);
    compact.m_extensionIds.swap(m_extensionIds);
    compact.m_lastId = m_lastId;
    // The first pass only counts, so that Take can size the last block of each pool to what is
    // left.
    std::size_t toCome = 0;
    std::size_t filesToCome = 0;
    for (const ItemPtr& item : items)
        if (IsFile(item->iStats)) {
            ++filesToCome;
        } else if (item->iStats != 0) {
            const Counts counts = CountsOf(item->iStats);
            toCome += counts.types + counts.ages;
        }
    for (const ItemPtr& item : items) {
        if (item->iStats == 0)
            continue;
        if (IsFile(item->iStats)) {
            const FileRecord* file = FileAt(item->iStats);
            const std::uint32_t at = compact.m_files.Take(1, filesToCome--);
            *compact.m_files.At(at) = file ? *file : FileRecord {};
            item->iStats = kFileRef | at;
            continue;
        }
        const Counts counts = CountsOf(item->iStats);
        const std::uint32_t total = counts.types + counts.ages;
        const Ref ref = compact.NewEntry(counts, toCome);
        toCome -= total;
        // An entry without records has place 0, and there may be no block behind it.
        if (total != 0) {
            const StatRecord* from = m_records.At(m_entries[item->iStats].at);
            std::copy(from, from + total, compact.m_records.At(compact.m_entries[ref].at));
        }
        // From here the item's number belongs to the new table, so the old entry must have been
        // read by now.
        item->iStats = ref;
    }
    *this = std::move(compact);
}

} // namespace velmora

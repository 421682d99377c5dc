#include "model/FileStats.h"

#include <algorithm>

namespace velmora {

template <typename Record> std::uint32_t FileStatsTable::Blocks<Record>::Take(std::uint32_t count, std::size_t toCome) {
    if (count == 0)
        return 0;
    if (count < m_free.size() && !m_free[count].empty()) {
        const std::uint32_t at = m_free[count].back();
        m_free[count].pop_back();
        m_freed -= count;
        return at;
    }
    if (count > kBlock) {
        m_blocks.push_back(std::make_unique_for_overwrite<Record[]>(count));
        m_held += count;
        return static_cast<std::uint32_t>(m_blocks.size() - 1) * kBlock;
    }
    if (m_used + count > m_capacity) {
        // The rest of the block waits for an entry of its size.
        if (m_used < m_capacity)
            Free(m_current * kBlock + m_used, m_capacity - m_used);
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
        m_blocks[at / kBlock].reset();
        m_held -= count;
        return;
    }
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
    const auto [at, added] = m_extensionIds.try_emplace(std::string(extension), 0);
    if (added) {
        at->second = static_cast<std::uint32_t>(m_extensions.size());
        m_extensions.emplace_back(extension);
    }
    m_lastId = at->second;
    return at->second;
}

bool FileStatsTable::FindExtension(std::string_view extension, std::uint32_t& id) const {
    const auto at = m_extensionIds.find(std::string(extension));
    if (at == m_extensionIds.end())
        return false;
    id = at->second;
    return true;
}

FileStatsTable::Ref FileStatsTable::NewEntry() {
    if (!m_freeEntries.empty()) {
        const Ref ref = m_freeEntries.back();
        m_freeEntries.pop_back();
        return ref;
    }
    m_entries.emplace_back();
    return static_cast<Ref>(m_entries.size() - 1);
}

FileStatsTable::Ref FileStatsTable::Put(const OwnFiles& own) {
    if (own.Empty())
        return 0;
    const Ref ref = NewEntry();
    Entry& entry = m_entries[ref];
    entry.typeCount = static_cast<std::uint32_t>(own.Types().size());
    entry.typeAt = m_types.Take(entry.typeCount);
    entry.ageCount = static_cast<std::uint32_t>(own.Ages().size());
    entry.ageAt = m_ages.Take(entry.ageCount);
    if (entry.typeCount != 0) {
        TypeRecord* type = m_types.At(entry.typeAt);
        for (const TypeTally& t : own.Types())
            *type++ = { t.bytes, t.files, TypeKey(ExtensionId(t.extension), t.kind) };
    }
    if (entry.ageCount != 0) {
        AgeRecord* age = m_ages.At(entry.ageAt);
        for (const AgeTally& a : own.Ages())
            *age++ = { a.bytes, a.files, a.month };
    }
    return ref;
}

FileStatsTable::Ref FileStatsTable::PutFile(
    std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes) {
    const Ref ref = NewEntry();
    Entry& entry = m_entries[ref];
    entry = { m_types.Take(1), 1, m_ages.Take(1), 1 };
    *m_types.At(entry.typeAt) = { bytes, 1, TypeKey(ExtensionId(FileExtension(name)), kind) };
    *m_ages.At(entry.ageAt) = { bytes, 1, month };
    return ref;
}

void FileStatsTable::Free(Ref ref) {
    if (ref == 0 || ref >= m_entries.size())
        return;
    Entry& entry = m_entries[ref];
    m_types.Free(entry.typeAt, entry.typeCount);
    m_ages.Free(entry.ageAt, entry.ageCount);
    entry = {};
    m_freeEntries.push_back(ref);
}

void FileStatsTable::Subtract(Ref from, Ref file) {
    if (from == 0 || file == 0)
        return;
    const Entry& into = m_entries[from];
    const auto types = std::span(const_cast<TypeRecord*>(Types(from).data()), into.typeCount);
    for (const TypeRecord& out : Types(file)) {
        const auto at = std::find_if(types.begin(), types.end(), [&](const TypeRecord& t) { return t.key == out.key; });
        if (at != types.end()) {
            at->bytes -= out.bytes;
            at->files -= out.files;
        }
    }
    const auto ages = std::span(const_cast<AgeRecord*>(Ages(from).data()), into.ageCount);
    for (const AgeRecord& out : Ages(file)) {
        const auto at
            = std::find_if(ages.begin(), ages.end(), [&](const AgeRecord& a) { return a.month == out.month; });
        if (at != ages.end()) {
            at->bytes -= out.bytes;
            at->files -= out.files;
        }
    }
}

std::span<const TypeRecord> FileStatsTable::Types(Ref ref) const {
    if (ref == 0 || ref >= m_entries.size())
        return {};
    const Entry& entry = m_entries[ref];
    if (entry.typeCount == 0)
        return {};
    return std::span<const TypeRecord>(m_types.At(entry.typeAt), entry.typeCount);
}

std::span<const AgeRecord> FileStatsTable::Ages(Ref ref) const {
    if (ref == 0 || ref >= m_entries.size())
        return {};
    const Entry& entry = m_entries[ref];
    if (entry.ageCount == 0)
        return {};
    return std::span<const AgeRecord>(m_ages.At(entry.ageAt), entry.ageCount);
}

std::size_t FileStatsTable::MemoryBytes() const {
    std::size_t bytes = m_entries.size() * sizeof(Entry) + m_freeEntries.capacity() * sizeof(Ref)
        + m_types.MemoryBytes() + m_ages.MemoryBytes() + m_extensions.capacity() * sizeof(std::string);
    for (const std::string& extension : m_extensions)
        bytes += extension.capacity() + 2 * sizeof(void*) + sizeof(std::uint32_t) + sizeof(std::string);
    return bytes;
}

bool FileStatsTable::Wasteful() const {
    const std::size_t held = m_types.Held() + m_ages.Held() + m_entries.size();
    return held >= 64 && (m_types.Freed() + m_ages.Freed() + m_freeEntries.size()) * 2 > held;
}

// The entries in the order of the items that name them, their records
// together, in no more blocks than that: a store that loses most of its items
// gives their space back, at a cost in proportion to what is left.
void FileStatsTable::Compact(const std::deque<ItemPtr>& items) {
    std::deque<Entry> entries(1);
    Blocks<TypeRecord> types;
    Blocks<AgeRecord> ages;
    std::size_t typesToCome = 0;
    std::size_t agesToCome = 0;
    for (const ItemPtr& item : items) {
        typesToCome += Types(item->iStats).size();
        agesToCome += Ages(item->iStats).size();
    }
    for (const ItemPtr& item : items) {
        if (item->iStats == 0)
            continue;
        const auto t = Types(item->iStats);
        const auto a = Ages(item->iStats);
        const Entry entry { types.Take(static_cast<std::uint32_t>(t.size()), typesToCome),
            static_cast<std::uint32_t>(t.size()), ages.Take(static_cast<std::uint32_t>(a.size()), agesToCome),
            static_cast<std::uint32_t>(a.size()) };
        typesToCome -= t.size();
        agesToCome -= a.size();
        if (!t.empty())
            std::copy(t.begin(), t.end(), types.At(entry.typeAt));
        if (!a.empty())
            std::copy(a.begin(), a.end(), ages.At(entry.ageAt));
        entries.push_back(entry);
        item->iStats = static_cast<Ref>(entries.size() - 1);
    }
    m_entries.swap(entries);
    std::swap(m_types, types);
    std::swap(m_ages, ages);
    std::vector<Ref>().swap(m_freeEntries);
}

} // namespace velmora

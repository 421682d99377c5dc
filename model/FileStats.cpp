#include "model/FileStats.h"

#include <algorithm>

namespace velmora {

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
    entry.typeAt = static_cast<std::uint32_t>(m_types.size());
    entry.typeCount = static_cast<std::uint32_t>(own.Types().size());
    entry.ageAt = static_cast<std::uint32_t>(m_ages.size());
    entry.ageCount = static_cast<std::uint32_t>(own.Ages().size());
    for (const TypeTally& type : own.Types())
        m_types.push_back({ type.bytes, type.files, TypeKey(ExtensionId(type.extension), type.kind) });
    for (const AgeTally& age : own.Ages())
        m_ages.push_back({ age.bytes, age.files, age.month });
    return ref;
}

FileStatsTable::Ref FileStatsTable::PutFile(
    std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes) {
    const Ref ref = NewEntry();
    Entry& entry = m_entries[ref];
    entry = { static_cast<std::uint32_t>(m_types.size()), 1, static_cast<std::uint32_t>(m_ages.size()), 1 };
    m_types.push_back({ bytes, 1, TypeKey(ExtensionId(FileExtension(name)), kind) });
    m_ages.push_back({ bytes, 1, month });
    return ref;
}

void FileStatsTable::Free(Ref ref) {
    if (ref == 0 || ref >= m_entries.size())
        return;
    Entry& entry = m_entries[ref];
    m_freedRecords += entry.typeCount + entry.ageCount;
    entry = {};
    m_freeEntries.push_back(ref);
}

void FileStatsTable::Subtract(Ref from, Ref file) {
    if (from == 0 || file == 0)
        return;
    const Entry& into = m_entries[from];
    const auto types = std::span(m_types).subspan(into.typeAt, into.typeCount);
    for (const TypeRecord& out : Types(file)) {
        const auto at = std::find_if(types.begin(), types.end(), [&](const TypeRecord& t) { return t.key == out.key; });
        if (at != types.end()) {
            at->bytes -= out.bytes;
            at->files -= out.files;
        }
    }
    const auto ages = std::span(m_ages).subspan(into.ageAt, into.ageCount);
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
    return std::span(m_types).subspan(entry.typeAt, entry.typeCount);
}

std::span<const AgeRecord> FileStatsTable::Ages(Ref ref) const {
    if (ref == 0 || ref >= m_entries.size())
        return {};
    const Entry& entry = m_entries[ref];
    return std::span(m_ages).subspan(entry.ageAt, entry.ageCount);
}

std::size_t FileStatsTable::MemoryBytes() const {
    std::size_t bytes = m_entries.capacity() * sizeof(Entry) + m_freeEntries.capacity() * sizeof(Ref)
        + m_types.capacity() * sizeof(TypeRecord) + m_ages.capacity() * sizeof(AgeRecord)
        + m_extensions.capacity() * sizeof(std::string);
    for (const std::string& extension : m_extensions)
        bytes += extension.capacity() + 2 * sizeof(void*) + sizeof(std::uint32_t) + sizeof(std::string);
    return bytes;
}

bool FileStatsTable::Wasteful() const {
    const std::size_t held = m_types.size() + m_ages.size() + m_entries.size();
    return held >= 64 && (m_freedRecords + m_freeEntries.size()) * 2 > held;
}

// The entries in the order of the items that name them, their records
// together, and the arrays no longer than that: a store that loses most of
// its items gives their space back, at a cost in proportion to what is left.
void FileStatsTable::Compact(const std::deque<ItemPtr>& items) {
    std::vector<Entry> entries(1);
    std::vector<TypeRecord> types;
    std::vector<AgeRecord> ages;
    entries.reserve(Entries() + 1);
    types.reserve(m_types.size() - std::min(m_freedRecords, m_types.size()));
    ages.reserve(m_ages.size() - std::min(m_freedRecords, m_ages.size()));
    for (const ItemPtr& item : items) {
        if (item->iStats == 0)
            continue;
        const auto t = Types(item->iStats);
        const auto a = Ages(item->iStats);
        entries.push_back({ static_cast<std::uint32_t>(types.size()), static_cast<std::uint32_t>(t.size()),
            static_cast<std::uint32_t>(ages.size()), static_cast<std::uint32_t>(a.size()) });
        types.insert(types.end(), t.begin(), t.end());
        ages.insert(ages.end(), a.begin(), a.end());
        item->iStats = static_cast<Ref>(entries.size() - 1);
    }
    m_entries.swap(entries);
    m_types.swap(types);
    m_ages.swap(ages);
    std::vector<Ref>().swap(m_freeEntries);
    m_freedRecords = 0;
}

} // namespace velmora

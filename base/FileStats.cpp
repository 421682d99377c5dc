/*
 * Tallies the files of a directory by type and by month. A file enters through OwnFiles::Add,
 * which cuts the extension out of its name and books the same bytes once under a type and once
 * under an age, so both lists add up to the same total. Each list remembers the entry used last,
 * and a long type list is searched through a hash index filled on demand. LocalMonth finds a
 * time's month in a table shared by all threads and keeps the last hit per thread.
 */
#include "base/FileStats.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <mutex>

namespace velmora {

namespace {

constexpr std::array<std::string_view, 6> kDoubleSuffixes { "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "tar.lz",
    "tar.z" };

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only name is folded, so suffix must already be in lower case.
bool EndsWithFolded(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    const std::string_view end = name.substr(name.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) { return Lower(a) == b; });
}

bool SameFolded(std::string_view raw, std::string_view folded) {
    return raw.size() == folded.size()
        && std::equal(raw.begin(), raw.end(), folded.begin(), [](char a, char b) { return Lower(a) == b; });
}

// Past this many types a directory's are looked up by a hash: a directory
// of 100,000 names of as many extensions would take minutes one by one.
constexpr std::size_t kIndexFrom = 32;

// Exactly one character is added for the kind, so keys cannot collide: "bz2" as a Regular file is
// "bz20", "bz" as a Link is "bz2".
std::string IndexKey(std::string_view folded, FileKind kind) {
    std::string key(folded);
    key.push_back(static_cast<char>('0' + static_cast<int>(kind)));
    return key;
}

// The extension's place in name, or an empty view.
std::string_view ExtensionIn(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    // Each double suffix ends in one of these, which most names do not.
    const std::string_view last = name.substr(dot + 1);
    if (!(last.size() <= 3
            && (SameFolded(last, "gz") || SameFolded(last, "bz2") || SameFolded(last, "xz") || SameFolded(last, "zst")
                || SameFolded(last, "lz") || SameFolded(last, "z"))))
        return last;
    for (const std::string_view suffix : kDoubleSuffixes) {
        // "x.tar.gz" has one; ".tar.gz" is a dot file named ".tar" with ".gz".
        if (name.size() > suffix.size() + 1 && name[name.size() - suffix.size() - 1] == '.'
            && EndsWithFolded(name, suffix))
            return name.substr(name.size() - suffix.size());
    }
    // Reached by a plain "notes.gz" and by ".tar.gz", which both give "gz".
    return name.substr(dot + 1);
}

// Local month starts from 1900 to 2199, made once: localtime_r per file
// would take the time zone's lock a million times.
constexpr int kFirstYear = 1900;
constexpr int kYears = 300;

struct MonthStarts {
    // at[i] is the start of month i counted from January 1900; the extra last entry, January 2200,
    // ends December 2199.
    std::array<std::int64_t, kYears * 12 + 1> at {};
};

const MonthStarts& Starts() {
    static const MonthStarts starts = [] {
        MonthStarts made;
        for (int i = 0; i <= kYears * 12; ++i) {
            std::tm local {};
            local.tm_year = kFirstYear + i / 12 - 1900;
            local.tm_mon = i % 12;
            local.tm_mday = 1;
            local.tm_isdst = -1;
            made.at[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(std::mktime(&local));
        }
        return made;
    }();
    return starts;
}

} // namespace

std::string FileExtension(std::string_view name) {
    std::string extension(ExtensionIn(name));
    for (char& c : extension)
        c = Lower(c);
    return extension;
}

std::int32_t LocalMonth(std::int64_t seconds) {
    // Files of one directory are mostly of one month: the last one found
    // is tried first.
    thread_local std::int64_t lastStart = 0;
    thread_local std::int64_t lastEnd = 0;
    thread_local std::int32_t lastMonth = kNoMonth;
    if (seconds >= lastStart && seconds < lastEnd)
        return lastMonth;
    const auto& at = Starts().at;
    if (seconds >= at.front() && seconds < at.back()) {
        // The first start after seconds ends its month, so the entry before begins it. For a time
        // in February 1900 next is at index 2, and 22800 + 2 - 1 gives 22801. The range check
        // above keeps next off both ends of the table.
        const auto next = std::upper_bound(at.begin(), at.end(), seconds);
        lastStart = *(next - 1);
        lastEnd = *next;
        lastMonth = kFirstYear * 12 + static_cast<std::int32_t>(next - at.begin() - 1);
        return lastMonth;
    }
    // Times outside the table are converted one by one and leave the remembered month as it is; a
    // year that does not fit tm_year gives kNoMonth.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&time, &local))
        return kNoMonth;
    return (local.tm_year + 1900) * 12 + local.tm_mon;
}

void OwnFiles::Add(std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes, std::uint32_t files) {
    // A directory's name is no file name: a dot in it must not make an extension.
    AddType(kind == FileKind::DirectoryBlocks ? std::string_view() : ExtensionIn(name), kind, bytes, files);
    AddAge(month, bytes, files);
}

void OwnFiles::AddType(std::string_view extension, FileKind kind, std::int64_t bytes, std::uint32_t files) {
    const auto matches = [&](const TypeTally& t) { return t.kind == kind && SameFolded(extension, t.extension); };
    // The bounds check has to come first, as the list may be empty while m_lastType is 0.
    if (m_lastType >= m_types.size() || !matches(m_types[m_lastType])) {
        if (m_types.size() >= kIndexFrom) {
            if (!m_typeIndex.map)
                m_typeIndex.map = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            auto& index = *m_typeIndex.map;
            // Each type is in the list once, so the map's size tells how many are indexed already.
            // A first pass takes in the whole list, as does one after a copy, which starts without
            // a map.
            for (std::size_t i = index.size(); i < m_types.size(); ++i)
                index.emplace(IndexKey(m_types[i].extension, m_types[i].kind), i);
            std::string folded(extension);
            for (char& c : folded)
                c = Lower(c);
            // A new key is given the position the push_back below fills; the two must stay
            // together or the index points past the list.
            const auto [at, added] = index.try_emplace(IndexKey(folded, kind), m_types.size());
            m_lastType = at->second;
            if (added) {
                TypeTally tally;
                tally.extension = std::move(folded);
                tally.kind = kind;
                m_types.push_back(std::move(tally));
            }
            m_types[m_lastType].files += files;
            m_types[m_lastType].bytes += bytes;
            return;
        }
        const auto found = std::find_if(m_types.begin(), m_types.end(), matches);
        m_lastType = static_cast<std::size_t>(found - m_types.begin());
        if (found == m_types.end()) {
            TypeTally tally;
            tally.extension.assign(extension);
            for (char& c : tally.extension)
                c = Lower(c);
            tally.kind = kind;
            m_types.push_back(std::move(tally));
        }
    }
    m_types[m_lastType].files += files;
    m_types[m_lastType].bytes += bytes;
}

void OwnFiles::AddAge(std::int32_t month, std::int64_t bytes, std::uint32_t files) {
    if (m_lastAge >= m_ages.size() || m_ages[m_lastAge].month != month) {
        const auto found
            = std::find_if(m_ages.begin(), m_ages.end(), [month](const AgeTally& a) { return a.month == month; });
        m_lastAge = static_cast<std::size_t>(found - m_ages.begin());
        if (found == m_ages.end())
            m_ages.push_back({ month, 0, 0 });
    }
    m_ages[m_lastAge].files += files;
    m_ages[m_lastAge].bytes += bytes;
}

void OwnFiles::Merge(const OwnFiles& other) {
    // The scan's usual case: a directory all of whose files a worker summed.
    if (m_types.empty() && m_ages.empty()) {
        m_typeIndex.map.reset();
        m_types = other.m_types;
        m_ages = other.m_ages;
        m_lastType = 0;
        m_lastAge = 0;
        return;
    }
    for (const TypeTally& t : other.m_types)
        AddType(t.extension, t.kind, t.bytes, t.files);
    for (const AgeTally& a : other.m_ages)
        AddAge(a.month, a.bytes, a.files);
}

void OwnFiles::Clear() {
    m_types.clear();
    // A map kept here would give positions in the emptied list, and its size would make AddType
    // skip new types when indexing.
    m_typeIndex.map.reset();
    m_ages.clear();
    m_lastType = 0;
    m_lastAge = 0;
}

} // namespace velmora

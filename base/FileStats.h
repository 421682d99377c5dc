#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// What a file is beyond its name, as the type statistics tell files apart.
// A directory's own blocks (counted by disk usage) are kept apart too, so a
// directory's statistics add up to its figures.
enum class FileKind : std::uint8_t { Regular, Executable, Link, Special, DirectoryBlocks };

// The extension of a file name: what follows its last '.', unless that dot
// is the first character, in ASCII lower case; a known double suffix
// ("tar.gz", "tar.bz2", "tar.xz", "tar.zst", "tar.lz", "tar.z") whole.
// Empty when the name has none (".bashrc", "README", "name.").
std::string FileExtension(std::string_view name);

// A month of local time as one number, year * 12 + month - 1; kNoMonth when
// the time is unknown (an export without times).
inline constexpr std::int32_t kNoMonth = INT32_MIN;
// A modification time not known.
inline constexpr std::int64_t kNoTime = INT64_MIN;
std::int32_t LocalMonth(std::int64_t secondsSinceEpoch);
inline std::int32_t YearOf(std::int32_t month) {
    return month >= 0 ? month / 12 : (month - 11) / 12;
}
inline std::int32_t MonthOfYear(std::int32_t month) { // 1 to 12
    return month - YearOf(month) * 12 + 1;
}

struct TypeTally {
    std::string extension;
    FileKind kind = FileKind::Regular;
    std::uint32_t files = 0;
    std::int64_t bytes = 0;
};

struct AgeTally {
    std::int32_t month = kNoMonth;
    std::uint32_t files = 0;
    std::int64_t bytes = 0;
};

// The own files of one directory by type and by month, gathered while it is
// read: by the scan, by a reader's worker for the files it sums, or by an
// import. A directory holds few types and months, so both are short lists.
class OwnFiles {
public:
    // bytes by the counting in force; files 0 for a directory's own blocks.
    void Add(std::string_view name, FileKind kind, std::int32_t month, std::int64_t bytes, std::uint32_t files = 1);
    void Merge(const OwnFiles& other);
    void Clear();
    bool Empty() const { return m_types.empty(); }
    const std::vector<TypeTally>& Types() const { return m_types; }
    const std::vector<AgeTally>& Ages() const { return m_ages; }

private:
    void AddType(std::string_view extension, FileKind kind, std::int64_t bytes, std::uint32_t files);
    void AddAge(std::int32_t month, std::int64_t bytes, std::uint32_t files);

    std::vector<TypeTally> m_types;
    std::vector<AgeTally> m_ages;
    // A directory of many types finds them by their folded extension and
    // kind. It holds the first of m_types, the rest are added as looked for,
    // so a copy starts with none; a directory of few types has none at all.
    struct TypeIndex {
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> map;
        TypeIndex() = default;
        TypeIndex(const TypeIndex&) { }
        TypeIndex(TypeIndex&&) = default;
        TypeIndex& operator=(const TypeIndex&) {
            map.reset();
            return *this;
        }
        TypeIndex& operator=(TypeIndex&&) = default;
    };
    TypeIndex m_typeIndex;
    // Most files of a directory share the type of the one before.
    std::size_t m_lastType = 0;
    std::size_t m_lastAge = 0;
};

} // namespace velmora

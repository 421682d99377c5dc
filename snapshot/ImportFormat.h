#pragma once

#include "base/FileStats.h"
#include "snapshot/Import.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The export format as ncdu and gdu write it: [1, minor, {metadata}, tree],
// where a directory is an array that begins with its info object and a file
// is an info object.

// No file system has longer names.
inline constexpr std::size_t kMaxName = 4096;

// The first thing found wrong, and where in the data it was read.
class ImportFailure {
public:
    explicit ImportFailure(const std::size_t& offset)
        : m_offset(offset) { }
    // Always false, so a handler returns it.
    bool Fail(std::string text) {
        if (m_text.empty()) {
            m_text = std::move(text);
            m_at = m_offset;
        }
        return false;
    }
    const std::string& Text() const { return m_text; }
    std::size_t Offset() const { return m_at; }

private:
    const std::size_t& m_offset;
    std::string m_text;
    std::size_t m_at = 0;
};

// A scalar as the parser hands it over; only the kinds the format tells apart.
struct Value {
    enum Kind { None, Bool, Number, Negative, Fraction, String } kind = None;
    bool flag = false;
    std::uint64_t number = 0; // a Negative one's in two's complement
    std::string_view text {};
};

// Where the reading is outside the tree's directories.
enum class Top { Start, Major, Minor, Meta, Tree, After };

// The keys read; the others are passed over.
enum class KeyOf {
    Other,
    Name,
    Asize,
    Dsize,
    Inode,
    Links,
    Linked,
    Device,
    ReadError,
    Excluded,
    Progname,
    Progver,
    Timestamp,
    Mtime,
    Mode,
    NotRegular
};
KeyOf Classify(std::string_view key);

// An info object as it is read. Its name's buffer is kept from one entry to
// the next.
struct EntryInfo {
    bool hasName = false;
    std::string name;
    std::uint64_t asize = 0;
    std::uint64_t dsize = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint64_t device = 0;
    bool hasDevice = false;
    bool linked = false; // hlnkc: a file of several links
    bool readError = false;
    bool excluded = false;
    bool excludedMount = false; // otherfs or kernfs: a directory not entered
    // Where the export has them: ncdu's extended mode, gdu's mtime and notreg.
    std::int64_t mtime = kNoTime;
    std::uint32_t mode = 0;
    bool notRegular = false;
    void Reset() {
        hasName = false;
        name.clear();
        asize = dsize = inode = links = device = 0;
        hasDevice = linked = readError = excluded = excludedMount = notRegular = false;
        mtime = kNoTime;
        mode = 0;
    }
};

// A value of an info object into info; false, with failure told, for one the
// format refuses. The root's name is a path, of any length.
bool InfoValue(KeyOf key, const Value& v, bool rootName, EntryInfo& info, ImportFailure& failure);
// An object or an array as a value in an info object: passed over where the
// key allows it.
bool InfoContainer(KeyOf key, ImportFailure& failure);
// A value of the metadata object; what is not understood is passed over.
void MetaValue(KeyOf key, const Value& v, SnapshotInfo& info);
// A value outside the tree's directories, by where the reading is.
bool TopValue(const Value& v, Top& top, ImportFailure& failure);
// What an entry (what: "a directory", "an entry") must be named.
bool CheckName(const EntryInfo& info, const char* what, ImportFailure& failure);

} // namespace velmora

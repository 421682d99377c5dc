#pragma once

#include "base/Counting.h"
#include "base/FileStats.h"
#include "base/FoundBlock.h"
#include "base/Paths.h"
#include "base/Result.h"
#include "platform/DirWatch.h"
#include "platform/ScannedRoot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One entry of a directory as the scan engine sees it. The name points into
// the reader's buffer and stays valid until the next call of Read or Close.
struct DirEntry {
    std::string_view name;
    std::int64_t length = 0; // bytes, for anything that is not a directory
    // Where the reader looked the entry up (never for a directory known by
    // its type alone): 512-byte blocks allocated, inode, links; 0 unknown.
    std::int64_t blocks = 0;
    std::uint64_t inode = 0;
    // Also from that look-up: the modification time in seconds (kNoTime:
    // unknown), the mode as the kernel gives it (0: unknown; its type and
    // permission bits fit 16), the owner.
    std::int64_t mtime = kNoTime;
    int error = 0; // errno when the entry's type or length could not be read
    std::uint32_t links = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint16_t mode = 0;
    // Files of the scan's rule that the reader left out right before this
    // entry (DirReader::SetFileRule).
    std::uint16_t filesBefore = 0;
    bool isDir = false; // a directory itself; a symbolic link never is one
    bool lengthUnread = false; // left by SharedDirReader::ReadNames: type and length unknown
    bool special = false; // neither a regular file nor a directory: a link, a device...
};
// Listings the read-ahead holds are many of these.
static_assert(sizeof(DirEntry) <= 72);

// What the type statistics tell a file apart by: a link, another special
// file, a regular one with any execute bit; by the mode as the kernel gives
// it, or where it is unknown (0) by whether the file is special.
inline FileKind KindOfMode(std::uint32_t mode, bool special) {
    constexpr std::uint32_t kType = 0170000, kRegular = 0100000, kLink = 0120000, kExecute = 0111;
    if (mode == 0)
        return special ? FileKind::Special : FileKind::Regular;
    if ((mode & kType) == kLink)
        return FileKind::Link;
    if ((mode & kType) != kRegular)
        return FileKind::Special;
    return mode & kExecute ? FileKind::Executable : FileKind::Regular;
}
inline FileKind KindOf(const DirEntry& entry) {
    return KindOfMode(entry.mode, entry.special);
}
inline std::int32_t MonthOf(const DirEntry& entry) {
    return entry.mtime == kNoTime ? kNoMonth : LocalMonth(entry.mtime);
}

// The file system of a directory open: its device, and whether it is a
// pseudo file system (proc, sysfs...), whose directories read as empty.
struct DirDevice {
    std::uint64_t id = 0; // 0: unknown
    bool pseudo = false;
    std::int64_t blocks = 0; // its own, 512 bytes each, where the rule counts them
    // Its own, where its blocks were looked up (mode 0: not looked up).
    std::int64_t mtime = kNoTime;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// What a file counts by the rule, and what FileThreshold is compared with.
inline std::int64_t Figure(const DirEntry& entry, const FileRule& rule) {
    return Figure(entry.length, entry.blocks * 512, rule);
}
inline std::int64_t Measure(const DirEntry& entry, const FileRule& rule) {
    return Measure(entry.length, entry.blocks * 512, rule);
}

// Such files of one directory that a reader summed instead of handing them
// out, and the rule it summed them by.
struct SummedFiles {
    std::int64_t bytes = 0;
    std::int32_t count = 0;
    FileRule rule;
    // The same files by type and month, where the reader gathered them
    // (null: none); valid until Close.
    const OwnFiles* own = nullptr;
};

// A search's test of the files a reader sums; those that passed it are
// given in a block (their directory's path once, their names and figures),
// built by the reader that tested them.
class FileTest {
public:
    virtual ~FileTest() = default;
    // Called from every reader's thread at once.
    virtual bool Passes(std::string_view name, std::int64_t size, std::int64_t mtime) const = 0;
};

// What a reader hands out for a directory the scan told it of, and gets back
// when the scan opens that directory; kNotTold for one it was not told of.
using DirToken = std::uint64_t;
inline constexpr DirToken kNotTold = 0;

// Enumerates one directory at a time, in batches. Implementations decide how
// entries are obtained (the kernel, a script in tests, a read-ahead); the
// engine consumes them in the order given. "." and ".." may be left out.
class DirReader {
public:
    virtual ~DirReader() = default;

    // Begins enumerating path; a failure carries the errno that prevented it.
    // Its first rootLength characters name the root of the scan, resolved
    // as given, symbolic links included, once a run; below the root no link
    // is followed in any component, so a directory replaced by a link is
    // refused however it is reached.
    // told is what Upcoming gave for it, if the scan told of it.
    virtual Result<void> Open(std::string_view path, std::size_t rootLength, DirToken told) = 0;
    // Begins enumerating a root.
    Result<void> OpenRoot(std::string_view path) { return Open(path, path.size(), kNotTold); }
    // Next entries of the open directory, or an empty span at its end; a
    // failure to read further carries the errno. Called once a batch, not an
    // entry: success builds no Failure, so it allocates nothing.
    virtual Result<std::span<const DirEntry>> Read() = 0;
    // Ends the enumeration; also safe when nothing is open.
    virtual void Close() = 0;
    // Of the directory open.
    virtual DirDevice Device() { return {}; }
    // Of the root of the run as named (0: unknown); the root is resolved for
    // the run once, so this stays while the run goes on.
    virtual std::uint64_t DeviceOfRoot(std::string_view root) {
        (void)root;
        return 0;
    }
    // The root of the run as the reader opened it, once it has (an empty
    // one where it does not know).
    virtual ScannedRoot ScannedRootOf(std::string_view root) {
        (void)root;
        return {};
    }

    // The scan found a directory it will open later, below the one open and
    // under the same root; the one told of last is opened first. A reader
    // may read it ahead; the token it gives, handed back to Open in the same
    // run, names that directory.
    virtual DirToken Upcoming(std::string_view path) {
        (void)path;
        return kNotTold;
    }
    // The run that told of upcoming directories has ended: forget them and
    // their tokens.
    virtual void EndRun() { }

    // The rule the scan counts files by from now on. A reader may then leave
    // files of the rule that it read without error out of what Read gives
    // (telling in each entry how many it left out right before it) and give
    // them here once Read has given the directory's end: summed by the rule
    // it was given when it read them, and as entries, for a scan whose rule
    // has changed since.
    virtual void SetFileRule(FileRule rule) { (void)rule; }
    virtual SummedFiles Summed() { return {}; }
    virtual std::span<const DirEntry> SummedEntries() { return {}; }
    // For a run that searches (null: none): the files a reader sums are
    // tested too, and those that passed are given here along with Summed
    // (null: none), for the scan to move out.
    virtual void SetFileTest(std::shared_ptr<const FileTest> test) { (void)test; }
    // For a run whose directories are watched (null: none): each directory
    // is added to the watch once open, before its first read.
    virtual void SetWatch(DirWatch* watch) { (void)watch; }
    virtual FoundBlock* Passed() { return nullptr; }
};

// A reader that also lets others share its work, as the read-ahead's workers
// do: names first and lengths later, read by whichever reader reaches the
// directory, and paths by which other readers reach what this one opened.
class SharedDirReader : public DirReader {
public:
    // As Read, but the types and lengths that take a further system call
    // may be left unread, so that other threads can read them.
    virtual Result<std::span<const DirEntry>> ReadNames() = 0;
    // Reads what ReadNames left unread in entries of a directory, whichever
    // reader read the names: the one open here, or the one PathForLengths of
    // another reader named (taken as given: it names that reader's
    // descriptor). Entries gone since are taken out, as Read leaves them out.
    // Where this reader cannot reach the directory, the entries stay unread
    // for the reader that has it open.
    virtual void ReadLengths(std::string_view directory, std::vector<DirEntry>& entries) = 0;
    // A path by which other readers' ReadLengths reach the directory open
    // here, sure to be that one while it stays open; empty: none.
    virtual std::string PathForLengths() = 0;
    // A path by which other readers reach the root as this reader resolved
    // it for the run, sure to be that directory until EndRun; empty: none.
    virtual std::string PathForRoot(std::string_view root) = 0;
    // Adds the directory open here to watch under key, however this reader
    // reached it; false when not watched.
    virtual bool WatchOpen(DirWatch& watch, std::string_view key) {
        (void)watch;
        (void)key;
        return false;
    }
};

// How a reader fails: with the errno, the directory where it knows it, and
// what it was doing. Only ever built on failure.
inline Failure OpenFailure(int error, std::string_view path) {
    return Failure::System(error, std::string(path), "opening");
}
inline Failure ReadFailure(int error, std::string_view path = {}) {
    return Failure::System(error, std::string(path), "reading");
}

// The reader over the real file system of this platform.
std::unique_ptr<SharedDirReader> MakeSystemDirReader();

} // namespace velmora

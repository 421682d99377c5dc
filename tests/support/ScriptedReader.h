#pragma once

#include "platform/DirReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// A directory reader that plays back a tree kept in memory: entry order,
// lengths, entries whose type or length fails, directories that cannot be
// opened or that fail part way. Paths are joined with "/" as on the disk.
class ScriptedReader final : public SharedDirReader {
public:
    struct Entry {
        std::string name;
        bool isDir = false;
        std::int64_t length = 0;
        int error = 0;
        // Removed after its name was read: Read leaves it out, ReadLengths
        // takes it out.
        bool vanishes = false;
        // As the disk's look-up gives them; unknown by default.
        std::int64_t mtime = kNoTime;
        std::uint32_t mode = 0;
        std::uint64_t inode = 0;
        std::uint32_t links = 0;
    };
    struct Dir {
        std::vector<Entry> entries;
        int openError = 0;
        // Read fails with this errno once this many entries were handed out.
        int readError = 0;
        std::size_t readErrorAfter = 0;
        // Only a reader that has it open can read its lengths, as when it was
        // renamed since.
        bool lengthsWhereOpenOnly = false;
        // Replaced by a link to this path the moment a directory below it
        // is opened, as if swapped after it was read.
        std::string becomesLinkTo;
    };

    // Entries are handed out this many at a time.
    explicit ScriptedReader(std::size_t batchSize = 1)
        : m_batchSize(batchSize) { }

    // Adds the directory at path (no trailing "/") with the given entries.
    // Directories named but never added open as empty.
    Dir& AddDir(const std::string& path, std::vector<Entry> entries = {});
    Dir& operator[](const std::string& path) { return m_dirs[path]; }

    Result<void> Open(std::string_view path, std::size_t rootLength, DirToken told) override;
    Result<std::span<const DirEntry>> Read() override;
    void Close() override;
    // Names come with the lengths of files (and their errors) left unread.
    Result<std::span<const DirEntry>> ReadNames() override;
    void ReadLengths(std::string_view directory, std::vector<DirEntry>& entries) override;
    // The open directory's own path, with the links on the way followed.
    std::string PathForLengths() override { return m_openPath; }
    // None: scripted links are not turned elsewhere during a run.
    std::string PathForRoot(std::string_view) override { return {}; }
    // The root as the disk has it, for a test that scripts a tree lying on
    // the disk too and moves its items to the trash; empty for a root given
    // relative or not on the disk.
    ScannedRoot ScannedRootOf(std::string_view root) override;

    // Makes path a symbolic link to target, or with no target a directory
    // again. Copies of the reader share the links, so a test may change
    // them while read-ahead workers read.
    void SetLink(const std::string& path, std::optional<std::string> target);

    // Called at every Open, before it takes effect; tests act from here
    // while a scan is held in the middle.
    std::function<void(const std::string& path)> onOpen;

    // Paths opened successfully, in order.
    const std::vector<std::string>& Opened() const { return m_opened; }
    bool IsOpen() const { return m_open != nullptr; }

private:
    int OpenScripted(std::string_view path, std::size_t rootLength);
    void ReadBatch(int& error);
    // The path with the links in its root followed, or ELOOP for a link below it.
    std::string Resolve(std::string_view path, std::size_t rootLength, int& error) const;

    struct Links {
        mutable std::mutex mutex;
        std::map<std::string, std::string> targets;
    };
    std::shared_ptr<Links> m_links = std::make_shared<Links>();
    std::string m_openPath;

    std::size_t m_batchSize;
    std::map<std::string, Dir> m_dirs;
    Dir m_emptyDir;
    const Dir* m_open = nullptr;
    std::size_t m_next = 0;
    std::vector<DirEntry> m_batch;
    std::vector<std::string> m_opened;
};

// Helpers to write scripts briefly.
inline ScriptedReader::Entry File(std::string name, std::int64_t length, int error = 0) {
    return { std::move(name), false, length, error };
}
inline ScriptedReader::Entry Sub(std::string name) {
    return { std::move(name), true, 0, 0 };
}

} // namespace velmora

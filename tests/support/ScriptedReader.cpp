/*
 * Plays back scripted directories from a map, so that a test can bring about read errors,
 * vanishing entries and links at a chosen moment. Open resolves the path through the link table
 * and points m_open at the directory found; Read and ReadNames then both draw on ReadBatch, which
 * moves m_next on and refills m_batch. ReadNames leaves the details of files to a later
 * ReadLengths. The spans returned view m_batch, so they last only until the next read or Close.
 */
#include "tests/support/ScriptedReader.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace velmora {

// The reference stays good while more directories are added, as a std::map does not move its
// nodes. Adding a path again replaces its entries but keeps its other settings, such as openError.
ScriptedReader::Dir& ScriptedReader::AddDir(const std::string& path, std::vector<Entry> entries) {
    Dir& dir = m_dirs[path];
    dir.entries = std::move(entries);
    return dir;
}

Result<void> ScriptedReader::Open(std::string_view path, std::size_t rootLength, DirToken) {
    if (const int error = OpenScripted(path, rootLength))
        return OpenFailure(error, path);
    return {};
}

int ScriptedReader::OpenScripted(std::string_view path, std::size_t rootLength) {
    // Comes first so that an Open that fails leaves nothing open.
    Close();
    if (onOpen)
        onOpen(std::string(path));
    if (path.empty())
        return ENOENT;
    // Visits the directories above the one opened: for "/r/a/b" these are "/r" and "/r/a". It runs
    // before Resolve, which must already see the new links.
    for (std::size_t end = path.find('/', 1); end != std::string_view::npos; end = path.find('/', end + 1)) {
        auto above = m_dirs.find(std::string(path.substr(0, end)));
        if (above != m_dirs.end() && !above->second.becomesLinkTo.empty())
            SetLink(above->first, above->second.becomesLinkTo);
    }
    int error = 0;
    std::string resolved = Resolve(path, rootLength, error);
    if (error)
        return error;
    auto it = m_dirs.find(resolved);
    const Dir* dir = it == m_dirs.end() ? &m_emptyDir : &it->second;
    if (dir->openError)
        return dir->openError;
    m_open = dir;
    m_openPath = std::move(resolved);
    m_next = 0;
    // Keeps the path as the caller gave it, while m_openPath has the links followed.
    m_opened.emplace_back(path);
    return 0;
}

void ScriptedReader::SetLink(const std::string& path, std::optional<std::string> target) {
    std::lock_guard lock(m_links->mutex);
    if (target)
        m_links->targets[path] = std::move(*target);
    else
        m_links->targets.erase(path);
}

std::string ScriptedReader::Resolve(std::string_view given, std::size_t rootLength, int& error) const {
    std::string path(given);
    std::lock_guard lock(m_links->mutex);
    // Each component from the left; a link followed starts it over from its target.
    for (int followed = 0; followed < 40;) {
        bool again = false;
        for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
            const std::size_t at = std::min(end, path.size());
            auto link = m_links->targets.find(path.substr(0, at));
            if (link != m_links->targets.end()) {
                // A link may be followed up to the end of the root; one further down is refused,
                // as an open that does not follow links would do.
                if (at > rootLength) {
                    error = ELOOP;
                    return {};
                }
                std::string target = link->second;
                if (target.ends_with('/'))
                    target.pop_back();
                // Keeps the root's end in step with the rewritten path: with "/l" linked to
                // "/data", "/l/x" and length 2 become "/data/x" and 5.
                rootLength = rootLength - at + target.size();
                path = target + path.substr(at);
                again = true;
                ++followed;
                break;
            }
            if (end >= path.size())
                break;
        }
        if (!again)
            return path;
    }
    // Links that lead round in a circle end here, after 40 were followed.
    error = ELOOP;
    return {};
}

// The next entries as scripted; those that vanish are marked lengthUnread.
void ScriptedReader::ReadBatch(int& error) {
    error = 0;
    m_batch.clear();
    if (!m_open)
        return;
    while (m_batch.size() < m_batchSize && m_next < m_open->entries.size()) {
        // Entries before the failure go out first, and the error follows on a call that finds none
        // left: with batches of 4 and readErrorAfter 2, the first call gives two entries and the
        // second fails.
        if (m_open->readError && m_next >= m_open->readErrorAfter)
            break;
        const Entry& e = m_open->entries[m_next++];
        DirEntry entry {
            .name = e.name, .length = e.length, .error = e.error, .isDir = e.isDir, .lengthUnread = e.vanishes
        };
        entry.mtime = e.mtime;
        entry.mode = e.mode;
        entry.inode = e.inode;
        entry.links = e.links;
        m_batch.push_back(entry);
    }
    if (m_batch.empty() && m_open->readError && m_next >= m_open->readErrorAfter)
        error = m_open->readError;
}

Result<std::span<const DirEntry>> ScriptedReader::Read() {
    // As the disk does: a batch whose entries all vanished is not the end.
    int error = 0;
    do {
        ReadBatch(error);
        std::erase_if(m_batch, [](const DirEntry& entry) { return entry.lengthUnread; });
    } while (m_batch.empty() && !error && m_open && m_next < m_open->entries.size());
    if (error)
        return ReadFailure(error, m_openPath);
    return std::span<const DirEntry>(m_batch);
}

void ScriptedReader::Close() {
    m_open = nullptr;
    m_openPath.clear();
    m_batch.clear();
}

Result<std::span<const DirEntry>> ScriptedReader::ReadNames() {
    int error = 0;
    ReadBatch(error);
    if (error)
        return ReadFailure(error, m_openPath);
    for (DirEntry& entry : m_batch) {
        // Directories keep all that ReadBatch set, while a file loses its error, times and inode
        // along with its length.
        if (!entry.isDir)
            entry = DirEntry { .name = entry.name, .lengthUnread = true };
    }
    return std::span<const DirEntry>(m_batch);
}

void ScriptedReader::ReadLengths(std::string_view directory, std::vector<DirEntry>& entries) {
    auto dir = m_dirs.find(std::string(directory));
    // The entries go back still marked lengthUnread, which tells the caller that nothing was read.
    if (dir != m_dirs.end() && dir->second.lengthsWhereOpenOnly && m_open != &dir->second)
        return;
    std::erase_if(entries, [&](DirEntry& entry) {
        if (!entry.lengthUnread)
            return false;
        entry.lengthUnread = false;
        if (dir == m_dirs.end())
            return false;
        for (const Entry& scripted : dir->second.entries) {
            if (scripted.name == entry.name) {
                entry.length = scripted.length;
                entry.error = scripted.error;
                entry.mtime = scripted.mtime;
                entry.mode = scripted.mode;
                entry.inode = scripted.inode;
                entry.links = scripted.links;
                return scripted.vanishes;
            }
        }
        // A name the script does not have stays in the list with the values it came with, though
        // now marked as read.
        return false;
    });
}

ScannedRoot ScriptedReader::ScannedRootOf(std::string_view root) {
    const std::string path(root);
    // Asks the disk and not m_dirs; stat follows links, so the device and inode are those of the
    // target.
    struct stat st { };
    if (!path.starts_with('/') || stat(path.c_str(), &st) != 0)
        return {};
    return { path, st.st_dev, st.st_ino };
}

} // namespace velmora

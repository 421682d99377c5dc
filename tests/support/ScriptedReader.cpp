#include "tests/support/ScriptedReader.h"

#include <cerrno>

ScriptedReader::Dir& ScriptedReader::AddDir(const std::string& path, std::vector<Entry> entries) {
    Dir& dir = m_dirs[path];
    dir.entries = std::move(entries);
    return dir;
}

int ScriptedReader::Open(std::string_view path) {
    Close();
    if (onOpen)
        onOpen(std::string(path));
    auto it = m_dirs.find(std::string(path));
    const Dir* dir = it == m_dirs.end() ? &m_emptyDir : &it->second;
    if (path.empty())
        return ENOENT;
    if (dir->openError)
        return dir->openError;
    m_open = dir;
    m_next = 0;
    m_opened.emplace_back(path);
    return 0;
}

// The next entries as scripted; those that vanish are marked lengthUnread.
void ScriptedReader::ReadBatch(int& error) {
    error = 0;
    m_batch.clear();
    if (!m_open)
        return;
    while (m_batch.size() < m_batchSize && m_next < m_open->entries.size()) {
        if (m_open->readError && m_next >= m_open->readErrorAfter)
            break;
        const Entry& e = m_open->entries[m_next++];
        m_batch.push_back(DirEntry { e.name, e.isDir, e.length, e.error, e.vanishes });
    }
    if (m_batch.empty() && m_open->readError && m_next >= m_open->readErrorAfter)
        error = m_open->readError;
}

std::span<const DirEntry> ScriptedReader::Read(int& error) {
    // As the disk does: a batch whose entries all vanished is not the end.
    do {
        ReadBatch(error);
        std::erase_if(m_batch, [](const DirEntry& entry) { return entry.lengthUnread; });
    } while (m_batch.empty() && !error && m_open && m_next < m_open->entries.size());
    return m_batch;
}

void ScriptedReader::Close() {
    m_open = nullptr;
    m_batch.clear();
}

std::span<const DirEntry> ScriptedReader::ReadNames(int& error) {
    ReadBatch(error);
    for (DirEntry& entry : m_batch) {
        if (!entry.isDir)
            entry = DirEntry { entry.name, false, 0, 0, true };
    }
    return m_batch;
}

void ScriptedReader::ReadLengths(std::string_view directory, std::vector<DirEntry>& entries) {
    auto dir = m_dirs.find(std::string(directory));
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
                return scripted.vanishes;
            }
        }
        return false;
    });
}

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

std::span<const DirEntry> ScriptedReader::Read(int& error) {
    error = 0;
    m_batch.clear();
    if (!m_open)
        return {};
    while (m_batch.size() < m_batchSize && m_next < m_open->entries.size()) {
        if (m_open->readError && m_next >= m_open->readErrorAfter)
            break;
        const Entry& e = m_open->entries[m_next++];
        m_batch.push_back(DirEntry { e.name, e.isDir, e.length, e.error });
    }
    if (m_batch.empty() && m_open->readError && m_next >= m_open->readErrorAfter)
        error = m_open->readError;
    return m_batch;
}

void ScriptedReader::Close() {
    m_open = nullptr;
    m_batch.clear();
}

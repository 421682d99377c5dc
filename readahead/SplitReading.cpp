#include "readahead/SplitReading.h"

#include <algorithm>

namespace velmora {

Result<void> SplitReading::Open(std::string_view path, std::size_t rootLength) {
    Close();
    m_open = true;
    m_path.assign(path);
    return m_reader.Open(path, rootLength, kNotTold);
}

Result<std::span<const DirEntry>> SplitReading::Read() {
    for (;;) {
        while (m_parts.size() < m_partsAhead && !m_ended)
            ReadNames();
        if (m_parts.empty()) {
            if (m_error)
                return ReadFailure(m_error, m_path);
            return std::span<const DirEntry>();
        }
        m_part = std::move(m_parts.front());
        m_parts.pop_front();
        FinishPart(*m_part, m_reader, m_path);
        // Every entry of the batch may have gone meanwhile.
        if (!m_part->entries.empty())
            return std::span<const DirEntry>(m_part->entries);
    }
}

void SplitReading::Close() {
    if (!m_open)
        return;
    m_reader.Close();
    // Parts no worker has begun are read by nobody.
    for (const PartPtr& part : m_parts)
        part->state.Claim(HandOver::Taken);
    m_parts.clear();
    m_part.reset();
    m_open = false;
    m_ended = false;
    m_error = 0;
}

void SplitReading::ReadNames() {
    const Result<std::span<const DirEntry>> batch = m_reader.ReadNames();
    if (!batch || batch->empty()) {
        m_ended = true;
        m_error = batch ? 0 : batch.Error().error;
        return;
    }
    auto part = std::make_shared<Part>();
    part->Append(*batch);
    const auto unread = std::count_if(
        part->entries.begin(), part->entries.end(), [](const DirEntry& entry) { return entry.lengthUnread; });
    // Workers reach the directory only by the path the reader names for its
    // descriptor: its own path may lead elsewhere by now.
    if (static_cast<std::size_t>(unread) >= m_splitEntries)
        part->directory = m_reader.PathForLengths();
    if (part->directory.empty())
        part->state.Preset(HandOver::Taken);
    else
        m_pool.Submit(part);
    m_parts.push_back(std::move(part));
}

} // namespace velmora

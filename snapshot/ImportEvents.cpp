/*
 * Carries a JSON parse from the thread that reads it to the thread that builds from it. Recorder
 * packs each parser event into the current chunk as a kind byte, an eight-byte offset and its
 * value, and hands filled chunks to ChunkQueue, which holds the reader back when enough are
 * waiting. Emptied chunks return through Recycle and are used again. Once the builder calls Stop,
 * the recording methods return false, which ends the parse.
 */
#include "snapshot/ImportEvents.h"

#include <algorithm>

namespace velmora {

void ChunkQueue::Put(std::unique_ptr<Chunk> chunk) {
    std::unique_lock lock(m_mutex);
    // Stop ends this wait too, and the chunk is then queued past the limit, so the reader is not
    // left blocked by a builder that wants no more.
    m_room.wait(lock, [&] { return m_full.size() < kAhead || m_stopped; });
    m_full.push_back(std::move(chunk));
    m_ready.notify_one();
}

ChunkQueue::Taken ChunkQueue::Take(std::unique_ptr<Chunk>& chunk, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    if (!m_ready.wait_for(lock, wait, [&] { return !m_full.empty() || m_ended; }))
        return Taken::Waiting;
    // Chunks still queued are handed out first, so an early End loses none of them.
    if (m_full.empty())
        return Taken::Ended;
    chunk = std::move(m_full.front());
    m_full.pop_front();
    m_room.notify_one();
    return Taken::Chunk;
}

std::unique_ptr<Chunk> ChunkQueue::Spare() {
    std::lock_guard lock(m_mutex);
    if (m_spare.empty())
        return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> chunk = std::move(m_spare.back());
    m_spare.pop_back();
    chunk->size = 0;
    return chunk;
}

void ChunkQueue::Recycle(std::unique_ptr<Chunk> chunk) {
    std::lock_guard lock(m_mutex);
    m_spare.push_back(std::move(chunk));
}

void ChunkQueue::End() {
    std::lock_guard lock(m_mutex);
    m_ended = true;
    m_ready.notify_one();
}

void ChunkQueue::Stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_stop.store(true, std::memory_order_relaxed);
    m_room.notify_one();
}

Recorder::Recorder(ByteSource& source, ChunkQueue& queue)
    : m_queue(queue)
    , m_chunk(queue.Spare())
    , m_stream(source, [this](std::size_t offset) { return More(offset); }) { }

// Hands the chunk over without fetching another, so no event may be recorded after it.
void Recorder::Flush() {
    if (m_chunk->size != 0)
        m_queue.Put(std::move(m_chunk));
}

bool Recorder::More(std::size_t offset) {
    if (offset - m_handed >= kProgressBytes) {
        char* at = Room(kHead);
        const std::uint64_t where = offset;
        *at = static_cast<char>(Event::Progress);
        std::memcpy(at + 1, &where, sizeof where);
        m_queue.Put(std::move(m_chunk));
        m_chunk = m_queue.Spare();
        m_handed = offset;
    }
    return !m_queue.Stopped();
}

char* Recorder::Room(std::size_t n) {
    Chunk& chunk = *m_chunk;
    if (chunk.size + n > chunk.capacity) {
        if (chunk.size != 0) {
            m_queue.Put(std::move(m_chunk));
            m_chunk = m_queue.Spare();
            m_handed = m_stream.Tell();
        }
        // The chunk is empty here, so replacing its buffer loses nothing. A string of 300,000
        // bytes takes 300,013 with head and length, over the usual 262,144, and gets a buffer of
        // just that size.
        if (n > m_chunk->capacity) {
            m_chunk->capacity = std::max(kChunk, n);
            m_chunk->data.reset(new char[m_chunk->capacity]);
        }
    }
    char* at = m_chunk->data.get() + m_chunk->size;
    m_chunk->size += n;
    return at;
}

char* Recorder::Begin(Event kind, std::size_t value) {
    m_stream.Event();
    const std::uint64_t offset = m_stream.Tell();
    char* at = Room(kHead + value);
    *at = static_cast<char>(kind);
    std::memcpy(at + 1, &offset, sizeof offset);
    return at + kHead;
}

bool Recorder::Text(Event kind, const char* s, rapidjson::SizeType length) {
    if (length > kMaxString) {
        m_stream.RefuseString();
        return false;
    }
    const std::uint32_t n = length;
    char* at = Begin(kind, sizeof n + n);
    std::memcpy(at, &n, sizeof n);
    std::memcpy(at + sizeof n, s, n);
    return !m_queue.Stopped();
}

} // namespace velmora

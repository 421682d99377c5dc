#pragma once

#include "snapshot/ImportStream.h"

#include <rapidjson/reader.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

// The parse's events, as the reading thread records them for the building
// one: a kind, where it was read, and its value. Progress marks how far the
// reading got where events are far apart.
enum class Event : char {
    Null,
    False,
    True,
    Number,
    Negative,
    Fraction,
    String,
    Key,
    Object,
    ObjectEnd,
    Array,
    ArrayEnd,
    Progress
};

struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Chunks handed from the reading thread to the building one, a few ahead.
class ChunkQueue {
public:
    enum class Taken { Chunk, Waiting, Ended };

    void Put(std::unique_ptr<Chunk> chunk);
    // A chunk; Waiting when none came within wait; Ended once the reading
    // ended and every chunk was taken.
    Taken Take(std::unique_ptr<Chunk>& chunk, std::chrono::milliseconds wait);
    std::unique_ptr<Chunk> Spare();
    void Recycle(std::unique_ptr<Chunk> chunk);
    void End();
    // The building ended early: the reading stops at its next event or buffer.
    void Stop();
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kAhead = 8;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::unique_ptr<Chunk>> m_full;
    std::vector<std::unique_ptr<Chunk>> m_spare;
    bool m_ended = false;
    bool m_stopped = false;
    std::atomic<bool> m_stop { false };
};

// The reading thread's handler: each event into the chunk being filled, read
// from the stream it keeps. Where a megabyte passes without a chunk handed
// over (blanks, a long number), a Progress event goes along at once.
class Recorder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
public:
    Recorder(ByteSource& source, ChunkQueue& queue);

    JsonStream& Stream() { return m_stream; }

    bool Null() { return Put(Event::Null); }
    bool Bool(bool b) { return Put(b ? Event::True : Event::False); }
    bool Int(int i) { return Signed(i); }
    bool Int64(std::int64_t i) { return Signed(i); }
    bool Uint(unsigned u) { return Number(u); }
    bool Uint64(std::uint64_t u) { return Number(u); }
    bool Double(double) { return Put(Event::Fraction); }
    bool String(const char* s, rapidjson::SizeType length, bool) { return Text(Event::String, s, length); }
    bool Key(const char* s, rapidjson::SizeType length, bool) { return Text(Event::Key, s, length); }
    bool StartObject() { return Put(Event::Object); }
    bool EndObject(rapidjson::SizeType) { return Put(Event::ObjectEnd); }
    bool StartArray() { return Put(Event::Array); }
    bool EndArray(rapidjson::SizeType) { return Put(Event::ArrayEnd); }

    void Flush();

private:
    static constexpr std::size_t kChunk = std::size_t(1) << 18;
    static constexpr std::size_t kHead = 1 + sizeof(std::uint64_t);
    static constexpr std::size_t kProgressBytes = std::size_t(1) << 20;
    bool More(std::size_t offset);
    // Room for n more bytes, in a chunk of its own if need be.
    char* Room(std::size_t n);
    // An event's head and room for its value.
    char* Begin(Event kind, std::size_t value);
    bool Put(Event kind) {
        Begin(kind, 0);
        return !m_queue.Stopped();
    }
    bool Signed(std::int64_t i) {
        return Number(static_cast<std::uint64_t>(i), i >= 0 ? Event::Number : Event::Negative);
    }
    // A negative one in two's complement.
    bool Number(std::uint64_t u, Event kind = Event::Number) {
        std::memcpy(Begin(kind, sizeof u), &u, sizeof u);
        return !m_queue.Stopped();
    }
    bool Text(Event kind, const char* s, rapidjson::SizeType length);

    ChunkQueue& m_queue;
    std::unique_ptr<Chunk> m_chunk;
    std::size_t m_handed = 0; // where the last chunk was handed over
    JsonStream m_stream;
};

} // namespace velmora

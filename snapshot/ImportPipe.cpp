/*
 * Parses an export on one thread and builds from it on another. ParseInto starts a thread that
 * runs RapidJSON into a Recorder, while the calling thread takes chunks from the ChunkQueue and
 * replays them into the Builder, which is thus used on the caller's thread alone. The loop goes on
 * until the queue reports its end, even after the builder has refused, and the thread is joined
 * before the result is returned.
 */
#include "snapshot/ImportPipe.h"

#include "snapshot/ImportEvents.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace velmora {

namespace {

// The building thread's side: the events of a chunk into the builder; false
// once it wants no more.
bool Replay(const Chunk& chunk, Builder& builder) {
    const char* p = chunk.data.get();
    const char* const end = p + chunk.size;
    auto take = [&](auto& value) {
        std::memcpy(&value, p, sizeof value);
        p += sizeof value;
    };
    // Recorder reserves the full length of a record at once, so none straddles two chunks and
    // nothing has to be carried over to the next call.
    while (p < end) {
        const auto kind = static_cast<Event>(*p++);
        std::uint64_t offset;
        take(offset);
        // Set before the event goes in, so that a failure it causes is told with its own offset.
        builder.At(static_cast<std::size_t>(offset));
        bool more = true;
        switch (kind) {
        case Event::Null:
            more = builder.Null();
            break;
        case Event::False:
        case Event::True:
            more = builder.Bool(kind == Event::True);
            break;
        case Event::Number: {
            std::uint64_t u;
            take(u);
            more = builder.Uint64(u);
            break;
        }
        // A -5 was recorded as 2^64 - 5, and the cast makes it -5 again.
        case Event::Negative: {
            std::uint64_t u;
            take(u);
            more = builder.Int64(static_cast<std::int64_t>(u));
            break;
        }
        // The value was not recorded and Builder ignores it, so any number would do.
        case Event::Fraction:
            more = builder.Double(0.5);
            break;
        case Event::String:
        case Event::Key: {
            std::uint32_t length;
            take(length);
            more = kind == Event::Key ? builder.Key(p, length, false) : builder.String(p, length, false);
            p += length;
            break;
        }
        case Event::Object:
            more = builder.StartObject();
            break;
        case Event::ObjectEnd:
            more = builder.EndObject(0);
            break;
        case Event::Array:
            more = builder.StartArray();
            break;
        case Event::ArrayEnd:
            more = builder.EndArray(0);
            break;
        case Event::Progress:
            more = builder.Progress();
            break;
        }
        if (!more)
            return false;
    }
    return true;
}

// How long the building thread waits for a chunk before it lets the window
// answer: a file that gives its bytes slowly, or none for a while, keeps it
// responsive as a large one does.
constexpr std::chrono::milliseconds kWait { 10 };

} // namespace

Parsed ParseInto(ByteSource& source, Builder& builder) {
    Parsed parsed;
    ChunkQueue queue;
    std::string readFailure;
    std::thread reading([&] {
        try {
            Recorder recorder(source, queue);
            JsonStream& stream = recorder.Stream();
            rapidjson::Reader reader;
            // The iterative parser keeps its nesting off the call stack, so deeply nested input
            // does not exhaust it.
            parsed.result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, recorder);
            recorder.Flush();
            parsed.ended = stream.AtEnd();
            if (!parsed.ended && stream.Peek() == '\0')
                parsed.nulAt = stream.Tell();
            parsed.longString = stream.LongString();
            parsed.unread = stream.Unread();
        } catch (const std::bad_alloc&) {
            readFailure = "there is not enough memory to read it";
        }
        // Reached after a caught failure as well; without it the loop below would never see Ended.
        queue.End();
    });
    try {
        bool building = true;
        for (;;) {
            std::unique_ptr<Chunk> chunk;
            const ChunkQueue::Taken taken = queue.Take(chunk, kWait);
            if (taken == ChunkQueue::Taken::Ended)
                break;
            // After a refusal chunks are still taken but no longer replayed, until the reader
            // notices the stop and ends.
            if (building && !(taken == ChunkQueue::Taken::Chunk ? Replay(*chunk, builder) : builder.Pump())) {
                building = false;
                queue.Stop();
            }
            if (chunk)
                queue.Recycle(std::move(chunk));
        }
    } catch (const std::bad_alloc&) {
        parsed.failure = "there is not enough memory to read it";
        // The thread has to finish and be joined even now, as destroying a joinable std::thread
        // terminates the program. Chunks are freed rather than recycled, since Recycle may itself
        // need memory.
        queue.Stop();
        std::unique_ptr<Chunk> chunk;
        while (queue.Take(chunk, kWait) != ChunkQueue::Taken::Ended)
            chunk.reset();
    }
    reading.join();
    // The reader writes a string of its own, so the two threads do not share one. It is looked at
    // only after the join, and a failure of the building side goes first.
    if (parsed.failure.empty())
        parsed.failure = std::move(readFailure);
    return parsed;
}

} // namespace velmora

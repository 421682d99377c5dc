#include "snapshot/Import.h"

#include "snapshot/ByteSource.h"
#include "snapshot/ImportBuilder.h"
#include "snapshot/ImportEvents.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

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
    while (p < end) {
        const auto kind = static_cast<Event>(*p++);
        std::uint64_t offset;
        take(offset);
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
        case Event::Negative:
            more = builder.Int64(-1);
            break;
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

ImportResult Read(ItemStore& items, const std::string& file, const Text& parent, ScanHost* host,
    const ImportBudget& budget, Builder::Reading what) {
    ImportResult result;
    const std::size_t countBefore = items.Count();
    ByteSource source(file);
    auto failed = [&](std::string what) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::Failed;
        result.error = file + ": " + what;
        return result;
    };
    if (!source.Error().empty())
        return failed(source.Error());
    // One thread reads, decompresses and parses while this one builds the
    // items: each takes about as long as the other.
    Builder builder(items, parent, host, budget, what);
    ChunkQueue queue;
    rapidjson::ParseResult parsed;
    bool ended = false;
    bool nul = false;
    std::size_t nulAt = 0;
    std::optional<std::size_t> longString;
    std::string readFailure;
    std::thread reading([&] {
        try {
            Recorder recorder(source, queue);
            JsonStream& stream = recorder.Stream();
            rapidjson::Reader reader;
            parsed = reader.Parse<rapidjson::kParseIterativeFlag>(stream, recorder);
            recorder.Flush();
            ended = stream.AtEnd();
            nul = !ended && stream.Peek() == '\0';
            nulAt = stream.Tell();
            longString = stream.LongString();
        } catch (const std::bad_alloc&) {
            readFailure = "there is not enough memory to read it";
        }
        queue.End();
    });
    std::string buildFailure;
    try {
        bool building = true;
        for (;;) {
            std::unique_ptr<Chunk> chunk;
            const ChunkQueue::Taken taken = queue.Take(chunk, kWait);
            if (taken == ChunkQueue::Taken::Ended)
                break;
            if (building && !(taken == ChunkQueue::Taken::Chunk ? Replay(*chunk, builder) : builder.Pump())) {
                building = false;
                queue.Stop();
            }
            if (chunk)
                queue.Recycle(std::move(chunk));
        }
    } catch (const std::bad_alloc&) {
        buildFailure = "there is not enough memory to read it";
        queue.Stop();
        std::unique_ptr<Chunk> chunk;
        while (queue.Take(chunk, kWait) != ChunkQueue::Taken::Ended)
            chunk.reset();
    }
    reading.join();
    if (!buildFailure.empty() || !readFailure.empty())
        return failed(buildFailure.empty() ? readFailure : buildFailure);
    if (builder.Stopped()) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::Stopped;
        return result;
    }
    if (builder.RootRead()) {
        result.outcome = ImportOutcome::Read;
        result.info = std::move(builder.Info());
        return result;
    }
    if (builder.RootAlreadyThere()) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::RootAlreadyThere;
        result.info = std::move(builder.Info());
        return result;
    }
    const std::string where = source.Compression()[0] ? " of the decompressed data" : "";
    auto at = [&](std::size_t offset) { return " (at byte " + std::to_string(offset) + where + ")"; };
    // What the building found wrong was read before the reading stopped.
    if (!builder.Error().empty())
        return failed(builder.Error() + at(builder.ErrorOffset()));
    // A failed decompression ends the bytes: its reason comes before the parse's.
    if (!source.Error().empty())
        return failed(source.Error());
    if (longString)
        return failed("a string is longer than " + std::to_string(kMaxString) + " bytes" + at(*longString));
    if (parsed.IsError()) {
        if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty)
            return failed("the file is empty");
        return failed(std::string(ended ? "the export ends too soon: " : "this is not valid JSON: ")
            + rapidjson::GetParseError_En(parsed.Code()) + at(parsed.Offset()));
    }
    if (nul)
        return failed("a NUL byte stands where the export should end" + at(nulAt));
    if (!builder.Complete())
        return failed("the export holds no tree");
    // Only a tree read whole adds to the item it was read below.
    if (tItem* above = parent.empty() ? nullptr : items.Find(parent)) {
        above->nSize += builder.RootSize();
        above->iFiles += builder.RootFiles();
    }
    result.outcome = ImportOutcome::Read;
    result.info = std::move(builder.Info());
    return result;
}

} // namespace

ImportResult ImportSnapshot(
    ItemStore& items, const std::string& file, const Text& parent, ScanHost* host, const ImportBudget& budget) {
    return Read(items, file, parent, host, budget, Builder::Reading::Tree);
}

ImportResult ReadSnapshotRoot(const std::string& file, ScanHost* host) {
    ItemStore none;
    return Read(none, file, Text(), host, ImportBudget {}, Builder::Reading::RootOnly);
}

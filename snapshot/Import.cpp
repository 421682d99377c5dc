#include "snapshot/Import.h"

#include "snapshot/ByteSource.h"
#include "snapshot/ImportBuilder.h"
#include "snapshot/ImportPipe.h"
#include "snapshot/ImportSplit.h"
#include "snapshot/ImportStream.h"

#include <rapidjson/error/en.h>

#include <sys/stat.h>

namespace velmora {

namespace {

// What is wrong with an export read to its end, or nothing: what the building
// found wrong was read before the reading stopped, and a failed read or
// decompression ends the bytes, so its reason comes before the parse's.
std::optional<Failure> WhatIsWrong(
    const Parsed& parsed, const Builder& builder, const ByteSource& source, const std::string& file) {
    const std::string where = source.Compression()[0] ? " of the decompressed data" : "";
    auto at = [&](std::size_t offset) { return " (at byte " + std::to_string(offset) + where + ")"; };
    auto said = [&](std::string reason) { return Failure::Said(std::move(reason), file); };
    if (!builder.Error().empty())
        return said(builder.Error() + at(builder.ErrorOffset()));
    if (parsed.unread)
        return parsed.unread;
    if (parsed.longString)
        return said("a string is longer than " + std::to_string(kMaxString) + " bytes" + at(*parsed.longString));
    if (parsed.result.IsError()) {
        if (parsed.result.Code() == rapidjson::kParseErrorDocumentEmpty)
            return said("the file is empty");
        return said(std::string(parsed.ended ? "the export ends too soon: " : "this is not valid JSON: ")
            + rapidjson::GetParseError_En(parsed.result.Code()) + at(parsed.result.Offset()));
    }
    if (parsed.nulAt)
        return said("a NUL byte stands where the export should end" + at(*parsed.nulAt));
    if (!builder.Complete())
        return said("the export holds no tree");
    return std::nullopt;
}

Result<ImportRead> Read(ItemStore& items, const std::string& file, const Text& parent, ScanHost* host,
    const ImportBudget& budget, Builder::Reading what, FindCollector* find = nullptr) {
    const std::size_t countBefore = items.Count();
    auto ended = [&](ImportOutcome outcome, SnapshotInfo info = {}) {
        if (outcome != ImportOutcome::Read)
            items.Truncate(countBefore);
        return ImportRead { outcome, std::move(info) };
    };
    auto failed = [&](Failure failure) {
        items.Truncate(countBefore);
        return failure;
    };
    auto addRoot = [&](const Builder& builder) {
        // Only a tree read whole adds to the item it was read below.
        if (tItem* above = parent.empty() ? nullptr : items.Find(parent)) {
            above->nSize += builder.RootSize();
            above->iFiles += builder.RootFiles();
        }
    };
    // A tree read whole on several threads; what else ends it is told by
    // reading it again on one, which a search always does, as does a file
    // that cannot be read twice (a pipe).
    struct stat st;
    const bool again = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (what == Builder::Reading::Tree && !find && again) {
        VELMORA_TRY(const std::unique_ptr<ByteSource> source, ByteSource::Open(file));
        Builder builder(items, parent, host, budget, what);
        switch (ParseSplit(*source, builder)) {
        case SplitOutcome::Read:
            addRoot(builder);
            return ended(ImportOutcome::Read, std::move(builder.Info()));
        case SplitOutcome::Stopped:
            return ended(ImportOutcome::Stopped);
        case SplitOutcome::Unsure:
            items.Truncate(countBefore);
            break;
        }
    }
    VELMORA_TRY(const std::unique_ptr<ByteSource> source, ByteSource::Open(file));
    Builder builder(items, parent, host, budget, what, find);
    Parsed parsed = ParseInto(*source, builder);
    if (!parsed.failure.empty())
        return failed(Failure::Said(std::move(parsed.failure), file));
    if (builder.Stopped())
        return ended(ImportOutcome::Stopped);
    if (builder.RootRead())
        return ended(ImportOutcome::Read, std::move(builder.Info()));
    if (builder.RootAlreadyThere())
        return ended(ImportOutcome::RootAlreadyThere, std::move(builder.Info()));
    if (std::optional<Failure> wrong = WhatIsWrong(parsed, builder, *source, file))
        return failed(std::move(*wrong));
    addRoot(builder);
    return ended(ImportOutcome::Read, std::move(builder.Info()));
}

} // namespace

Result<ImportRead> ImportSnapshot(ItemStore& items, const std::string& file, const Text& parent, ScanHost* host,
    const ImportBudget& budget, FindCollector* find) {
    return Read(items, file, parent, host, budget, Builder::Reading::Tree, find);
}

Result<ImportRead> ReadSnapshotRoot(const std::string& file, ScanHost* host) {
    ItemStore none;
    return Read(none, file, Text(), host, ImportBudget {}, Builder::Reading::RootOnly);
}

} // namespace velmora

/*
 * Gives bench commands one way to fill a store: TakeSourceOption collects the choices while a
 * command reads its arguments, and FillStore then acts on them.
 */
#include "bench/StoreSource.h"

#include "bench/HeadlessHost.h"
#include "model/Global.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "snapshot/OpenSnapshots.h"

#include <cstdio>

namespace velmora {

// The cluster size and threshold go straight into Global rather than into source, so they hold for
// the whole process and not just for this store.
Result<bool> TakeSourceOption(StoreSource& source, Args args, std::size_t& at) {
    const std::string_view arg = args[at];
    if (arg == "--cluster")
        VELMORA_CHECK(TakeNumber<std::int32_t>(Global::ClusterSize, args, at));
    else if (arg == "--threshold")
        VELMORA_CHECK(TakeNumber<std::int32_t>(Global::FileThreshold, args, at));
    else if (arg == "--threads")
        VELMORA_CHECK(TakeNumber<unsigned>(source.threads, args, at, 1, kMostThreads));
    else if (arg == "--import")
        VELMORA_CHECK(TakeValue(source.imports.emplace_back(), args, at));
    else
        return false;
    return true;
}

// Exports win over source.start, which is not looked at when there are any.
bool FillStore(ItemStore& items, const StoreSource& source) {
    HeadlessHost host;
    if (!source.imports.empty()) {
        const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, source.imports);
        if (!opened) {
            std::fprintf(stderr, "velmora-bench: %s\n", opened.Error().Message().c_str());
            return false;
        }
    } else {
        std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, source.threads);
        ScanStartText(items, host, *reader, source.start);
    }
    // True promises the caller that items.Item(1) exists.
    return items.Count() != 0;
}

} // namespace velmora

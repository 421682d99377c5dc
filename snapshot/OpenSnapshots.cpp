/*
 * Reads one or more exports into a single store. With several files, a first pass gets their roots
 * through ReadSnapshotRoot and marks nested or repeated ones in skip; ImportSnapshot then reads
 * the rest in the order given. A stop or failure in either pass goes through failed, which empties
 * the store so that no partly read tree is left.
 */
#include "snapshot/OpenSnapshots.h"

#include "platform/DirReader.h"

namespace velmora {

Result<OpenedSnapshots> ReadSnapshots(
    ItemStore& items, ScanHost& host, const std::vector<std::string>& files, FindCollector* find) {
    OpenedSnapshots opened;
    host.ClearStop();
    // Stopped, or the failure of one file.
    auto failed = [&](Result<ImportRead>&& result) -> Result<OpenedSnapshots> {
        items.Clear();
        if (!result)
            return std::move(result).Error();
        return OpenedSnapshots { .stopped = true, .read = {} };
    };
    // A root inside another's tree, or one given before, is skipped whatever
    // the order: the roots are known before any tree is read.
    std::vector<bool> skip(files.size(), false);
    if (files.size() > 1) {
        std::vector<std::string> roots;
        for (const std::string& file : files) {
            Result<ImportRead> result = ReadSnapshotRoot(file, &host);
            if (!result || result->outcome != ImportOutcome::Read)
                return failed(std::move(result));
            roots.push_back(std::move(result->info.root));
        }
        for (std::size_t i = 0; i < roots.size(); ++i) {
            // Of equal roots the first stays: with /a, /a/b, /a the second lies below the first
            // and the third repeats it, so index 0 alone is read.
            for (std::size_t j = 0; j < roots.size() && !skip[i]; ++j)
                skip[i] = j != i && (IsBelow(roots[i], roots[j]) || (j < i && roots[i] == roots[j]));
            if (skip[i])
                host.Ask(RootAlreadyScanned { roots[i] });
        }
        auto system = MakeItem();
        system->sPath = Text(kEntireSystem);
        system->bDone = kTrue;
        items.Add(system);
    }
    // Decided by the files given, not by those kept: if skipping leaves one tree, it still hangs
    // under the item added above.
    const Text parent = files.size() > 1 ? Text(kEntireSystem) : Text();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (skip[i])
            continue;
        host.SetStatusText("Reading snapshot " + files[i]);
        Result<ImportRead> result = ImportSnapshot(items, files[i], parent, &host, ImportBudget {}, find);
        if (!result || result->outcome == ImportOutcome::Stopped)
            return failed(std::move(result));
        if (result->outcome == ImportOutcome::RootAlreadyThere) {
            host.Ask(RootAlreadyScanned { result->info.root });
            continue;
        }
        result->info.file = files[i];
        opened.read.push_back(std::move(result->info));
    }
    return opened;
}

} // namespace velmora

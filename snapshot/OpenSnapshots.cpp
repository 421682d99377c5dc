#include "snapshot/OpenSnapshots.h"

OpenedSnapshots OpenSnapshots(ItemStore& items, ScanHost& host, const std::vector<std::string>& files) {
    OpenedSnapshots opened;
    host.ClearStop();
    Text parent;
    if (files.size() > 1) {
        auto system = MakeItem();
        system->sPath = Text(kEntireSystem);
        system->bDone = kTrue;
        items.Add(system);
        parent = system->sPath;
    }
    for (const std::string& file : files) {
        host.SetStatusText("Reading snapshot " + file);
        ImportResult result = ImportSnapshot(items, file, parent, &host);
        if (result.outcome == ImportOutcome::Stopped) {
            items.Clear();
            opened.read.clear();
            opened.stopped = true;
            return opened;
        }
        if (result.outcome == ImportOutcome::Failed) {
            items.Clear();
            opened.read.clear();
            opened.error = std::move(result.error);
            return opened;
        }
        if (result.outcome == ImportOutcome::RootAlreadyThere) {
            MessageBoxRequest request;
            request.text = "Skipped " + result.info.root + ": it is already part of this scan.";
            request.buttons = Buttons::OK;
            request.icon = Icon::Warning;
            host.MessageBox(request);
            continue;
        }
        result.info.file = file;
        opened.read.push_back(std::move(result.info));
    }
    return opened;
}

#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "scan/ScanHost.h"

#include <optional>
#include <string_view>

namespace velmora {

// What a recalculation does with the list once done: shows the directory's
// view, as the command does, or leaves the view as it is, for a live update.
enum class AfterRecalculate { ShowView, LeaveView };

// Rescans the directory under key after changes on disk: removes everything
// below it, takes what it had added out of its ancestors, resets it and scans
// it again, then shows its view. A directory that was never scanned to its
// end added nothing to its ancestors (its size then is the cluster size given
// when it was found), so nothing is taken out for it.
void Recalculate(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view key,
    AfterRecalculate after = AfterRecalculate::ShowView);

// Takes the item under key and everything below it out of the store, and
// what it had added out of every ancestor, as Recalculate does before it
// scans again; a listed file also leaves its directory's own figures.
void TakeOut(ItemStore& items, std::string_view key);

// The Recalculate command on the list's selected row (its path and Type):
// a listed file asks whether to recalculate its directory instead, "Entire
// System" only says it can't be recalculated; no selected row does nothing.
void RecalculateCommand(
    ItemStore& items, ScanHost& host, DirReader& reader, std::optional<std::string_view> path, std::string_view type);

} // namespace velmora

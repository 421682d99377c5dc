#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "scan/ScanHost.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Turns the start text into roots and scans them: one path gives one root;
// paths separated by ";" give the synthetic root "Entire System" with a root
// below it for each path, each scanned in its own run. Ends with the view of
// the store's first item, whether or not a run was stopped.
//
// Paths that lie inside others given too are named in one warning before
// any is scanned and left out, as the outer one counts them; a path already
// in the store is skipped with a warning and empty parts are skipped; a text with no path at all shows a message and
// leaves the store and the list as they were.
void ScanStartText(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view startText);
// The paths of a start text, empty parts left out: none, and Go refuses it.
std::vector<std::string_view> StartPaths(std::string_view startText);
// The roots a Go of the start text scans, each once: those inside another
// and repeated ones left out.
std::vector<std::string> ScannedRoots(std::string_view startText);

} // namespace velmora

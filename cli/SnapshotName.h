#pragma once

#include "base/Result.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The exports velmora-scan writes into a folder of snapshots are named
// HOST-ROOT-YYYYMMDD-HHMMSS.json.zst: the root's every "/" as "_", the time
// the scan began in UTC, so that names sort in time order across daylight
// saving and a machine's snapshots of one root are told by their prefix.

// "HOST-ROOT-"; a "/" in the host name is a "_" too.
std::string SnapshotPrefix(std::string_view host, std::string_view root);
std::string SnapshotName(std::string_view prefix, std::time_t began);
// Whether name is exactly prefix, fifteen digits and a dash as the time has
// them, and ".json.zst".
bool IsSnapshotOf(std::string_view name, std::string_view prefix);

// Of names, those of prefix beyond the newest keep, oldest first, counting
// written (just made) as one of the kept whatever its time says: a clock set
// back does not prune the snapshot just taken.
std::vector<std::string> SnapshotsBeyond(
    std::vector<std::string> names, std::string_view prefix, std::size_t keep, std::string_view written);

// Removes from the open directory (named directory in messages) the regular
// files SnapshotsBeyond names; a link or anything else of such a name is
// neither followed nor removed. Only files ofRoot says are exports of the
// root count: two roots can have one name ("/a/b_c" and "/a/b/c"). Every
// name that could not be removed, or the directory that could not be read,
// comes back; the rest are removed anyway.
std::vector<Failure> PruneSnapshots(int directoryFd, const std::string& directory, std::string_view prefix,
    std::size_t keep, std::string_view written, const std::function<bool(const std::string& path)>& ofRoot);

// This machine's name, as gethostname gives it.
std::string HostName();

} // namespace velmora

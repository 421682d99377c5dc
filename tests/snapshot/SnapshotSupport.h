#pragma once

#include "base/Result.h"
#include "model/Global.h"
#include "model/ItemStore.h"
#include "snapshot/Export.h"
#include "tests/support/RunProgram.h"
#include "tests/support/SettingsKept.h"
#include "tests/support/TempDir.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace velmora {

// A failure's message, or "" for a value.
template <typename T> std::string ErrorOf(const Result<T>& result) {
    return result ? std::string() : result.Error().Message();
}

// Every item as a line, sorted: other programs write a directory's entries
// in an order of their own.
std::string SortedDump(const ItemStore& items);

// Every item's own files by type and by month, a line each, sorted; records
// left empty (a listed file moved out of them) are left out.
std::string StatsDump(const ItemStore& items);

// A file of the length given, its first `written` bytes written, the rest sparse.
void MakeFile(const std::string& path, off_t length, std::size_t written = 0);

// The odd shapes the scan is tested on: names that are not UTF-8 (unless
// utf8Only: gdu writes those as replacement characters), one of every byte a
// name may hold, control bytes, DEL, a backslash and quotes in names, hard and
// symbolic links, a sparse file over 4 GiB, empty directories and a deep chain.
void MakeOddTree(const std::string& root, bool utf8Only = false);

// A scan of root by the real reader into items, which must be empty.
void ScanInto(ItemStore& items, const std::string& root);
// The sorted dump of a scan of root by the real reader.
std::string ScanDump(const std::string& root);
// The statistics' dump of such a scan.
std::string ScanStatsDump(const std::string& root);

// A scan of root into items that writes its export to file; what failed.
std::string ScanAndExport(DirReader& reader, const std::string& root, const ExportOptions& options,
    const std::string& file, ItemStore& items);

// The sorted dump of an export opened, which must open.
std::string Imported(const std::string& file);

// Settings of a known value, put back after, and a directory of one's own.
class SnapshotTest : public SettingsKept {
protected:
    SnapshotTest() {
        Global::ClusterSize = 4096;
        Global::FileThreshold = 1000000;
    }
    TempDir tmp;
};

} // namespace velmora

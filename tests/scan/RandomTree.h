#pragma once

#include "model/FileStatsQuery.h"
#include "model/ItemStore.h"
#include "tests/support/ScriptedReader.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <sstream>

namespace velmora {

namespace {

// A random tree with files of all sizes, some failing entries, some removed
// while the scan runs, and some directories that cannot be opened, fail part
// way or are out of reach of readers that do not have them open.
void MakeRandomTree(ScriptedReader& reader, std::mt19937& rng, const std::string& root) {
    std::vector<std::pair<std::string, int>> todo { { root, 0 } };
    int made = 0;
    while (!todo.empty()) {
        auto [path, depth] = todo.back();
        todo.pop_back();
        std::vector<ScriptedReader::Entry> entries;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i) {
            std::string name = std::string("e").append(std::to_string(i));
            if (depth < 5 && made < 400 && rng() % 3 == 0) {
                entries.push_back(Sub(name));
                todo.emplace_back(path + "/" + name, depth + 1);
                ++made;
            } else {
                std::int64_t length = rng() % 4 == 0 ? 0 : static_cast<std::int64_t>(rng() % 3000000);
                // Picked without the generator, so the trees stay as they were.
                static const char* const suffixes[] = { "", ".txt", ".TXT", ".tar.gz", ".c", ".Tar.Gz" };
                name += suffixes[length % 6];
                entries.push_back(File(name, length, rng() % 40 == 0 ? EIO : 0));
                entries.back().vanishes = length % 16 == 5;
                static const std::uint32_t modes[] = { 0100644, 0100755, 0120777, 0010644, 0 };
                entries.back().mode = modes[length % 5];
                // Months before 1970 and far ahead too; some unknown.
                entries.back().mtime = length % 7 == 3 ? kNoTime : (length % 1000 - 300) * 2629800;
            }
            if (rng() % 30 == 0)
                entries.push_back(Sub(rng() % 2 ? "." : ".."));
        }
        ScriptedReader::Dir& dir = reader.AddDir(path, std::move(entries));
        dir.lengthsWhereOpenOnly = path.size() % 3 == 0;
        if (depth > 0 && rng() % 25 == 0)
            dir.openError = EACCES;
        else if (rng() % 30 == 0) {
            dir.readError = EIO;
            dir.readErrorAfter = rng() % (dir.entries.size() + 1);
        }
    }
}

// An item's own records by type and by month, in the order of their texts:
// readers may meet the files in another order.
std::string DumpStats(const ItemStore& items, const tItem& item) {
    std::vector<std::string> lines;
    for (const TypeRecord& type : items.Stats.Types(item.iStats))
        lines.push_back(std::string(" t:").append(items.Stats.Extension(type.Extension())) + "/"
            + std::to_string(static_cast<int>(type.Kind())) + "=" + std::to_string(type.files) + ","
            + std::to_string(type.bytes));
    for (const AgeRecord& age : items.Stats.Ages(item.iStats))
        lines.push_back(
            " m:" + std::to_string(age.month) + "=" + std::to_string(age.files) + "," + std::to_string(age.bytes));
    std::sort(lines.begin(), lines.end());
    std::string dump;
    for (const std::string& line : lines)
        dump += line;
    return dump;
}

// The items and their figures, and each one's own files by type and month.
[[maybe_unused]] std::string Dump(const ItemStore& items) {
    std::ostringstream out;
    for (const ItemPtr& item : items) {
        out << item->sPath.view() << '\t' << item->sType.view() << '\t' << item->nSize << '\t' << item->iFiles << '\t'
            << item->nLocalSize << '\t' << item->iLocalFiles << '\t' << item->sParent.view() << '\t' << item->bDone
            << DumpStats(items, *item) << '\n';
    }
    return out.str();
}

// The directories whose statistics do not add up to their figures: their
// own records to their own files, those below them to all their files.
[[maybe_unused]] std::string StatsDisagreements(const ItemStore& items) {
    std::ostringstream out;
    for (const ItemPtr& item : items) {
        if (item->sType != TypeDir())
            continue;
        std::int64_t typeBytes = 0, ageBytes = 0;
        std::uint64_t typeFiles = 0, ageFiles = 0;
        for (const TypeRecord& type : items.Stats.Types(item->iStats)) {
            typeBytes += type.bytes;
            typeFiles += type.files;
        }
        for (const AgeRecord& age : items.Stats.Ages(item->iStats)) {
            ageBytes += age.bytes;
            ageFiles += age.files;
        }
        const StatsFigures below = StatsBelow(items, *item);
        const auto local = static_cast<std::int64_t>(item->nLocalSize);
        const auto localFiles = static_cast<std::uint64_t>(item->iLocalFiles);
        if (typeBytes != local || ageBytes != local || typeFiles != localFiles || ageFiles != localFiles
            || below.bytes != static_cast<std::int64_t>(item->nSize)
            || below.files != static_cast<std::uint64_t>(item->iFiles))
            out << item->sPath.view() << ": own " << typeBytes << "/" << ageBytes << " of " << local << ", "
                << typeFiles << "/" << ageFiles << " of " << localFiles << "; below " << below.bytes << " of "
                << item->nSize << ", " << below.files << " of " << item->iFiles << "\n";
    }
    return out.str();
}

} // namespace

} // namespace velmora

#pragma once

#include "model/ItemStore.h"
#include "tests/support/ScriptedReader.h"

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
                entries.push_back(File(name, length, rng() % 40 == 0 ? EIO : 0));
                // Picked without the generator, so the trees stay as they were.
                entries.back().vanishes = length % 16 == 5;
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

std::string Dump(const ItemStore& items) {
    std::ostringstream out;
    for (const ItemPtr& item : items) {
        out << item->sPath.view() << '\t' << item->sType.view() << '\t' << item->nSize << '\t' << item->iFiles << '\t'
            << item->nLocalSize << '\t' << item->iLocalFiles << '\t' << item->sParent.view() << '\t' << item->bDone
            << '\n';
    }
    return out.str();
}

} // namespace

} // namespace velmora

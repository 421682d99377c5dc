#pragma once

#include "cli/Args.h"
#include "platform/Cpu.h"

#include <string>
#include <vector>

namespace velmora {

class ItemStore;

// Where a bench command's store comes from: START scanned with threads
// reading ahead, or the exports read in (--import, given again for more).
struct StoreSource {
    std::string start;
    std::vector<std::string> imports;
    unsigned threads = AvailableCores();
};

// Takes the option at args[at] if it says where the store comes from or how
// it counts (--cluster N, --threshold N, --threads N, --import FILE), moving
// at onto its value; false where it is none of them.
Result<bool> TakeSourceOption(StoreSource& source, Args args, std::size_t& at);

// Scans source's start, or reads its exports, into items; what cannot be
// read is told on standard error. False (exit status 1) where an export
// cannot be read or the store is left empty.
bool FillStore(ItemStore& items, const StoreSource& source);

} // namespace velmora

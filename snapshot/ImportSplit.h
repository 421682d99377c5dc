#pragma once

#include "snapshot/ByteSource.h"
#include "snapshot/ImportBuilder.h"

#include <cstddef>

namespace velmora {

// How a reading split across threads ended.
enum class SplitOutcome {
    Read, // the export read whole into the builder, nothing wrong with it
    Stopped, // the builder's host asked to stop
    Unsure // anything else: only ParseInto tells what, from the start again
};

// The decompressed bytes cut at newlines, which stand outside any string, into
// blocks that several threads read at once into events, handed to the builder
// in order on this thread. An info object of scalars on one line goes to the
// builder whole, its name already checked. Any error, and any block of
// blockSize bytes without a newline, ends it Unsure.
SplitOutcome ParseSplit(ByteSource& source, Builder& builder, std::size_t blockSize = std::size_t(1) << 18);

} // namespace velmora

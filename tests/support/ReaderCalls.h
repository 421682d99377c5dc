#pragma once

#include "platform/DirReader.h"

namespace velmora {

// A reader's calls by the errno they fail with (0: none), as the tests
// assert on them.
inline int ErrorOf(const Result<void>& done) {
    return done ? 0 : done.Error().error;
}
inline std::span<const DirEntry> Batch(Result<std::span<const DirEntry>> read, int& error) {
    error = read ? 0 : read.Error().error;
    return read ? *read : std::span<const DirEntry>();
}
inline std::span<const DirEntry> ReadOf(DirReader& reader, int& error) {
    return Batch(reader.Read(), error);
}
inline std::span<const DirEntry> NamesOf(SharedDirReader& reader, int& error) {
    return Batch(reader.ReadNames(), error);
}

} // namespace velmora

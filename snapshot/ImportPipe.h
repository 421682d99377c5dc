#pragma once

#include "snapshot/ByteSource.h"
#include "snapshot/ImportBuilder.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <optional>
#include <string>

namespace velmora {

// How the parse of an export ended.
struct Parsed {
    rapidjson::ParseResult result;
    bool ended = false; // the bytes ran out
    std::optional<std::size_t> nulAt; // a NUL byte where the export should end
    std::optional<std::size_t> longString; // where a string too long began
    std::optional<Failure> unread; // what ended the bytes before their end
    std::string failure; // what ended both threads, such as no memory
};

// One thread reads, decompresses and parses the source while this one hands
// the events to the builder, in chunks: each takes about as long as the
// other. The builder's false ends the reading early.
Parsed ParseInto(ByteSource& source, Builder& builder);

} // namespace velmora

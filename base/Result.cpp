#include "base/Result.h"

#include <cstring>

namespace velmora {

std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

std::string Failure::Reason() const {
    if (error == 0)
        return what;
    // The GNU strerror_r gives its words back, in a buffer or its own.
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

std::string Failure::Message() const {
    return path.empty() ? Reason() : path + ": " + Reason();
}

} // namespace velmora

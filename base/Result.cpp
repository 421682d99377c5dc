#include "base/Result.h"

#include <cstring>

namespace velmora {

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

/*
 * Reads option values for a command line and throws UsageError when one is missing or is not
 * wholly a number within its type's range.
 */
#include "bench/Args.h"

#include <charconv>
#include <string>

std::string_view OptionValue(Args args, std::size_t& at) {
    if (at + 1 >= args.size())
        throw UsageError("missing value for " + std::string(args[at]));
    return args[++at];
}

namespace {

template <typename T> T ParseNumber(std::string_view option, std::string_view text) {
    T value {};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first byte it cannot use: "12x" gives 12 without an error, and only
    // ptr != end catches it.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError("bad number for " + std::string(option) + ": '" + std::string(text) + "'");
    return value;
}

} // namespace

std::uint64_t ParseUnsigned(std::string_view option, std::string_view text) {
    return ParseNumber<std::uint64_t>(option, text);
}

std::int32_t ParseInt32(std::string_view option, std::string_view text) {
    return ParseNumber<std::int32_t>(option, text);
}

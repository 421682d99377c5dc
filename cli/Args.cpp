/*
 * Reads option values and whole numbers from a command line held as string views, and words the
 * usage errors for those that do not fit. The typed helpers in the header narrow the 64-bit
 * results made here.
 */
#include "cli/Args.h"

#include <charconv>
#include <string>

namespace velmora {

Result<std::string_view> OptionValue(Args args, std::size_t& at) {
    if (at + 1 >= args.size())
        return UsageError("missing value for " + std::string(args[at]));
    // Steps onto the value, so the caller's loop goes on after it. A value may itself begin with
    // "-", as in "--cluster -1".
    return args[++at];
}

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

namespace {

template <typename T> Result<T> Parse(std::string_view option, std::string_view text, T low, T high) {
    T value {};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12k" is caught by ptr != end; a
    // number too large for T sets ec.
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return UsageError(std::string(option) + " takes a whole number from " + std::to_string(low) + " to "
            + std::to_string(high) + ", not '" + std::string(text) + "'");
    return value;
}

} // namespace

Result<std::int64_t> ParseSigned(std::string_view option, std::string_view text, std::int64_t low, std::int64_t high) {
    return Parse(option, text, low, high);
}

Result<std::uint64_t> ParseUnsigned(
    std::string_view option, std::string_view text, std::uint64_t low, std::uint64_t high) {
    return Parse(option, text, low, high);
}

} // namespace velmora

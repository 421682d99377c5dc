#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>

namespace velmora {

// A bad command line: the program prints the message and its usage, and
// exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --help or -h where an option may stand: the program prints its usage to
// standard output and exits with 0.
struct HelpWanted { };

using Args = std::span<const std::string_view>;

// The value after the option at args[at]; moves at onto it.
std::string_view OptionValue(Args args, std::size_t& at);

bool IsHelp(std::string_view arg);

// A whole decimal number from low to high: no sign on an unsigned option, no
// spaces, nothing after the digits. Anything else is a UsageError naming the
// option, the text and the range.
std::int64_t ParseSigned(std::string_view option, std::string_view text, std::int64_t low, std::int64_t high);
std::uint64_t ParseUnsigned(std::string_view option, std::string_view text, std::uint64_t low, std::uint64_t high);

template <std::integral T>
T ParseNumber(std::string_view option, std::string_view text, T low = std::numeric_limits<T>::min(),
    T high = std::numeric_limits<T>::max()) {
    if constexpr (std::is_signed_v<T>)
        return static_cast<T>(ParseSigned(option, text, low, high));
    else
        return static_cast<T>(ParseUnsigned(option, text, low, high));
}

// The most read-ahead threads a command line may ask for; each may start
// three more while the disk is waited for.
inline constexpr unsigned kMostThreads = 1024;

} // namespace velmora

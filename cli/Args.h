#pragma once

#include "base/Result.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// A command line the program will not run. A usage error says why: the
// program prints the message and its usage, and exits with 2. --help or -h
// where an option may stand says nothing: the program prints its usage to
// standard output and exits with 0.
inline Failure UsageError(std::string message) {
    return Failure::Said(std::move(message));
}
inline Failure HelpWanted() {
    return Failure {};
}
inline bool WantsHelp(const Failure& failure) {
    return failure.error == 0 && failure.what.empty();
}

using Args = std::span<const std::string_view>;

// The value after the option at args[at]; moves at onto it.
Result<std::string_view> OptionValue(Args args, std::size_t& at);

bool IsHelp(std::string_view arg);

// A whole decimal number from low to high: no sign on an unsigned option, no
// spaces, nothing after the digits. Anything else is a usage error naming the
// option, the text and the range.
Result<std::int64_t> ParseSigned(std::string_view option, std::string_view text, std::int64_t low, std::int64_t high);
Result<std::uint64_t> ParseUnsigned(
    std::string_view option, std::string_view text, std::uint64_t low, std::uint64_t high);

template <std::integral T>
Result<T> ParseNumber(std::string_view option, std::string_view text, T low = std::numeric_limits<T>::min(),
    T high = std::numeric_limits<T>::max()) {
    if constexpr (std::is_signed_v<T>) {
        VELMORA_TRY(const std::int64_t value, ParseSigned(option, text, low, high));
        return static_cast<T>(value);
    } else {
        VELMORA_TRY(const std::uint64_t value, ParseUnsigned(option, text, low, high));
        return static_cast<T>(value);
    }
}

// The number after the option at args[at], from low to high, into into;
// moves at onto it.
template <std::integral T>
Result<void> TakeNumber(T& into, Args args, std::size_t& at, T low = std::numeric_limits<T>::min(),
    T high = std::numeric_limits<T>::max()) {
    const std::string_view option = args[at];
    VELMORA_TRY(const std::string_view text, OptionValue(args, at));
    VELMORA_TRY(into, ParseNumber<T>(option, text, low, high));
    return {};
}

// The text after the option at args[at], into into; moves at onto it.
template <typename Into> Result<void> TakeValue(Into& into, Args args, std::size_t& at) {
    VELMORA_TRY(const std::string_view text, OptionValue(args, at));
    into = std::string(text);
    return {};
}

// The most read-ahead threads a command line may ask for; each may start
// three more while the disk is waited for.
inline constexpr unsigned kMostThreads = 1024;

} // namespace velmora

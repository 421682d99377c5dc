#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

// A bad command line: main prints the message and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Args = std::span<const std::string_view>;

// The value after the option at args[at]; moves at onto it.
std::string_view OptionValue(Args args, std::size_t& at);

// Whole decimal texts only: no sign for unsigned, no spaces, no trailing bytes.
std::uint64_t ParseUnsigned(std::string_view option, std::string_view text);
std::int32_t ParseInt32(std::string_view option, std::string_view text);

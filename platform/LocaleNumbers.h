#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Number conversions in the program's locale (the default locale, which tests
// may set).

// Text to number as the locale writes numbers, group separators allowed;
// nullopt when the text is not a number.
std::optional<double> LocaleTextToDouble(std::string_view text);
// Float to text: shortest form with at most seven significant digits, the
// locale's decimal separator, no grouping.
std::string LocaleFloatToText(float value);

} // namespace velmora

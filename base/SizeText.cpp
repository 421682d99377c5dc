#include "base/SizeText.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace velmora {

std::string ReadableSize(double bytes, char decimalMark) {
    // No count of bytes is either; neither is worth a crash.
    if (!std::isfinite(bytes))
        return "?";
    // Appended, not joined with +: g++ 12 at -O3 warns of a false overlap.
    if (bytes < 0)
        return std::string(1, '-').append(ReadableSize(-bytes, decimalMark));
    static const char* const units[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
    constexpr int kLastUnit = static_cast<int>(std::size(units)) - 1;
    if (std::nearbyint(bytes) < 1024)
        return std::to_string(static_cast<std::int64_t>(std::nearbyint(bytes))).append(" B");
    int unit = 1;
    double value = bytes / 1024;
    while (value >= 1024 && unit < kLastUnit) {
        value /= 1024;
        ++unit;
    }
    // The digits are put together here, not by printf, so that no locale
    // set in the process changes the mark.
    int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    double scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    double scaled = std::nearbyint(value * scale);
    // 9.996 is "10.0", not "10.00": still three digits.
    while (decimals > 0 && scaled >= 1000) {
        --decimals;
        scale /= 10;
        scaled = std::nearbyint(value * scale);
    }
    if (decimals == 0 && scaled >= 1024 && unit < kLastUnit) {
        ++unit;
        decimals = 2;
        scale = 100;
        scaled = 100;
    }
    if (scaled > 9e18)
        return "?";
    const auto whole = static_cast<std::int64_t>(scaled);
    const auto divisor = static_cast<std::int64_t>(scale);
    std::string text = std::to_string(whole / divisor);
    if (decimals > 0) {
        std::string fraction = std::to_string(whole % divisor);
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += decimalMark;
        text += fraction;
    }
    return text.append(" ").append(units[unit]);
}

} // namespace velmora

/*
 * Moves the program's settings between the Global fields and the text values of the settings
 * store, under one application and section name. Loading reads each key as text, converts numbers
 * by the locale and falls back to a default where a key is absent or a number's text does not
 * convert, so it reports no failure. Saving turns the fields back into text and hands them over in
 * one write, whose result goes to the caller.
 */
#include "model/Global.h"

#include "platform/LocaleNumbers.h"
#include "platform/SettingsStore.h"

#include <cmath>
#include <limits>
#include <optional>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "Settings";

std::optional<std::string> Read(const char* key) {
    return ReadSetting(kApplication, kSection, key);
}

} // namespace

std::optional<std::int32_t> TextToInt32(std::string_view text) {
    const std::optional<double> value = LocaleTextToDouble(text);
    if (!value)
        return std::nullopt;
    // A fractional text rounds to the nearest integer, ties to the even one.
    const double rounded = std::nearbyint(*value);
    // Compared after rounding: 2147483647.4 passes as 2147483647, while 2147483647.5 rounds to
    // 2147483648 and is refused. The negated form also refuses NaN, for which both comparisons are
    // false.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::optional<float> TextToSingle(std::string_view text) {
    const std::optional<double> value = LocaleTextToDouble(text);
    // Checked before the cast, since converting a double beyond float's range is undefined.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

void LoadSettings() {
    const auto number = [](const char* key, auto convert, auto fallback) {
        const std::optional<std::string> text = Read(key);
        return text ? convert(*text).value_or(fallback) : fallback;
    };
    Global::RefreshTime = number("RefreshTime", TextToSingle, Global::kDefaultRefreshTime);
    Global::FileThreshold = number("FileThreshold", TextToInt32, Global::kDefaultFileThreshold);
    Global::ClusterSize = number("ClusterSize", TextToInt32, Global::kDefaultClusterSize);
    Global::FreeLetter = Read("FreeLetter").value_or(Global::kDefaultFreeLetter);
    // Just the exact text "1" turns a flag on; an absent key or one holding "true" reads as off.
    const auto flag = [](const char* key) { return Read(key).value_or("0") == "1"; };
    Global::DiskUsage = flag("CountDiskUsage");
    Global::HardLinksOnce = flag("HardLinksOnce");
    Global::OneFileSystem = flag("OneFileSystem");
}

// Writes the counting flags alone, so unsaved changes to the other settings are not stored along
// with them.
Result<void> SaveCounting() {
    return WriteSettings(kApplication, kSection,
        {
            { "CountDiskUsage", Global::DiskUsage ? "1" : "0" },
            { "HardLinksOnce", Global::HardLinksOnce ? "1" : "0" },
            { "OneFileSystem", Global::OneFileSystem ? "1" : "0" },
        });
}

Result<void> SaveSettings() {
    return WriteSettings(kApplication, kSection,
        {
            { "RefreshTime", LocaleFloatToText(Global::RefreshTime) },
            { "FileThreshold", std::to_string(Global::FileThreshold) },
            { "ClusterSize", std::to_string(Global::ClusterSize) },
            { "FreeLetter", Global::FreeLetter },
            { "CountDiskUsage", Global::DiskUsage ? "1" : "0" },
            { "HardLinksOnce", Global::HardLinksOnce ? "1" : "0" },
            { "OneFileSystem", Global::OneFileSystem ? "1" : "0" },
        });
}

} // namespace velmora

#include "model/Global.h"

#include "platform/LocaleNumbers.h"
#include "platform/SettingsStore.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "Settings";

std::optional<double> ReadNumber(const char* key) {
    std::optional<std::string> text = ReadSetting(kApplication, kSection, key);
    if (!text)
        return std::nullopt;
    return LocaleTextToDouble(*text);
}

// A fractional text rounds to the nearest integer, ties to the even one.
std::int32_t ReadInt32(const char* key, std::int32_t fallback) {
    std::optional<double> value = ReadNumber(key);
    if (!value)
        return fallback;
    const double rounded = std::nearbyint(*value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return fallback;
    return static_cast<std::int32_t>(rounded);
}

float ReadFloat(const char* key, float fallback) {
    std::optional<double> value = ReadNumber(key);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > std::numeric_limits<float>::max())
        return fallback;
    return static_cast<float>(*value);
}

} // namespace

void LoadSettings() {
    Global::RefreshTime = ReadFloat("RefreshTime", Global::kDefaultRefreshTime);
    Global::FileThreshold = ReadInt32("FileThreshold", Global::kDefaultFileThreshold);
    Global::ClusterSize = ReadInt32("ClusterSize", Global::kDefaultClusterSize);
    Global::FreeLetter = ReadSetting(kApplication, kSection, "FreeLetter").value_or(Global::kDefaultFreeLetter);
}

bool SaveSettings() {
    return WriteSettings(kApplication, kSection,
        {
            { "RefreshTime", LocaleFloatToText(Global::RefreshTime) },
            { "FileThreshold", std::to_string(Global::FileThreshold) },
            { "ClusterSize", std::to_string(Global::ClusterSize) },
            { "FreeLetter", Global::FreeLetter },
        });
}

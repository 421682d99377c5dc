/*
 * Holds the process's one choice of size format and announces a change through a shared notice;
 * loading uses the same setter, so listeners hear of a differing stored choice too.
 */
#include "ui/Sizes.h"

#include "platform/SettingsStore.h"

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "View";
constexpr const char* kKey = "Sizes";

Sizes shown = Sizes::Bytes;

} // namespace

SizesNotice& SizesNotice::Instance() {
    static SizesNotice notice;
    return notice;
}

Sizes ShownSizes() {
    return shown;
}

void ShowSizes(Sizes sizes) {
    if (sizes == shown)
        return;
    // Set before the signal, so a slot calling ShownSizes() gets the new value.
    shown = sizes;
    emit SizesNotice::Instance().Changed();
}

void LoadSizes() {
    const std::optional<std::string> stored = ReadSetting(kApplication, kSection, kKey);
    ShowSizes(stored && *stored == "Readable" ? Sizes::Readable : Sizes::Bytes);
}

Result<void> SaveSizes() {
    return WriteSettings(kApplication, kSection, { { kKey, shown == Sizes::Readable ? "Readable" : "Bytes" } });
}

} // namespace velmora

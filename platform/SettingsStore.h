#pragma once

#include "base/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The per-user settings store: text values by application, section and key.

// nullopt when the key is absent.
std::optional<std::string> ReadSetting(std::string_view application, std::string_view section, std::string_view key);
// Writes the key and value pairs in the given order; a failure names the
// store's file and the system's reason ("FILE: Permission denied").
Result<void> WriteSettings(std::string_view application, std::string_view section,
    const std::vector<std::pair<std::string, std::string>>& values);

} // namespace velmora

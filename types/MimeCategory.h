#pragma once

#include "types/Categories.h"

#include <optional>
#include <string_view>

namespace velmora {

// The category the desktop's MIME database gives a file name with this
// extension; nullopt when the database knows no type for it, or only one
// that tells nothing (application/octet-stream).
std::optional<Category> MimeCategory(std::string_view extension);

} // namespace velmora

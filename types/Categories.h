#pragma once

#include "base/FileStats.h"
#include "base/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The categories files are told by, in the order the windows and the legend
// list them.
enum class Category : std::uint8_t {
    Images,
    Videos,
    Music,
    Documents, // text, office, PDF
    Archives, // and compressed
    SourceCode,
    Generated, // object and generated files
    Libraries,
    Executables, // an execute bit and no known type
    Links, // symbolic links
    Other,
};
inline constexpr int kCategories = static_cast<int>(Category::Other) + 1;

// What the user may change of a category: its colour and patterns of their
// own ("*.log", "*.tmp"), matched against the extension's file name form.
struct CategoryStyle {
    std::string name; // "Images", ... as the windows show it
    std::uint32_t rgb = 0; // 0xRRGGBB
    std::vector<std::string> patterns;
};

// The categories in force: the defaults, or what the settings store holds
// in group FileTypes. A category of an extension is found once through the
// desktop's MIME database (shared-mime-info, as QMimeDatabase reads it) and
// kept; the user's patterns come before it.
class FileCategories {
public:
    FileCategories(); // the defaults
    static FileCategories Loaded(); // from the settings store, defaults where absent or unreadable
    Result<void> Save() const;

    Category Of(std::string_view extension, FileKind kind) const;
    const CategoryStyle& Style(Category category) const;
    void SetStyle(Category category, CategoryStyle style);

private:
    struct Cache;
    std::vector<CategoryStyle> m_styles;
    std::shared_ptr<Cache> m_cache;
};

} // namespace velmora

#pragma once

#include "base/FileStats.h"
#include "base/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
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
// own ("*.log", "*.tmp"), shell wildcards matched against the extension's
// file name form (".log"), in any case, before the MIME database.
struct CategoryStyle {
    std::string name; // "Images", ... as the windows show it
    std::uint32_t rgb = 0; // 0xRRGGBB
    std::vector<std::string> patterns;
};

// The categories in force: the defaults, or what the settings store holds
// in group FileTypes (keys ID/Colour, "#rrggbb", and ID/Patterns,
// ";"-separated). A category of an extension is found once through the
// desktop's MIME database (shared-mime-info, as QMimeDatabase reads it) and
// kept; the user's patterns come before it. Links are Symbolic links, pipes,
// devices and a directory's own blocks Other; an executable file whose
// extension names no category is an Executable. Of() may be called from
// any thread.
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
    std::uint8_t OfExtension(std::string_view extension) const;

    std::vector<CategoryStyle> m_styles;
    std::shared_ptr<Cache> m_cache;
};

// The category's name in the settings store ("Images", "SourceCode"):
// never shown and never changed.
const char* CategoryId(Category category);

// The patterns of a ";"-separated text, each trimmed, empty ones left out.
std::vector<std::string> SplitPatterns(std::string_view text);

} // namespace velmora

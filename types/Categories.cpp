#include "types/Categories.h"

namespace velmora {

// A first cut: names, colours and the kinds alone. The MIME database, the
// user's patterns and the settings store come next.
struct FileCategories::Cache { };

namespace {

std::vector<CategoryStyle> Defaults() {
    return {
        { "Images", 0x4caf50, {} },
        { "Videos", 0xe53935, {} },
        { "Music", 0x8e24aa, {} },
        { "Documents", 0x1e88e5, {} },
        { "Archives and compressed", 0xfb8c00, {} },
        { "Source code", 0x00acc1, {} },
        { "Object and generated files", 0x6d4c41, {} },
        { "Libraries", 0x3949ab, {} },
        { "Executables", 0xd81b60, {} },
        { "Symbolic links", 0x9e9e9e, {} },
        { "Other", 0xbdbdbd, {} },
    };
}

} // namespace

FileCategories::FileCategories()
    : m_styles(Defaults())
    , m_cache(std::make_shared<Cache>()) { }

FileCategories FileCategories::Loaded() {
    return FileCategories();
}

Result<void> FileCategories::Save() const {
    return {};
}

Category FileCategories::Of(std::string_view extension, FileKind kind) const {
    (void)extension;
    if (kind == FileKind::Link)
        return Category::Links;
    if (kind == FileKind::Executable)
        return Category::Executables;
    return Category::Other;
}

const CategoryStyle& FileCategories::Style(Category category) const {
    return m_styles[static_cast<std::size_t>(category)];
}

void FileCategories::SetStyle(Category category, CategoryStyle style) {
    m_styles[static_cast<std::size_t>(category)] = std::move(style);
}

} // namespace velmora

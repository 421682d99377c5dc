#include "types/Categories.h"

#include "platform/SettingsStore.h"
#include "types/MimeCategory.h"

#include <algorithm>
#include <cstdio>
#include <fnmatch.h>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "FileTypes";

// The settings' names of the categories: never shown, never changed, so a
// renamed category keeps what the user chose.
constexpr const char* kIds[kCategories] = { "Images", "Videos", "Music", "Documents", "Archives", "SourceCode",
    "Generated", "Libraries", "Executables", "Links", "Other" };

// An extension no pattern and no MIME type names.
constexpr std::uint8_t kUnknown = kCategories;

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

std::optional<std::uint32_t> ParseColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint32_t rgb = 0;
    for (const char c : text.substr(1)) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return std::nullopt;
        rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
    }
    return rgb;
}

std::string ColourText(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffffU);
    return text;
}

std::string PatternsText(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& pattern : patterns) {
        if (!text.empty())
            text += ';';
        text += pattern;
    }
    return text;
}

bool NumericExtension(std::string_view extension) {
    return !extension.empty()
        && std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct ExtensionHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

} // namespace

const char* CategoryId(Category category) {
    return kIds[static_cast<std::size_t>(category)];
}

std::vector<std::string> SplitPatterns(std::string_view text) {
    std::vector<std::string> patterns;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(';'), text.size());
        std::string_view pattern = text.substr(0, end);
        while (!pattern.empty() && (pattern.front() == ' ' || pattern.front() == '\t'))
            pattern.remove_prefix(1);
        while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t'))
            pattern.remove_suffix(1);
        if (!pattern.empty())
            patterns.emplace_back(pattern);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return patterns;
}

// What each extension was found to be, shared by the copies of one set of
// styles. Windows and the bench ask from one thread, the treemap's painting
// may ask from another: the mutex keeps it right either way.
struct FileCategories::Cache {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint8_t, ExtensionHash, std::equal_to<>> byExtension;
};

FileCategories::FileCategories()
    : m_styles(Defaults())
    , m_cache(std::make_shared<Cache>()) { }

FileCategories FileCategories::Loaded() {
    FileCategories categories;
    for (int i = 0; i < kCategories; ++i) {
        CategoryStyle& style = categories.m_styles[static_cast<std::size_t>(i)];
        const std::string id = kIds[i];
        if (const std::optional<std::string> colour = ReadSetting(kApplication, kSection, id + "/Colour"))
            style.rgb = ParseColour(*colour).value_or(style.rgb);
        if (const std::optional<std::string> patterns = ReadSetting(kApplication, kSection, id + "/Patterns"))
            style.patterns = SplitPatterns(*patterns);
    }
    return categories;
}

Result<void> FileCategories::Save() const {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < kCategories; ++i) {
        const CategoryStyle& style = m_styles[static_cast<std::size_t>(i)];
        values.emplace_back(std::string(kIds[i]) + "/Colour", ColourText(style.rgb));
        values.emplace_back(std::string(kIds[i]) + "/Patterns", PatternsText(style.patterns));
    }
    return WriteSettings(kApplication, kSection, values);
}

Category FileCategories::Of(std::string_view extension, FileKind kind) const {
    if (kind == FileKind::Link)
        return Category::Links;
    if (kind == FileKind::Special || kind == FileKind::DirectoryBlocks)
        return Category::Other;
    std::uint8_t found = kUnknown;
    {
        const std::lock_guard lock(m_cache->mutex);
        if (const auto known = m_cache->byExtension.find(extension); known != m_cache->byExtension.end())
            found = known->second;
        else {
            found = OfExtension(extension);
            m_cache->byExtension.emplace(extension, found);
        }
    }
    if (found != kUnknown)
        return static_cast<Category>(found);
    return kind == FileKind::Executable ? Category::Executables : Category::Other;
}

// The user's patterns, in the order of the categories (Symbolic links'
// aside), match the extension
// as they would a file's name with nothing before the dot (".log" for
// "*.log", ".tar.gz" for "*.tar.*"; "" for a file without one), in any case.
// Then the MIME database; an extension of digits alone is taken for a
// shared library's version ("libfoo.so.6" has the extension "6"), which
// the database would call a manual page: manual pages are kept compressed
// (".gz"), so nearly every such file, and every byte of them, is a library.
std::uint8_t FileCategories::OfExtension(std::string_view extension) const {
    std::string name;
    if (!extension.empty())
        name.append(".").append(extension);
    for (std::size_t i = 0; i < m_styles.size(); ++i) {
        // A link is one by what it is: no name makes a file one.
        if (i == static_cast<std::size_t>(Category::Links))
            continue;
        for (const std::string& pattern : m_styles[i].patterns) {
            if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
                return static_cast<std::uint8_t>(i);
        }
    }
    if (NumericExtension(extension))
        return static_cast<std::uint8_t>(Category::Libraries);
    if (const std::optional<Category> category = MimeCategory(extension))
        return static_cast<std::uint8_t>(*category);
    return kUnknown;
}

const CategoryStyle& FileCategories::Style(Category category) const {
    return m_styles[static_cast<std::size_t>(category)];
}

void FileCategories::SetStyle(Category category, CategoryStyle style) {
    m_styles[static_cast<std::size_t>(category)] = std::move(style);
    // The copies keep what they found; this one asks again under its patterns.
    m_cache = std::make_shared<Cache>();
}

} // namespace velmora

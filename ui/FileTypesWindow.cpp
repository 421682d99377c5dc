/*
 * Breaks disk use down by file category and, below each category, by extension. Rows turns the
 * per-type figures it is given into a two-level tree: it first gathers them by category and
 * extension, then adds each category up from its extension rows. The outcome depends on
 * m_categories, which the constructor takes and SetCategories replaces, also whenever
 * FileTypesNotice reports a change.
 */
#include "ui/FileTypesWindow.h"

#include "ui/NumberText.h"

#include <algorithm>
#include <array>
#include <map>

namespace velmora {

FileTypesWindow::FileTypesWindow(const ItemStore& items, QWidget* parent, FileCategories categories)
    : StatsWindow(items, "FileTypesWindow", QStringLiteral("Velmora File Types"), QStringLiteral("Name"),
        { StatsTreeModel::Column::Name, StatsTreeModel::Column::Files, StatsTreeModel::Column::Size,
            StatsTreeModel::Column::SizeShare },
        parent)
    , m_categories(std::move(categories)) {
    SortBy(StatsTreeModel::Column::Size, Qt::DescendingOrder);
    // The dialog's OK: the categories its user chose, at once.
    connect(
        &FileTypesNotice::Instance(), &FileTypesNotice::Changed, this, [this] { SetCategories(CategoriesInForce()); });
    Place(QSize(640, 560));
}

void FileTypesWindow::SetCategories(FileCategories categories) {
    // Replaced before Follow, since Rows sorts the types into categories by this member.
    m_categories = std::move(categories);
    Follow(Shown());
}

std::vector<StatsRow> FileTypesWindow::Rows(const StatsFigures& figures) {
    const FileStatsTable& stats = m_items.Stats;
    // One row per extension of a category: the kinds of one extension that
    // fall in one category are one row, so Locate looks for all their keys.
    struct Extension {
        std::uint64_t files = 0;
        std::int64_t bytes = 0;
        // Every type key added into this row, for the filter Locate uses.
        std::vector<std::uint32_t> keys;
    };
    std::array<std::map<std::string, Extension>, kCategories> byCategory;
    // Apart from any extension's name: no name has a control character.
    const std::string blocks = "\x01";
    for (const TypeFigure& type : figures.types) {
        // The low three bits of a key are the kind, the rest is the extension's index in the
        // table: key 43 is 5 * 8 + 3, so kind 3 of extension 5.
        const FileKind kind = static_cast<FileKind>(type.key & 7);
        const std::string_view extension = stats.Extension(type.key >> 3);
        const Category category
            = kind == FileKind::DirectoryBlocks ? Category::Other : m_categories.Of(extension, kind);
        // The first type of an extension makes an empty row here, and later ones with the same
        // category and name add to it. One extension can still have a row in two categories, when
        // its kinds fall in different ones.
        Extension& row = byCategory[static_cast<std::size_t>(category)]
                                   [kind == FileKind::DirectoryBlocks ? blocks : std::string(extension)];
        row.files += type.files;
        row.bytes += type.bytes;
        row.keys.push_back(type.key);
    }
    std::vector<StatsRow> rows;
    for (int at = 0; at < kCategories; ++at) {
        const auto& extensions = byCategory[static_cast<std::size_t>(at)];
        if (extensions.empty())
            continue;
        StatsRow category;
        category.id = QString::number(at);
        category.name = QString::fromStdString(m_categories.Style(static_cast<Category>(at)).name);
        std::vector<std::uint32_t> all;
        for (const auto& [name, extension] : extensions) {
            StatsRow row;
            const QString text = name == blocks ? QStringLiteral("(directory blocks)")
                : name.empty()                  ? QStringLiteral("(none)")
                                                : QStringLiteral("*.") + TextToQString(Text(name));
            // The category's number keeps ids apart when an extension occurs in two categories, as
            // in "1/txt" and "2/txt". Latin-1 makes one character of each byte, so names that are
            // not valid UTF-8 still get different ids.
            row.id = category.id + u'/' + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
            row.name = text;
            row.files = extension.files;
            row.bytes = extension.bytes;
            row.locate = StatsFilter::Types(extension.keys);
            category.files += extension.files;
            category.bytes += extension.bytes;
            all.insert(all.end(), extension.keys.begin(), extension.keys.end());
            category.children.push_back(std::move(row));
        }
        category.locate = StatsFilter::Types(std::move(all));
        rows.push_back(std::move(category));
    }
    return rows;
}

} // namespace velmora

#include "ui/NodeView.h"

#include "ui/NumberText.h"
#include "ui/ShareColumn.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace velmora {

void SetUpColumns(ReportList& list) {
    // In the order of RowModel's columns.
    const struct {
        const char* header;
        int width;
        Align align;
    } columns[RowModel::NumColumns] = { { "Path", 3000, Align::Left }, { "Type", 600, Align::Left },
        { "Size", 1400, Align::Right }, { "Files", 1000, Align::Right }, { "Local Size", 1400, Align::Right },
        { "Local Files", 1000, Align::Right }, { "% of Parent", 1800, Align::Right } };
    for (const auto& column : columns)
        list.AddColumn(QString::fromLatin1(column.header), column.width, column.align);
    list.FitColumn(RowModel::SizeColumn, NumberText(999999999999.0));
    list.FitColumn(RowModel::LocalSizeColumn, NumberText(999999999999.0));
    list.FitColumn(RowModel::FilesColumn, NumberText(9999999));
    list.FitColumn(RowModel::LocalFilesColumn, NumberText(9999999));
    list.SetSorted(true);
    list.SetSortKey(RowModel::SizeColumn);
    list.SetSortOrder(1);
    SetUpShareColumn(list);
}

void AddRow(ReportList& list, const ItemStore& items, std::string_view key) {
    if (const tItem* item = items.Find(key))
        list.AddRows({ RowOf(*item, items.Parent(*item)) });
}

void FillNodeView(ReportList& list, StatusPanels& panels, const ItemStore& items, std::string_view key) {
    std::vector<Row> rows;
    // Children share their parent's key text (the store sees to it), which
    // spares reading a million texts to find a hundred thousand children.
    const tItem* self = items.Find(key);
    const bool shared = self && self->sPath == key;
    for (const ItemPtr& item : items) {
        if (shared ? item->sParent.sharesWith(self->sPath) : item->sParent == key)
            rows.push_back(RowOf(*item, self));
    }
    // The walk ends at a root; a missing key ends it too.
    for (const tItem *item = self, *parent = nullptr; item; item = parent) {
        parent = items.Parent(*item);
        rows.push_back(RowOf(*item, parent));
    }
    list.AddRows(std::move(rows));
    list.SelectFirstRow();
    ShowFreeSpace(panels);
}

std::string_view NearestInStore(const ItemStore& items, std::string_view key) {
    while (!key.empty() && !items.Find(key)) {
        const std::size_t slash = key.find_last_of('/');
        if (slash == std::string_view::npos || key.size() == 1)
            return {};
        key = key.substr(0, slash == 0 ? 1 : slash);
    }
    return key;
}

void ExpandAll(ReportList& list, const ItemStore& items) {
    list.Clear();
    std::vector<Row> rows;
    rows.reserve(items.Count());
    // Parents come before their children in the store, and a child's sParent
    // is its parent's very key text: a table by that text's address finds a
    // parent without hashing its path. A slot another took falls back on the store.
    struct Seen {
        const char* key = nullptr;
        const tItem* item = nullptr;
    };
    std::vector<Seen> seen(std::bit_ceil(std::max<std::size_t>(items.Count(), 1)));
    const std::size_t mask = seen.size() - 1;
    auto slot = [&](const Text& key) -> Seen& {
        const auto address = reinterpret_cast<std::uintptr_t>(key.view().data());
        return seen[(address >> 4 ^ address >> 20) & mask];
    };
    for (const ItemPtr& item : items) {
        const tItem* parent = nullptr;
        if (!item->sParent.empty()) {
            const Seen& found = slot(item->sParent);
            parent = found.key == item->sParent.view().data() ? found.item : items.Parent(*item);
        }
        rows.push_back(RowOf(*item, parent));
        slot(item->sPath) = { item->sPath.view().data(), item.get() };
    }
    list.AddRows(std::move(rows));
}

} // namespace velmora

#include "ui/NodeView.h"

#include "ui/NumberText.h"
#include "ui/ShareColumn.h"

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
    SetUpShareColumn(list);
    list.SetSorted(true);
    list.SetSortKey(RowModel::SizeColumn);
    list.SetSortOrder(1);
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

void ExpandAll(ReportList& list, const ItemStore& items) {
    list.Clear();
    std::vector<Row> rows;
    rows.reserve(items.Count());
    for (const ItemPtr& item : items)
        rows.push_back(RowOf(*item, items.Parent(*item)));
    list.AddRows(std::move(rows));
}

} // namespace velmora

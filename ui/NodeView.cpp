#include "ui/NodeView.h"

void AddRow(ReportList& list, const ItemStore& items, std::string_view key) {
    if (const tItem* item = items.Find(key))
        list.AddRows({ RowOf(*item) });
}

void ShowNode(ReportList& list, StatusPanels& panels, const ItemStore& items, std::string_view key) {
    std::vector<Row> rows;
    for (const ItemPtr& item : items) {
        if (item->sParent == key)
            rows.push_back(RowOf(*item));
    }
    // The walk ends at a root; a missing key ends it too.
    for (const tItem* item = items.Find(key); item; item = item->sParent.empty() ? nullptr : items.Find(item->sParent))
        rows.push_back(RowOf(*item));
    list.AddRows(std::move(rows));
    list.SelectFirstRow();
    ShowFreeSpace(panels);
}

void ExpandAll(ReportList& list, const ItemStore& items) {
    list.Clear();
    std::vector<Row> rows;
    rows.reserve(items.Count());
    for (const ItemPtr& item : items)
        rows.push_back(RowOf(*item));
    list.AddRows(std::move(rows));
}

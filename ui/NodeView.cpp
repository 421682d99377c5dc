#include "ui/NodeView.h"

void AddRow(ReportList& list, const ItemStore& items, std::string_view key) {
    if (const tItem* item = items.Find(key))
        list.AddRows({ RowOf(*item) });
}

void ShowNode(ReportList& list, StatusPanels& panels, const ItemStore& items, std::string_view key) {
    std::vector<Row> rows;
    // Children share their parent's key text (the store sees to it), which
    // spares reading a million texts to find a hundred thousand children.
    const tItem* self = items.Find(key);
    const bool shared = self && self->sPath == key;
    for (const ItemPtr& item : items) {
        if (shared ? item->sParent.sharesWith(self->sPath) : item->sParent == key)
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

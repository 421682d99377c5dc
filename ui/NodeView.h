#pragma once

#include "model/ItemStore.h"
#include "ui/ReportList.h"
#include "ui/StatusPanels.h"

#include <string_view>

namespace velmora {

// The list's six columns and the hidden "% of Parent", sorted by Size, largest
// first; the number columns wide enough for a terabyte and ten million files
// in the list's font.
void SetUpColumns(ReportList& list);

// One row for the item under key; nothing when there is none.
void AddRow(ReportList& list, const ItemStore& items, std::string_view key);
// The view of the item under key, added to a list the caller has cleared: its
// children in store order, itself and every ancestor; then the first row is
// selected and the free-space panel updated.
void FillNodeView(ReportList& list, StatusPanels& panels, const ItemStore& items, std::string_view key);
// The key of the item under key or, where it has left the store, of its
// nearest ancestor still there; empty when none is.
std::string_view NearestInStore(const ItemStore& items, std::string_view key);
// Every item of the store; the selection and the free-space panel stay as they are.
void ExpandAll(ReportList& list, const ItemStore& items);

} // namespace velmora

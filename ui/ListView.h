#pragma once

class QTableView;

namespace velmora {

// A list of rows to pick, not to edit: one whole row selected at a time, no
// grid, one line a row cut in the middle, no row numbers, rows of one fixed
// height. The program's lists all look and select alike.
void SetUpListView(QTableView& view);

} // namespace velmora

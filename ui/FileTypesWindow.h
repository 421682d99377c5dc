#pragma once

#include "types/Categories.h"
#include "ui/FileTypesDialog.h"
#include "ui/StatsWindow.h"

namespace velmora {

// Tools > File Types: the files below the item the list shows by category,
// each opening to its extensions ("(none)" for files without one, a
// directory's own blocks under Other), largest first.
class FileTypesWindow final : public StatsWindow {
    Q_OBJECT

public:
    FileTypesWindow(const ItemStore& items, QWidget* parent, FileCategories categories = CategoriesInForce());

    // The categories rows are told by; the rows are made anew.
    void SetCategories(FileCategories categories);

protected:
    std::vector<StatsRow> Rows(const StatsFigures& figures) override;

private:
    FileCategories m_categories;
};

} // namespace velmora

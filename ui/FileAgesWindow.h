#pragma once

#include "ui/StatsWindow.h"

namespace velmora {

// Tools > File Ages: the files below the item the list shows by the year of
// their modification time in local time, this year's and last year's by
// month too; every year from the oldest to this one, unknown times first.
class FileAgesWindow final : public StatsWindow {
    Q_OBJECT

public:
    FileAgesWindow(const ItemStore& items, QWidget* parent);

protected:
    std::vector<StatsRow> Rows(const StatsFigures& figures) override;
};

} // namespace velmora

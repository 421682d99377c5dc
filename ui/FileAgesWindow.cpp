/*
 * Turns the age figures, one per month, into a tree of year rows with month rows below some of
 * them. Rows first adds up the figures in two ordered maps, then fills gaps with empty rows, and
 * last moves the months into their years and the years into the result.
 */
#include "ui/FileAgesWindow.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <map>

namespace velmora {

FileAgesWindow::FileAgesWindow(const ItemStore& items, QWidget* parent)
    : StatsWindow(items, "FileAgesWindow", QStringLiteral("Velmora File Ages"), QStringLiteral("Year"),
        { StatsTreeModel::Column::Name, StatsTreeModel::Column::Files, StatsTreeModel::Column::FilesShare,
            StatsTreeModel::Column::Size, StatsTreeModel::Column::SizeShare },
        parent) {
    SortBy(StatsTreeModel::Column::Name, Qt::AscendingOrder);
    Place(QSize(640, 560));
}

std::vector<StatsRow> FileAgesWindow::Rows(const StatsFigures& figures) {
    const std::int32_t now = LocalMonth(QDateTime::currentSecsSinceEpoch());
    const std::int32_t thisYear = YearOf(now);
    std::vector<StatsRow> rows;
    std::map<std::int32_t, StatsRow> years;
    // Finds or makes a year's row; an empty id marks one the map has just created. Months are
    // numbered through the years, so 2024 locates 24288 (2024 * 12) to 24299.
    const auto year = [&](std::int32_t number) -> StatsRow& {
        StatsRow& row = years[number];
        if (row.id.isEmpty()) {
            row.id = QStringLiteral("y%1").arg(number);
            row.name = QString::number(number);
            row.order = number;
            row.locate = StatsFilter::Months(number * 12, number * 12 + 11);
        }
        return row;
    };
    // The months shown under a year: all of last year's, this year's up to
    // now and any later that holds files.
    std::map<std::int32_t, StatsRow> months;
    const auto month = [&](std::int32_t number) -> StatsRow& {
        StatsRow& row = months[number];
        if (row.id.isEmpty()) {
            row.id = QStringLiteral("m%1").arg(number);
            row.name = QLocale().standaloneMonthName(MonthOfYear(number));
            row.order = number;
            row.locate = StatsFilter::Months(number, number);
        }
        return row;
    };
    for (const AgeFigure& age : figures.ages) {
        if (age.month == kNoMonth) {
            StatsRow unknown;
            unknown.id = QStringLiteral("unknown");
            unknown.name = QStringLiteral("Unknown");
            // The lowest possible order puts unknown times before every year.
            unknown.order = INT64_MIN;
            unknown.files = age.files;
            unknown.bytes = age.bytes;
            unknown.locate = StatsFilter::Months(kNoMonth, kNoMonth);
            rows.push_back(std::move(unknown));
            continue;
        }
        StatsRow& row = year(YearOf(age.month));
        row.files += age.files;
        row.bytes += age.bytes;
        // A file dated in a later year gets a year row but no month row.
        if (YearOf(age.month) >= thisYear - 1 && YearOf(age.month) <= thisYear) {
            StatsRow& of = month(age.month);
            of.files += age.files;
            of.bytes += age.bytes;
        }
    }
    // Without a dated file no empty years are added. Otherwise gaps are filled from at most 200
    // years back: in 2025, with a file from 1700, the rows are 1700 and then 1825 to 2025.
    if (!years.empty()) {
        // A time centuries back is a fault of its own, not a gap to show.
        for (std::int32_t number = std::max(years.begin()->first, thisYear - 200); number <= thisYear; ++number)
            year(number);
        for (std::int32_t number = (thisYear - 1) * 12; number <= now; ++number)
            if (years.contains(YearOf(number)))
                month(number);
    }
    // Each month's year has its row by now. This must come before the years are moved out, or the
    // children would be lost.
    for (auto& [number, row] : months)
        years[YearOf(number)].children.push_back(std::move(row));
    for (auto& [number, row] : years)
        rows.push_back(std::move(row));
    return rows;
}

} // namespace velmora

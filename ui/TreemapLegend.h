#pragma once

#include "treemap/Cushions.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace velmora {

// One colour of the treemap and what it stands for.
struct LegendEntry {
    QString name;
    Colour colour;
    bool operator==(const LegendEntry& other) const {
        return name == other.name && colour.r == other.colour.r && colour.g == other.colour.g
            && colour.b == other.colour.b;
    }
};

// The treemap's colours in its status bar: a small square of each and its
// name, in order, as many as fit; the tooltip names them all.
class TreemapLegend final : public QWidget {
    Q_OBJECT

public:
    explicit TreemapLegend(QWidget* parent);
    void SetEntries(std::vector<LegendEntry> entries);
    const std::vector<LegendEntry>& Entries() const { return m_entries; }
    // How many of the entries fit in the legend's width, from the first.
    int Shown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int EntryWidth(const LegendEntry& entry) const;

    std::vector<LegendEntry> m_entries;
};

} // namespace velmora

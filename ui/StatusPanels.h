#pragma once

#include <QString>
class QLabel;
class QStatusBar;

namespace velmora {

class ElidingLabel;

// The status bar's two text panels, numbered from 1: the scan's state and
// the free-space report.
class StatusPanels {
public:
    // Adds the panels to bar, which must outlive this object.
    explicit StatusPanels(QStatusBar* bar);

    QString Text(int panel) const;
    void SetText(int panel, const QString& text);
    // The text as the panel shows it: panel 1 elides a text too long for it
    // in the middle, with a gap before panel 2.
    QString Shown(int panel) const;
    int Panel1WidthTwips() const;
    void SetPanel1WidthTwips(int twips);

private:
    QLabel* Panel(int panel) const;

    ElidingLabel* m_panel1;
    QLabel* m_panel2;
};

// Panel 2: the free space of the drive Global::FreeLetter. On any failure the
// panel keeps the text it had.
void ShowFreeSpace(StatusPanels& panels);

} // namespace velmora

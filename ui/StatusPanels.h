#pragma once

#include <QString>

class QLabel;
class QStatusBar;

// The status bar's two text panels, numbered from 1: the scan's state and
// the free-space report.
class StatusPanels {
public:
    // Adds the panels to bar, which must outlive this object.
    explicit StatusPanels(QStatusBar* bar);

    QString Text(int panel) const;
    void SetText(int panel, const QString& text);
    int Panel1WidthTwips() const;
    void SetPanel1WidthTwips(int twips);

private:
    QLabel* Panel(int panel) const;

    QLabel* m_panel1;
    QLabel* m_panel2;
};

// Panel 2: the free space of the drive Global::FreeLetter. On any failure the
// panel keeps the text it had.
void ShowFreeSpace(StatusPanels& panels);

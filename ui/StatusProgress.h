#pragma once

#include "scan/Progress.h"

#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace velmora {

// Beside the status text while a Go runs: a bar of the share done, and the
// time left or, before that can be told, the figures read so far. Hidden
// when no scan runs, so the panels stand as they always did.
class StatusProgress {
public:
    // Adds the widgets to bar, just after its first panel.
    explicit StatusProgress(QStatusBar* bar);

    // nullopt hides both.
    void Show(const std::optional<ProgressEstimate>& estimate);

    QProgressBar* Bar() const { return m_bar; }
    QLabel* Label() const { return m_label; }

private:
    QProgressBar* m_bar;
    QLabel* m_label;
};

// "1,234 directories, 5,678 files, 9,876,543 bytes" in the locale's grouping.
QString CountsText(const ScanCounts& counts);

} // namespace velmora

#pragma once

#include <QMainWindow>

class QHideEvent;

namespace velmora {

// A top-level window of its own beside the main window (the treemap's,
// Largest Files, Growth): it keeps its size and place in the settings under
// its section, and says Hidden when it is closed or hidden, not when it is
// minimised.
class ToolWindow : public QMainWindow {
    Q_OBJECT

public:
    // section lives as long as the program (a literal).
    ToolWindow(const char* section, QWidget* parent);

    void SaveGeometry();

signals:
    void Hidden();

protected:
    // Where it was last, else at size beside the main window: once its
    // contents are in place.
    void Place(QSize size);
    void hideEvent(QHideEvent* event) override;

private:
    const char* m_section;
};

} // namespace velmora

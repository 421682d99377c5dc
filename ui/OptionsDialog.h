#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace velmora {

class MessageBoxes;

// Edits the four settings. OK stores them for the rest of the run, Save also
// writes them to the settings store, Cancel and the close box change nothing.
// A value that cannot be converted is refused with a message naming its
// field, and the dialog stays open. Messages go through host.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(QWidget* parent, MessageBoxes& host);

    void Ok();
    void Save();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CheckLetter(const QString& text);
    // Converts and stores every value, or none; false when one was refused.
    bool Store();

    MessageBoxes& m_host;
    QLineEdit* m_refreshTime;
    QLineEdit* m_freeLetter;
    QLineEdit* m_fileThreshold;
    QLineEdit* m_clusterSize;
};

} // namespace velmora

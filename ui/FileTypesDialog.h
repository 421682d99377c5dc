#pragma once

#include "types/Categories.h"

#include <QDialog>
#include <QObject>

#include <array>

class QLineEdit;
class QPushButton;

namespace velmora {

class MessageBoxes;

// The categories the windows tell files by, for the process: loaded from
// the settings store when first asked for, replaced by the dialog's OK.
const FileCategories& CategoriesInForce();
// Puts categories in force and tells the windows; nothing is stored.
void SetCategoriesInForce(FileCategories categories);

// Tells the windows that the categories' colours or patterns changed.
class FileTypesNotice final : public QObject {
    Q_OBJECT

public:
    static FileTypesNotice& Instance();

signals:
    void Changed();
};

// Edits each category's colour (a button that opens a colour dialog) and
// patterns (";"-separated). OK puts them in force and writes them to the
// settings store, a failure said through host as every settings failure is
// (they still hold for the run); Cancel and the close box change nothing.
class FileTypesDialog : public QDialog {
    Q_OBJECT

public:
    FileTypesDialog(QWidget* parent, MessageBoxes& host);

    void Ok();
    // What OK would put in force.
    FileCategories Edited() const;

private:
    void ChooseColour(int category);
    void ShowColour(int category);

    MessageBoxes& m_host;
    FileCategories m_categories;
    std::array<std::uint32_t, kCategories> m_colours {};
    std::array<QPushButton*, kCategories> m_colourButtons {};
    std::array<QLineEdit*, kCategories> m_patterns {};
};

} // namespace velmora

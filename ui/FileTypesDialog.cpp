/*
 * Holds the file categories in use by the program and the dialog that edits them. The categories
 * load on first request and are replaced as a whole, followed by a signal. The dialog works on a
 * copy: colours gather in m_colours and patterns in the line edits, Edited combines them into new
 * categories, and Ok saves these and puts them in force. Cancel therefore has nothing to undo.
 */
#include "ui/FileTypesDialog.h"

#include "ui/MessageBox.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace velmora {

namespace {

// Empty until the first read or set; a set that comes first means the settings are not loaded.
std::optional<FileCategories>& InForce() {
    static std::optional<FileCategories> categories;
    return categories;
}

QString Text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// SplitPatterns trims the space after each semicolon, so an unedited text gives back the same
// patterns.
QString PatternsText(const std::vector<std::string>& patterns) {
    QStringList texts;
    for (const std::string& pattern : patterns)
        texts.append(Text(pattern));
    return texts.join(QStringLiteral("; "));
}

} // namespace

// The reference stays valid when the categories are replaced and then shows the new ones, but a
// reference to a style inside them does not survive that.
const FileCategories& CategoriesInForce() {
    std::optional<FileCategories>& categories = InForce();
    if (!categories)
        categories = FileCategories::Loaded();
    return *categories;
}

void SetCategoriesInForce(FileCategories categories) {
    InForce() = std::move(categories);
    // Emitted after the assignment, so a slot that calls CategoriesInForce gets the new
    // categories.
    emit FileTypesNotice::Instance().Changed();
}

FileTypesNotice& FileTypesNotice::Instance() {
    static FileTypesNotice notice;
    return notice;
}

FileTypesDialog::FileTypesDialog(QWidget* parent, MessageBoxes& host)
    : QDialog(parent)
    , m_host(host)
    , m_categories(CategoriesInForce()) {
    setWindowTitle(QStringLiteral("File Type Categories"));
    setObjectName(QStringLiteral("FileTypesDialog"));
    // The widgets are made without a parent; the dialog takes ownership once the layouts are
    // installed on it below.
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Category")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Colour")), 0, 1);
    auto* patternsLabel = new QLabel(QStringLiteral("Patterns (*.log; *.tmp), before the desktop's file types"));
    grid->addWidget(patternsLabel, 0, 2);
    // The category's number indexes the member arrays, and its grid row is one more because row 0
    // holds the headings.
    for (int i = 0; i < kCategories; ++i) {
        const auto category = static_cast<Category>(i);
        const CategoryStyle& style = m_categories.Style(category);
        const QString id = QString::fromLatin1(CategoryId(category));
        auto* name = new QLabel(Text(style.name));
        grid->addWidget(name, i + 1, 0);

        m_colours[i] = style.rgb;
        m_colourButtons[i] = new QPushButton;
        // Object names are built from the settings id, as in "cmdColourSourceCode", so they do not
        // follow the shown name.
        m_colourButtons[i]->setObjectName(QStringLiteral("cmdColour") + id);
        m_colourButtons[i]->setAccessibleName(Text(style.name) + QStringLiteral(" colour"));
        connect(m_colourButtons[i], &QPushButton::clicked, this, [this, i] { ChooseColour(i); });
        grid->addWidget(m_colourButtons[i], i + 1, 1);
        // Needs both the colour and the button of this index to be set already.
        ShowColour(i);

        m_patterns[i] = new QLineEdit(PatternsText(style.patterns));
        m_patterns[i]->setObjectName(QStringLiteral("txtPatterns") + id);
        m_patterns[i]->setMinimumWidth(280);
        name->setBuddy(m_patterns[i]);
        grid->addWidget(m_patterns[i], i + 1, 2);
    }
    // Links, pipes and devices are told by what they are, not by patterns.
    m_patterns[static_cast<int>(Category::Links)]->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &FileTypesDialog::Ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

FileCategories FileTypesDialog::Edited() const {
    // The copy shares its cache of found extensions with m_categories until SetStyle gives it a
    // new one, so the old answers stay with the old patterns.
    FileCategories edited = m_categories;
    for (int i = 0; i < kCategories; ++i) {
        const auto category = static_cast<Category>(i);
        CategoryStyle style = m_categories.Style(category);
        style.rgb = m_colours[i];
        // The disabled field of the links is not read, so patterns stored for them are kept and
        // saved again.
        if (m_patterns[i]->isEnabled())
            style.patterns = SplitPatterns(m_patterns[i]->text().toStdString());
        edited.SetStyle(category, std::move(style));
    }
    return edited;
}

void FileTypesDialog::Ok() {
    FileCategories edited = Edited();
    // Save must come before the move below empties edited. A failed write does not stop the new
    // categories from taking effect; it is reported once the dialog has closed.
    const Result<void> saved = edited.Save();
    SetCategoriesInForce(std::move(edited));
    accept();
    if (!saved)
        m_host.MessageBox(SettingsNotWritten(saved.Error().Message()));
}

void FileTypesDialog::ChooseColour(int category) {
    QColorDialog dialog(QColor::fromRgb(m_colours[category]), this);
    dialog.setObjectName(QStringLiteral("colourDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(m_colourButtons[category]->accessibleName());
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return;
    // rgb() carries the alpha in its top byte: 0xff4caf50 becomes 0x4caf50, the form a style
    // holds. The choice reaches the categories only through Ok.
    m_colours[category] = dialog.selectedColor().rgb() & 0xffffffU;
    ShowColour(category);
}

void FileTypesDialog::ShowColour(int category) {
    QPixmap swatch(32, 14);
    // fromRgb ignores the alpha bits, so the zero top byte still gives an opaque swatch.
    swatch.fill(QColor::fromRgb(m_colours[category]));
    m_colourButtons[category]->setIcon(QIcon(swatch));
    // Padded to six hexadecimal digits: 0x00acc1 shows as "#00acc1", not "#acc1".
    m_colourButtons[category]->setText(QStringLiteral("#%1").arg(m_colours[category], 6, 16, QLatin1Char('0')));
}

} // namespace velmora

/*
 * Runs the modal dialog that edits four values of Global: refresh time, drive letter, file
 * threshold and cluster size. The constructor places the controls, makes room for the font in use
 * and then fills the boxes from Global. OK and Save both go through Store, which checks the
 * numbers before it writes any value; Save then calls SaveSettings as well and reports a failure
 * through the host. Cancel leaves Global as it was.
 */
#include "ui/OptionsDialog.h"

#include "model/Global.h"
#include "platform/LocaleNumbers.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace velmora {

namespace {

QLabel* Label(QWidget* parent, const char* name, const char* caption, QRect geometry, bool right) {
    const QString text = QString::fromUtf8(caption);
    auto* label = new QLabel(text, parent);
    NameControl(label, name, WithoutAccessKey(text));
    label->setGeometry(geometry);
    label->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return label;
}

QLineEdit* Box(QWidget* parent, const char* name, QLabel* label, QRect geometry) {
    auto* box = new QLineEdit(parent);
    // The box takes over its label's accessible name, so the label has to be made and named first.
    NameControl(box, name, label->accessibleName());
    box->setGeometry(geometry);
    label->setBuddy(box); // a label's access key leads to the box on its row
    return box;
}

// The range of a 32-bit signed integer, as TextToInt32 returns it; worded to follow "needs" in
// Store's warning.
constexpr const char* kWholeBytes = "a whole number of bytes from -2147483648 to 2147483647";

std::string Bytes(const QLineEdit* box) {
    return box->text().toStdString();
}

} // namespace

// host is kept by reference and has to outlive the dialog.
OptionsDialog::OptionsDialog(QWidget* parent, MessageBoxes& host)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_host(host) {
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);
    // The client area's corner at 2760, 3750 twips on the screen.
    setGeometry(TwipsRect(2760, 3750, 5880, 2865));

    QLabel* label1
        = Label(this, "Label1", "While loading, &refresh screen every", TwipsRect(720, 240, 2535, 255), true);
    m_refreshTime = Box(this, "txtRefreshTime", label1, TwipsRect(3360, 240, 495, 285));
    QLabel* label2 = Label(this, "Label2", "seconds", TwipsRect(3960, 240, 735, 255), false);
    QLabel* label3
        = Label(this, "Label3", "&Drive letter for free space report:", TwipsRect(960, 720, 2295, 255), true);
    m_freeLetter = Box(this, "txtFreeLetter", label3, TwipsRect(3360, 720, 495, 285));
    QLabel* label4 = Label(
        this, "Label4", "List individual &files if they are larger than", TwipsRect(360, 1200, 2895, 255), true);
    m_fileThreshold = Box(this, "txtFileThreshold", label4, TwipsRect(3360, 1200, 1215, 285));
    QLabel* label5 = Label(this, "Label5", "bytes", TwipsRect(4680, 1200, 735, 255), false);
    QLabel* label6 = Label(this, "Label6", "Cluster si&ze to apply to files:", TwipsRect(1200, 1680, 2055, 255), true);
    m_clusterSize = Box(this, "txtClusterSize", label6, TwipsRect(3360, 1680, 1215, 285));
    QPushButton* ok = MakeButton(this, "cmdOK", QStringLiteral("&OK"), TwipsRect(720, 2280, 1335, 375));
    QPushButton* cancel = MakeButton(this, "cmdCancel", QStringLiteral("&Cancel"), TwipsRect(2280, 2280, 1335, 375));
    QPushButton* save = MakeButton(this, "cmdSave", QStringLiteral("&Save"), TwipsRect(3840, 2280, 1335, 375));
    // Texts drawn for a smaller font than Linux desktops use: a label grows
    // away from its box, and where that passes the dialog's margin, every
    // control moves right and the dialog grows by as much.
    const int margin = TwipsToPixels(360);
    // How far the controls must move right so that the widest caption keeps the margin. With a
    // margin of 24, a label 160 wide at x 40 that needs 190 moves its left edge to 10, so shift
    // becomes 14. Its right edge stays beside the box.
    int shift = 0;
    for (QLabel* label : { label1, label3, label4, label6 }) {
        const int needed = label->sizeHint().width();
        if (needed > label->width())
            label->setGeometry(label->geometry().adjusted(label->width() - needed, 0, 0, 0));
        shift = std::max(shift, margin - label->x());
    }
    int grow = shift;
    // These labels grow to the right, and shift will push them further. right() + 1 is the first
    // pixel past the label: with shift 14, an end at 380, margin 24 and width 390, the dialog must
    // grow by 14 + 380 + 24 - 390 = 28, not just 14.
    for (QLabel* label : { label2, label5 }) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
        grow = std::max(grow, shift + label->geometry().right() + 1 + margin - width());
    }
    // Moved only now, since the sums above use the unshifted places. Direct children are enough:
    // anything inside a control moves with it.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->move(control->x() + shift, control->y());
    setFixedSize(width() + grow, height());

    // Tab runs through the buttons first, then the boxes from top to bottom, starting at OK, which
    // gets the focus below.
    setTabOrder(ok, cancel);
    setTabOrder(cancel, save);
    setTabOrder(save, m_refreshTime);
    setTabOrder(m_refreshTime, m_freeLetter);
    setTabOrder(m_freeLetter, m_fileThreshold);
    setTabOrder(m_fileThreshold, m_clusterSize);

    // Connected before the boxes are filled, so a stored letter that does not fit is corrected as
    // well.
    connect(m_freeLetter, &QLineEdit::textChanged, this, &OptionsDialog::CheckLetter);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &OptionsDialog::Save);

    m_refreshTime->setText(QString::fromStdString(LocaleFloatToText(Global::RefreshTime)));
    m_freeLetter->setText(QString::fromStdString(Global::FreeLetter));
    CheckLetter(m_freeLetter->text()); // also when the text did not change
    m_clusterSize->setText(QString::number(Global::ClusterSize));
    m_fileThreshold->setText(QString::number(Global::FileThreshold));
    ok->setFocus();
}

// Runs on every change of the box and puts "C" in place of anything but a single letter A to Z, an
// emptied box included. setText signals a change again, but "C" matches, so the second call ends
// it. A lower-case letter passes and stays as typed.
void OptionsDialog::CheckLetter(const QString& text) {
    static const QRegularExpression letter(QStringLiteral("^[A-Z]$"));
    if (!letter.match(text.toUpper()).hasMatch())
        m_freeLetter->setText(QStringLiteral("C"));
}

// All or nothing: the three numbers are parsed into locals first, and Global is written only when
// each one is valid. Returns false after warning about the first box that fails, which keeps the
// dialog open.
bool OptionsDialog::Store() {
    const std::optional<float> refreshTime = TextToSingle(Bytes(m_refreshTime));
    const std::optional<std::int32_t> clusterSize = TextToInt32(Bytes(m_clusterSize));
    const std::optional<std::int32_t> fileThreshold = TextToInt32(Bytes(m_fileThreshold));
    const struct {
        bool ok;
        QLineEdit* box;
        const char* field;
        const char* what;
    } checks[] = {
        { refreshTime.has_value(), m_refreshTime, "While loading, refresh screen every", "a number of seconds" },
        { clusterSize.has_value(), m_clusterSize, "Cluster size to apply to files", kWholeBytes },
        { fileThreshold.has_value(), m_fileThreshold, "List individual files if they are larger than", kWholeBytes },
    };
    for (const auto& check : checks) {
        if (check.ok)
            continue;
        m_host.Warn(std::string("\"") + check.field + "\" needs " + check.what + ". Nothing was changed.");
        // Focus and selection go to the faulty box after the warning closes, so typing replaces
        // the entry.
        check.box->setFocus();
        check.box->selectAll();
        return false;
    }
    // The optionals may be dereferenced only because the loop above returned for an empty one.
    Global::RefreshTime = *refreshTime;
    // Needs no check here: CheckLetter has kept the box at one letter.
    Global::FreeLetter = Bytes(m_freeLetter);
    Global::ClusterSize = *clusterSize;
    Global::FileThreshold = *fileThreshold;
    return true;
}

// The values take effect in Global, but nothing is written to the settings store here.
void OptionsDialog::Ok() {
    if (Store())
        accept();
}

void OptionsDialog::Save() {
    if (!Store())
        return;
    // SaveSettings is given no values, so Store has to update Global before this call.
    if (const Result<void> saved = SaveSettings(); !saved)
        m_host.MessageBox(SettingsNotWritten(saved.Error().Message()));
    // Closes even when writing failed, because the new values are already in Global and stay in
    // use.
    accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    // No button is the cancel button: Escape closes nothing.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the key is marked as handled
        // and never reaches it. Other keys, Enter among them, go on to QDialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace velmora

/*
 * Turns a MessageBoxRequest into a modal QMessageBox, and the button pressed back into an Answer.
 * The request's button set becomes a table of button and answer pairs. That one table supplies the
 * buttons, the default, the escape button and the translation of the result, so the order of its
 * pairs matters.
 */
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace velmora {

namespace {

QString DisplayText(const std::string& bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Pairs go first: with lone carriage returns replaced before them, "a\r\nb" would break the
    // line twice.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

MessageBoxRequest SettingsNotWritten(const std::string& error) {
    MessageBoxRequest message;
    message.text = "The settings could not be written to " + error + ". They hold until Velmora ends.";
    message.icon = Icon::Warning;
    return message;
}

Answer ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) {
    QMessageBox box(parent);
    box.setWindowTitle(request.title.empty() ? QString::fromUtf8(kAppTitle) : DisplayText(request.title));
    box.setText(DisplayText(request.text));
    // Request texts can hold paths; with Qt's automatic detection, a text that looks like markup
    // would be rendered instead of shown.
    box.setTextFormat(Qt::PlainText);
    if (!request.detail.empty())
        box.setDetailedText(DisplayText(request.detail));
    switch (request.icon) {
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    std::vector<std::pair<QMessageBox::StandardButton, Answer>> buttons;
    switch (request.buttons) {
    case Buttons::OK:
        buttons = { { QMessageBox::Ok, Answer::OK } };
        break;
    case Buttons::YesNo:
        buttons = { { QMessageBox::Yes, Answer::Yes }, { QMessageBox::No, Answer::No } };
        break;
    case Buttons::YesNoCancel:
        buttons = { { QMessageBox::Yes, Answer::Yes }, { QMessageBox::No, Answer::No },
            { QMessageBox::Cancel, Answer::Cancel } };
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& [button, answer] : buttons)
        set |= button;
    box.setStandardButtons(set);
    // Yes and No come with access keys, Cancel without: it gets its first
    // letter. The details button names itself anew on every press.
    for (QAbstractButton* button : box.buttons()) {
        if (box.standardButton(button) != QMessageBox::NoButton && !button->text().contains(u'&'))
            button->setText(u'&' + button->text());
    }
    // Second counts only where there are two buttons: OK alone falls back to index 0, while both
    // Yes/No sets give index 1, No.
    const std::size_t defaultAt = request.defaultButton == DefaultButton::Second && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[defaultAt].first);
    // The last pair is the way out: No for YesNo, Cancel for YesNoCancel. A new set must end with
    // its harmless answer.
    box.setEscapeButton(buttons.back().first);

    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [button, answer] : buttons) {
        if (button == pressed)
            return answer;
    }
    // A result that matches no pair counts as the escape button.
    return buttons.back().second;
}

} // namespace velmora

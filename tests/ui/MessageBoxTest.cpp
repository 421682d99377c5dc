/*
 * Puts up real message boxes through ShowMessageBox and checks both directions: that a
 * MessageBoxRequest becomes the expected QMessageBox, and that the way it is closed becomes the
 * expected Answer. The call blocks in the box's own event loop, so a test has to queue its work on
 * a zero-delay timer before making the call. The timer's lambda then runs inside that loop, finds
 * the box as the active modal widget, and answers it, which lets the call return. One test runs
 * once for each row of the table at the end; the other presses access keys.
 */
#include "ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velmora {

namespace {

// Pairs a request with the Qt values it must turn into, then with the press to make and the answer
// that press must give.
struct BoxRow {
    const char* name;
    MessageBoxRequest request;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press; // NoButton: close with Escape
    Answer answer;
};

class MessageBoxTest : public testing::TestWithParam<BoxRow> { };

// The box is inspected and answered from the event loop it runs, as soon as it is up.
TEST_P(MessageBoxTest, ShowsTheSetAndReturnsThePress) {
    const BoxRow& row = GetParam();
    // Set from inside the box's loop and checked after the call, so a call that returns without
    // putting up a box fails the test instead of skipping the checks.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->standardButtons(), row.buttons);
        EXPECT_EQ(box->standardButton(box->defaultButton()), row.defaultButton);
        EXPECT_EQ(box->icon(), row.icon);
        // Request() separates the lines with a carriage return; the box must show a line feed in
        // its place.
        EXPECT_EQ(box->text(), QStringLiteral("first line\nsecond line"));
        // An empty title falls back to the program's name, as in the "question" and "ok" rows.
        EXPECT_EQ(box->windowTitle(), row.request.title.empty() ? QStringLiteral("Velmora") : QStringLiteral("Title"));
        // The system's reason for a failure, behind the details button.
        EXPECT_EQ(box->detailedText().toStdString(), row.request.detail);
        // reject() is what a dialog runs for Escape, so no button is clicked; the "promptEscape"
        // row still expects Answer::Cancel.
        if (row.press == QMessageBox::NoButton)
            box->reject();
        else
            box->button(row.press)->click();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, row.request), row.answer);
    EXPECT_TRUE(seen);
}

// Yes and No come with access keys; Cancel gets one too, so every answer of
// the error prompt is a key away, its details button beside them.
TEST(MessageBoxKeys, EveryButtonOfThePromptHasAnAccessKey) {
    const struct {
        Qt::Key key;
        Answer answer;
    } rows[] = { { Qt::Key_Y, Answer::Yes }, { Qt::Key_N, Answer::No }, { Qt::Key_C, Answer::Cancel } };
    for (const auto& row : rows) {
        bool unanswered = false;
        QTimer watchdog; // should the key press nothing, the box must still close
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            unanswered = true;
            QApplication::activeModalWidget()->close();
        });
        // Time for a slow machine, in milliseconds. The timer is local to the loop body, so an
        // answered box destroys it before it can fire.
        watchdog.start(20000);
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons()) {
                // The details button is in buttons() too, but it is no standard button and maps to
                // NoButton, so it is left out of this check.
                if (box->standardButton(button) != QMessageBox::NoButton) {
                    EXPECT_TRUE(button->text().contains(u'&')) << button->text().toStdString();
                }
            }
            // Qt matches access keys only in the active window, so a key sent earlier could be
            // lost.
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            QTest::keyClick(box, row.key, Qt::AltModifier);
        });
        MessageBoxRequest request { "Error accessing directory /r:\rSuppress further error messages?", "Access error",
            Buttons::YesNoCancel, Icon::Warning, DefaultButton::Second, "Permission denied" };
        EXPECT_EQ(ShowMessageBox(nullptr, request), row.answer);
        EXPECT_FALSE(unanswered);
    }
}

// Title and detail come last here, unlike in MessageBoxRequest, so that rows can leave them out.
MessageBoxRequest Request(
    Buttons buttons, Icon icon, DefaultButton defaultButton, const char* title = "", const char* detail = "") {
    return MessageBoxRequest { "first line\rsecond line", title, buttons, icon, defaultButton, detail };
}

// The last argument makes each row's name the end of its test's name, so names must be unique and
// fit for an identifier.
INSTANTIATE_TEST_SUITE_P(Sets, MessageBoxTest,
    testing::Values(
        BoxRow { "prompt",
            Request(Buttons::YesNoCancel, Icon::Warning, DefaultButton::Second, "Title", "Permission denied"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, QMessageBox::Warning,
            QMessageBox::Yes, Answer::Yes },
        BoxRow { "promptCancel", Request(Buttons::YesNoCancel, Icon::Warning, DefaultButton::Second, "Title"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, QMessageBox::Warning,
            QMessageBox::Cancel, Answer::Cancel },
        BoxRow { "promptEscape", Request(Buttons::YesNoCancel, Icon::Warning, DefaultButton::Second, "Title"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, QMessageBox::Warning,
            QMessageBox::NoButton, Answer::Cancel },
        BoxRow { "question", Request(Buttons::YesNo, Icon::Question, DefaultButton::First),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Question, QMessageBox::No, Answer::No },
        BoxRow { "ok", Request(Buttons::OK, Icon::None, DefaultButton::First), QMessageBox::Ok, QMessageBox::Ok,
            QMessageBox::NoIcon, QMessageBox::Ok, Answer::OK }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace velmora

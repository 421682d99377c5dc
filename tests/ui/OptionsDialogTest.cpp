/*
 * Drives the options dialog through its named child widgets and checks what reaches the settings
 * in Global, the settings store and the prompts recorded by the host. The fixture points
 * XDG_CONFIG_HOME at a temporary directory and puts Global back to its defaults around each test,
 * because both outlive a test. OK changes Global alone, Save also writes the store, and Cancel or
 * closing the window changes neither. A value that cannot be converted brings a prompt and keeps
 * the dialog open, while a failed write brings a prompt but lets it close.
 */
#include "ui/OptionsDialog.h"
#include "model/Global.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHost.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {

namespace {

class OptionsDialogTest : public testing::Test {
protected:
    // The old value is read before it is replaced, so that the destructor can put it back. A
    // variable that was unset comes back empty, which the XDG rules treat alike.
    OptionsDialogTest() {
        previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
        Reset();
    }
    ~OptionsDialogTest() override {
        Reset();
        qputenv("XDG_CONFIG_HOME", previousConfig);
    }
    // Also called in the middle of SaveWritesWhatTheNextLoadReads, to wipe the values in memory
    // before they are loaded again.
    static void Reset() {
        Global::RefreshTime = Global::kDefaultRefreshTime;
        Global::FileThreshold = Global::kDefaultFileThreshold;
        Global::ClusterSize = Global::kDefaultClusterSize;
        Global::FreeLetter = Global::kDefaultFreeLetter;
    }
    // Matches on both type and object name. A missing control is recorded as a failure without
    // ending the test, and null is returned.
    template <typename T> static T* Find(QDialog& dialog, const char* name) {
        T* control = dialog.findChild<T*>(QString::fromLatin1(name));
        if (!control)
            ADD_FAILURE() << "no control " << name;
        return control;
    }
    static void Type(QDialog& dialog, const char* box, const char* text) {
        // Typing over the selection, as a person would.
        auto* edit = Find<QLineEdit>(dialog, box);
        edit->selectAll();
        // Typing an empty string would press no key and leave the old text in place, so del()
        // removes the selection instead.
        if (*text)
            QTest::keyClicks(edit, QString::fromUtf8(text));
        else
            edit->del();
    }
    static void Click(QDialog& dialog, const char* button) {
        QTest::mouseClick(Find<QPushButton>(dialog, button), Qt::LeftButton);
    }

    TempDir config;
    QByteArray previousConfig;
    TestHost host;
};

TEST_F(OptionsDialogTest, LoadsFrameControlsAndFocus) {
    // Set before the dialog is made, since the boxes are expected to show what Global holds by
    // then.
    Global::RefreshTime = 2.5F;
    Global::ClusterSize = 512;
    OptionsDialog dialog(nullptr, host);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    // Designed places, moved right together by as much as the labels' font needs.
    const int shift = Find<QLineEdit>(dialog, "txtClusterSize")->x() - 224;
    // The shift may widen the dialog but never pull the boxes left of their designed place. With a
    // shift of 10, the dialog is 402 wide and Save starts at x 266, while heights and rows stay as
    // they are.
    EXPECT_GE(shift, 0);
    EXPECT_EQ(dialog.geometry(), QRect(184, 250, 392 + shift, 191));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtRefreshTime")->text(), QStringLiteral("2.5"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtFreeLetter")->text(), QStringLiteral("C"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtFileThreshold")->text(), QStringLiteral("1000000"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtClusterSize")->text(), QStringLiteral("512"));
    EXPECT_EQ(Find<QPushButton>(dialog, "cmdSave")->geometry(), QRect(256 + shift, 152, 89, 25));
    EXPECT_EQ(Find<QLabel>(dialog, "Label6")->buddy(), Find<QLineEdit>(dialog, "txtClusterSize"));
    EXPECT_EQ(dialog.focusWidget(), Find<QPushButton>(dialog, "cmdOK"));

    std::vector<QString> order;
    QWidget* w = Find<QWidget>(dialog, "cmdOK");
    // Seven controls take the focus; starting from cmdOK, six steps name all the others in Tab
    // order.
    for (int i = 0; i < 6; ++i) {
        // The chain also runs through widgets that take no focus, such as labels, so these are
        // stepped over. The do loop moves on at least once, or it would stay on the current
        // control.
        do
            w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus);
        order.push_back(w->objectName());
    }
    EXPECT_EQ(order,
        (std::vector<QString> { QStringLiteral("cmdCancel"), QStringLiteral("cmdSave"),
            QStringLiteral("txtRefreshTime"), QStringLiteral("txtFreeLetter"), QStringLiteral("txtFileThreshold"),
            QStringLiteral("txtClusterSize") }));

    // No cancel button: Escape closes nothing.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
}

// Linux fonts are wider than the ones the dialog was drawn for: every label
// shows its whole text inside the dialog, beside its box.
TEST_F(OptionsDialogTest, LabelsShowTheirWholeText) {
    OptionsDialog dialog(nullptr, host);
    dialog.show();
    // Label2 and Label5 follow the boxes that Label1 and Label4 lead up to, so those two boxes
    // each appear twice.
    const struct {
        const char* label;
        const char* box;
        bool leftOfBox;
    } rows[] = { { "Label1", "txtRefreshTime", true }, { "Label2", "txtRefreshTime", false },
        { "Label3", "txtFreeLetter", true }, { "Label4", "txtFileThreshold", true },
        { "Label5", "txtFileThreshold", false }, { "Label6", "txtClusterSize", true } };
    for (const auto& row : rows) {
        auto* label = Find<QLabel>(dialog, row.label);
        const QRect box = Find<QLineEdit>(dialog, row.box)->geometry();
        // A label narrower than its size hint would cut off its text.
        EXPECT_GE(label->width(), label->sizeHint().width()) << row.label;
        EXPECT_GE(label->x(), 24) << row.label; // the designed margin
        EXPECT_LE(label->geometry().right(), dialog.width() - 24) << row.label;
        // QRect::right() is the last column inside the rectangle, so a strict comparison means
        // that label and box share no pixel.
        if (row.leftOfBox)
            EXPECT_LT(label->geometry().right(), box.left()) << row.label;
        else
            EXPECT_GT(label->x(), box.right()) << row.label;
    }
}

struct LetterRow {
    const char* typed;
    const char* shown;
};

// OptionsDialogTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than TestWithParam.
class LetterCheck : public OptionsDialogTest, public testing::WithParamInterface<LetterRow> { };

TEST_P(LetterCheck, OnEveryChange) {
    OptionsDialog dialog(nullptr, host);
    auto* box = Find<QLineEdit>(dialog, "txtFreeLetter");
    // setText() emits textChanged but not textEdited, so the rows that expect "C" need a check
    // that also runs on changes made by code, not on key presses alone.
    box->setText(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(box->text(), QString::fromUtf8(GetParam().shown));
    Click(dialog, "cmdOK");
    EXPECT_EQ(Global::FreeLetter, GetParam().shown);
}

// A text that fails is replaced as a whole: "dd" becomes "C" and is not cut to "d". The last row
// is a single character outside ASCII, two bytes in UTF-8, and it fails as well.
INSTANTIATE_TEST_SUITE_P(Letters, LetterCheck,
    testing::Values(LetterRow { "d", "d" }, LetterRow { "Z", "Z" }, LetterRow { "dd", "C" }, LetterRow { "5", "C" },
        LetterRow { "", "C" }, LetterRow { "\xc3\xa9", "C" }));

TEST_F(OptionsDialogTest, StoredLetterThatFailsTheCheckShowsAsC) {
    // Put straight into Global, past the box's own check, as a stored setting could be. OK then
    // replaces it with the letter shown.
    Global::FreeLetter = "7";
    OptionsDialog dialog(nullptr, host);
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtFreeLetter")->text(), QStringLiteral("C"));
    Click(dialog, "cmdOK");
    EXPECT_EQ(Global::FreeLetter, "C");
}

TEST_F(OptionsDialogTest, OkConvertsAndStores) {
    OptionsDialog dialog(nullptr, host);
    dialog.show();
    Type(dialog, "txtRefreshTime", "0.5");
    // The two halves tell the rounding apart: 2.5 must give 2 and 3.5 must give 4, so halves go to
    // the even neighbour. Cutting off would give 2 and 3, rounding halves up 3 and 4.
    Type(dialog, "txtFileThreshold", "2.5");
    Type(dialog, "txtClusterSize", "3.5");
    Click(dialog, "cmdOK");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Global::RefreshTime, 0.5F);
    EXPECT_EQ(Global::FileThreshold, 2);
    EXPECT_EQ(Global::ClusterSize, 4);
    EXPECT_FALSE(ReadSetting("Velmora", "Settings", "ClusterSize")); // not written
}

TEST_F(OptionsDialogTest, CancelAndTheCloseBoxChangeNothing) {
    for (bool closeBox : { false, true }) {
        OptionsDialog dialog(nullptr, host);
        dialog.show();
        Type(dialog, "txtClusterSize", "1");
        // A letter the check accepts, so finding "C" afterwards means that nothing was stored, not
        // that the letter was refused.
        Type(dialog, "txtFreeLetter", "q");
        if (closeBox)
            dialog.close();
        else
            Click(dialog, "cmdCancel");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(Global::ClusterSize, Global::kDefaultClusterSize);
        EXPECT_EQ(Global::FreeLetter, "C");
    }
}

// The field is the label's text in quotes, which the prompt must contain so that the user knows
// which box to correct.
struct RefusedRow {
    const char* box;
    const char* text;
    const char* field;
};

class Refused : public OptionsDialogTest, public testing::WithParamInterface<RefusedRow> { };

TEST_P(Refused, NamesTheFieldStoresNothingAndStaysOpen) {
    OptionsDialog dialog(nullptr, host);
    dialog.show();
    // A good value next to the bad one: if values were stored one by one until the bad one turned
    // up, this one would show in Global. In the row for txtRefreshTime itself, the bad text
    // replaces it.
    Type(dialog, "txtRefreshTime", "9");
    Type(dialog, GetParam().box, GetParam().text);
    // Each button must refuse with one prompt of its own, and the dialog must survive the first
    // refusal for the second click to count.
    for (const char* button : { "cmdOK", "cmdSave" })
        Click(dialog, button);
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_NE(host.prompts[0].text.find(GetParam().field), std::string::npos) << host.prompts[0].text;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Global::RefreshTime, Global::kDefaultRefreshTime);
    EXPECT_FALSE(ReadSetting("Velmora", "Settings", "RefreshTime"));
}

// "4k" begins with a digit, so reading just the leading number would wrongly accept it. 3000000000
// is a number, but above 2147483647, the largest signed 32-bit value. An empty box is refused, not
// read as zero.
INSTANTIATE_TEST_SUITE_P(Values, Refused,
    testing::Values(RefusedRow { "txtRefreshTime", "soon", "\"While loading, refresh screen every\"" },
        RefusedRow { "txtClusterSize", "4k", "\"Cluster size to apply to files\"" },
        RefusedRow { "txtFileThreshold", "3000000000", "\"List individual files if they are larger than\"" },
        RefusedRow { "txtFileThreshold", "", "\"List individual files if they are larger than\"" }));

TEST_F(OptionsDialogTest, SaveWritesWhatTheNextLoadReads) {
    {
        OptionsDialog dialog(nullptr, host);
        Type(dialog, "txtRefreshTime", "1.25");
        Type(dialog, "txtFreeLetter", "d");
        Type(dialog, "txtFileThreshold", "5000");
        Type(dialog, "txtClusterSize", "0");
        Click(dialog, "cmdSave");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(host.prompts.empty());
    // Without this, the checks below would pass on the values Save left in Global, even if nothing
    // had been written.
    Reset();
    LoadSettings();
    EXPECT_EQ(Global::RefreshTime, 1.25F);
    EXPECT_EQ(Global::FreeLetter, "d");
    EXPECT_EQ(Global::FileThreshold, 5000);
    EXPECT_EQ(Global::ClusterSize, 0);
}

TEST_F(OptionsDialogTest, SaveThatCannotWriteSaysSo) {
    std::ofstream(config / "file") << "x";
    // A path that runs through a regular file cannot be created, even by root, whom missing
    // permissions would not stop. The fixture's destructor still restores the variable.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config / "file/below"));
    OptionsDialog dialog(nullptr, host);
    dialog.show();
    Type(dialog, "txtClusterSize", "8192");
    Click(dialog, "cmdSave");
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].text,
        "The settings could not be written to " + config / "file/below/Velmora/Velmora.conf"
            + ": Not a directory. They hold until Velmora ends.");
    EXPECT_EQ(Global::ClusterSize, 8192); // the values still hold
    // Unlike a refused value, a failed write does not hold the dialog open.
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace

} // namespace velmora

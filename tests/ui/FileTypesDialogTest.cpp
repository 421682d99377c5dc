/*
 * Drives the file type categories dialog through its real widgets and checks what OK, Cancel and a
 * failed write do to the categories in force, the stored settings and the change notice. The
 * dialog tests build it over a host that records prompts, work its controls through the fixture's
 * helpers, then read the outcome back from CategoriesInForce, ReadSetting and the signal spy. The
 * categories in force and XDG_CONFIG_HOME belong to the whole process, so the fixture sets both
 * before a test and again after it. The last test opens the dialog from the main window's menu
 * instead.
 */
#include "ui/FileTypesDialog.h"

#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHost.h"
#include "tests/ui/MainWindowFixture.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {

namespace {

// Each test a settings store of its own and the defaults in force.
class FileTypesDialogTest : public testing::Test {
protected:
    // The members are built before this body runs, so config already has its directory and the spy
    // is already listening. A notice raised by the reset to the defaults would be counted, hence
    // the clear() at the end: the tests count from zero.
    FileTypesDialogTest() {
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
        SetCategoriesInForce(FileCategories());
        changed.clear();
    }
    ~FileTypesDialogTest() override {
        SetCategoriesInForce(FileCategories());
        qputenv("XDG_CONFIG_HOME", m_previousConfig);
    }
    // ADD_FAILURE is used because an ASSERT can only return from a void function; it records the
    // failure and null still goes back to the caller.
    template <typename T> static T* Find(QWidget& dialog, const QString& name) {
        T* control = dialog.findChild<T*>(name);
        if (!control)
            ADD_FAILURE() << "no control " << name.toStdString();
        return control;
    }
    // Selecting the old text first makes the first key replace it. Real key events are sent so
    // that the field reports an edit as it does for a user, which setText would not do.
    static void TypePatterns(FileTypesDialog& dialog, const char* id, const char* text) {
        auto* edit = Find<QLineEdit>(dialog, QStringLiteral("txtPatterns") + QString::fromLatin1(id));
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
    }
    // Clicks the category's colour button and answers the colour dialog it
    // opens as soon as it is up: with colour, or Cancel when invalid.
    static void PickColour(FileTypesDialog& dialog, const char* id, QColor colour) {
        bool answered = false;
        // Has to be armed before the click: the click does not return until the colour dialog has
        // closed, and the timer fires in that dialog's own event loop. That also keeps the locals
        // captured by reference alive. A failed ASSERT leaves the lambda only, so answered stays
        // false and the check after the click reports it.
        QTimer::singleShot(0, &dialog, [&] {
            auto* picker = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            answered = true;
            if (!colour.isValid()) {
                picker->reject();
                return;
            }
            picker->setCurrentColor(colour);
            picker->accept();
        });
        QTest::mouseClick(
            Find<QPushButton>(dialog, QStringLiteral("cmdColour") + QString::fromLatin1(id)), Qt::LeftButton);
        EXPECT_TRUE(answered);
    }
    static void Click(FileTypesDialog& dialog, const char* name) {
        QTest::mouseClick(Find<QPushButton>(dialog, QString::fromLatin1(name)), Qt::LeftButton);
    }

    TempDir config;
    TestHost host;
    QSignalSpy changed { &FileTypesNotice::Instance(), &FileTypesNotice::Changed };

private:
    QByteArray m_previousConfig;
};

TEST_F(FileTypesDialogTest, ShowsTheCategoriesInForce) {
    FileCategories categories;
    // Set before the dialog is built, since the dialog shows what is in force then. The colour
    // 0x0a0b0c must come out with its leading zero as "#0a0b0c", and the two patterns joined by ";
    // ".
    categories.SetStyle(Category::Music, { "Music", 0x0a0b0c, { "*.mod", "*.xm" } });
    SetCategoriesInForce(categories);
    FileTypesDialog dialog(nullptr, host);
    dialog.show();
    EXPECT_EQ(Find<QPushButton>(dialog, QStringLiteral("cmdColourMusic"))->text(), QStringLiteral("#0a0b0c"));
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtPatternsMusic"))->text(), QStringLiteral("*.mod; *.xm"));
    EXPECT_EQ(Find<QPushButton>(dialog, QStringLiteral("cmdColourImages"))->text(), QStringLiteral("#4caf50"));
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtPatternsSourceCode"))->text(), QString());
    EXPECT_FALSE(Find<QLineEdit>(dialog, QStringLiteral("txtPatternsLinks"))->isEnabled());
}

TEST_F(FileTypesDialogTest, OkPutsTheColoursAndPatternsInForceAndStoresThem) {
    FileTypesDialog dialog(nullptr, host);
    dialog.show();
    PickColour(dialog, "Images", QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(Find<QPushButton>(dialog, QStringLiteral("cmdColourImages"))->text(), QStringLiteral("#102030"));
    PickColour(dialog, "Videos", QColor()); // the colour dialog cancelled
    // The text splits at the semicolons into " *.LOG ", an empty piece and " *.nfo"; blanks are
    // trimmed and the empty piece dropped, which leaves "*.LOG" and "*.nfo" with their case kept.
    TypePatterns(dialog, "Documents", " *.LOG ;; *.nfo");
    // Picking and typing alone announce nothing; one notice for all the changes together comes
    // with OK.
    EXPECT_TRUE(changed.isEmpty());
    Click(dialog, "cmdOK");

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(host.prompts.empty());
    const FileCategories& inForce = CategoriesInForce();
    EXPECT_EQ(inForce.Style(Category::Images).rgb, 0x102030U);
    EXPECT_EQ(inForce.Style(Category::Videos).rgb, FileCategories().Style(Category::Videos).rgb);
    EXPECT_EQ(inForce.Style(Category::Documents).patterns, (std::vector<std::string> { "*.LOG", "*.nfo" }));
    // The pattern was typed in capitals and the extension is asked for in small letters: it is
    // still a document.
    EXPECT_EQ(inForce.Of("log", FileKind::Regular), Category::Documents);
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Images/Colour"), "#102030");
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Documents/Patterns"), "*.LOG;*.nfo");
    // Reads the stored patterns back, so the form written, joined by ";" with no blank, must split
    // again into the same list.
    EXPECT_EQ(
        FileCategories::Loaded().Style(Category::Documents).patterns, inForce.Style(Category::Documents).patterns);
}

TEST_F(FileTypesDialogTest, CancelChangesNothing) {
    FileTypesDialog dialog(nullptr, host);
    dialog.show();
    PickColour(dialog, "Music", QColor(0xff, 0, 0));
    TypePatterns(dialog, "Music", "*.log");
    Click(dialog, "cmdCancel");

    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(CategoriesInForce().Style(Category::Music).rgb, FileCategories().Style(Category::Music).rgb);
    EXPECT_TRUE(CategoriesInForce().Style(Category::Music).patterns.empty());
    // nullopt means the key was not written at all, which a default value stored by Cancel would
    // not pass.
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Music/Colour"), std::nullopt);
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Music/Patterns"), std::nullopt);
}

TEST_F(FileTypesDialogTest, OkThatCannotStoreSaysSoAndTheChoiceHoldsForTheRun) {
    // Below a regular file no directory can be made, whoever asks.
    const std::string file = config / "FILE";
    std::ofstream(file) << "not a directory";
    // Replaces the directory the fixture chose. The settings would now lie below FILE, so making
    // their directory fails with the "Not a directory" that the prompt quotes.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(file + "/sub"));
    FileTypesDialog dialog(nullptr, host);
    dialog.show();
    TypePatterns(dialog, "Generated", "*.tmp");
    Click(dialog, "cmdOK");

    ASSERT_EQ(host.prompts.size(), 1U);
    EXPECT_EQ(host.prompts[0].text,
        "The settings could not be written to " + file
            + "/sub/Velmora/Velmora.conf: Not a directory. They hold until Velmora ends.");
    EXPECT_EQ(host.prompts[0].icon, Icon::Warning);
    // The failed write does not hold the change back: it is announced once and "*.tmp" counts as
    // Generated at once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(CategoriesInForce().Of("tmp", FileKind::Regular), Category::Generated);
}

class FileTypesMenuTest : public MainWindowTest { };

TEST_F(FileTypesMenuTest, ToolsOpensTheDialogOverTheWindow) {
    bool opened = false;
    // Armed before the menu entry is triggered, because the dialog is modal and Trigger returns
    // only after reject() has closed it. The flag opened catches the case where no dialog came up.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<FileTypesDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        opened = true;
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("File Type Categories"));
        dialog->reject();
    });
    Trigger("mnuFileTypeCategories");
    EXPECT_TRUE(opened);
}

} // namespace

} // namespace velmora

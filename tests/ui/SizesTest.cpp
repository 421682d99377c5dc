/*
 * Checks that switching between plain and readable sizes changes the size cells at once, keeps the
 * sort by value, and is stored for the next main window. The fixture scripts a small tree; the
 * tests trigger the menu entries, then read cells, checked entries and the stored value. The form
 * shown is shared by the whole process, so the fixture puts it back after each test.
 */
#include "platform/SettingsStore.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/SizesKept.h"

#include <QFontMetrics>
#include <QLocale>

namespace velmora {

namespace {

// /r with sizes in bytes, KiB and MiB, and an empty directory.
class SizesTest : public MainWindowTest {
protected:
    SizesTest() {
        // /r/a is not scripted here but comes from the base fixture: 101 bytes in two files, 100
        // of them its own. /r then totals 30,000 + 1,572,864 + 101 = 1,602,965.
        reader->AddDir("/r", { Sub("a"), Sub("b"), Sub("e"), File("f", 30000) });
        reader->AddDir("/r/b", { File("z", 1572864) });
        reader->AddDir("/r/e");
    }
    // Each row's texts in a column, without the padding.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int r = 0; r < window.List1().Count(); ++r)
            texts.push_back(window.List1().Text(r, column).trimmed().toStdString());
        return texts;
    }
    // Every size shows whole in its column.
    void ExpectSizesFit() {
        // Measured untrimmed, so the padding has to fit as well.
        const QFontMetrics metrics = View()->fontMetrics();
        for (const int column : { RowModel::SizeColumn, RowModel::LocalSizeColumn })
            for (int r = 0; r < window.List1().Count(); ++r)
                EXPECT_GE(View()->columnWidth(column), metrics.horizontalAdvance(window.List1().Text(r, column)))
                    << "row " << r << " column " << column;
    }
    static std::optional<std::string> Stored() { return ReadSetting("Velmora", "View", "Sizes"); }

    // Built after the base fixture and destroyed before it, so the sizes are put back while its
    // window still exists.
    SizesKept kept;
};

TEST_F(SizesTest, TheListShowsReadableSizesAtOnceAndSortsByValue) {
    ClickGo();
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a", "/r/e" }));
    EXPECT_EQ(Column(RowModel::SizeColumn), (std::vector<std::string> { "1,602,965", "1,572,864", "101", "" }));
    QAction* bytes = Control<QAction>("mnuSizesBytes");
    QAction* readable = Control<QAction>("mnuSizesReadable");
    EXPECT_TRUE(bytes->isChecked());
    EXPECT_FALSE(readable->isChecked());

    readable->trigger();
    EXPECT_TRUE(readable->isChecked());
    EXPECT_FALSE(bytes->isChecked());
    // 1,602,965 / 1,048,576 is 1.529, shown as 1.53.
    EXPECT_EQ(Column(RowModel::SizeColumn), (std::vector<std::string> { "1.53 MiB", "1.50 MiB", "101 B", "" }));
    EXPECT_EQ(Column(RowModel::LocalSizeColumn), (std::vector<std::string> { "29.3 KiB", "1.50 MiB", "100 B", "" }));
    // The counts stay whole numbers.
    EXPECT_EQ(Column(RowModel::FilesColumn), (std::vector<std::string> { "4", "1", "2", "" }));
    ExpectSizesFit();
    // What is painted is what the cells say.
    EXPECT_EQ(View()->model()->index(0, RowModel::SizeColumn).data().toString().trimmed(), QStringLiteral("1.53 MiB"));

    // Ascending by value, where the texts would sort "1.50 MiB" before "101 B".
    ClickHeader(RowModel::SizeColumn);
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r/e", "/r/a", "/r/b", "/r" }));

    // A default-constructed QLocale is the current default, so it is taken before setDefault.
    // Nothing is refreshed in between: the cell has to be formatted when asked for.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(window.List1().Text(3, RowModel::SizeColumn).trimmed(), QStringLiteral("1,53 MiB"));
    QLocale::setDefault(before);

    bytes->trigger();
    EXPECT_EQ(Column(RowModel::SizeColumn), (std::vector<std::string> { "", "101", "1,572,864", "1,602,965" }));
    ExpectSizesFit();
}

TEST_F(SizesTest, TheChoiceIsKeptForTheNextWindow) {
    Trigger("mnuSizesReadable");
    EXPECT_EQ(Stored(), "Readable");
    {
        TestSession other;
        MainWindow second(QStringLiteral("/r"), other.session);
        EXPECT_TRUE(second.findChild<QAction*>(QStringLiteral("mnuSizesReadable"))->isChecked());
        EXPECT_EQ(ShownSizes(), Sizes::Readable);
    }
    Trigger("mnuSizesBytes");
    EXPECT_EQ(Stored(), "Bytes");

    // A value not understood loads as Bytes.
    ASSERT_TRUE(WriteSettings("Velmora", "View", { { "Sizes", "readable" } }));
    // Shows the other form first, so that Bytes below can only come from the new window's loading.
    ShowSizes(Sizes::Readable);
    TestSession other;
    MainWindow third(QStringLiteral("/r"), other.session);
    EXPECT_TRUE(third.findChild<QAction*>(QStringLiteral("mnuSizesBytes"))->isChecked());
    EXPECT_EQ(ShownSizes(), Sizes::Bytes);
}

} // namespace

} // namespace velmora

/*
 * Runs the File Types and File Ages windows against a small scripted tree and compares what they
 * show with sums counted here from the same list of files. The fixture hands that list to the
 * scripted reader, a Go walks it into window.Items, and the windows show the figures of the item
 * in view. Script has to run before the Go or Recalculate that should see its files, and a window
 * has to be opened once before Types() or Ages() may be used. The last test does without a main
 * window and fills an ItemStore by hand.
 */
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/SizesKept.h"
#include "ui/FileAgesWindow.h"
#include "ui/FileTypesWindow.h"
#include "ui/NumberText.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QTreeView>

#include <fstream>
#include <map>

namespace velmora {

namespace {

// POSIX modes in octal: the leading 010 marks a regular file and 012 a symbolic link, the last
// three digits are the permissions. Only the execute bits tell the second from the first.
constexpr std::uint32_t kRegular = 0100644, kExecutable = 0100755, kLink = 0120777;

// A file of the scripted tree, with the type and month the windows should
// find for it.
struct ScriptFile {
    // The directory's full path, which has to be one that Script lists: a file in any other
    // directory would get a listing that no parent names.
    std::string dir;
    std::string name;
    std::int64_t size;
    std::uint32_t mode;
    std::int64_t mtime;
    // Lower case and without the leading dot, as the windows are expected to find it:
    // backup.TAR.GZ gives "tar.gz", while .bashrc and README give an empty one.
    std::string extension;
    FileKind kind;
};

// Noon in the middle of the month, in local time, keeps a file well away from the month's borders,
// so no time zone shift can move it into a neighbouring month or year.
std::int64_t LocalTime(int year, int month, int day = 15) {
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

const int kThisYear = QDate::currentDate().year();

// The sizes add up to 3616 bytes in 11 files, which the percentages and totals written out in the
// tests rest on. This year's files are dated January, the one month that has begun whenever the
// tests run.
std::vector<ScriptFile> Files() {
    return {
        { "/r", "photo.JPG", 100, kRegular, LocalTime(kThisYear, 1), "jpg", FileKind::Regular },
        { "/r", "notes.txt", 30, kRegular, LocalTime(kThisYear - 1, 6), "txt", FileKind::Regular },
        { "/r", "run", 7, kExecutable, LocalTime(2019, 7), "", FileKind::Executable },
        { "/r", "link.jpg", 20, kLink, kNoTime, "jpg", FileKind::Link },
        { "/r", "backup.TAR.GZ", 400, kRegular, LocalTime(1960, 3), "tar.gz", FileKind::Regular },
        { "/r", ".bashrc", 3, kRegular, LocalTime(kThisYear + 3, 2), "", FileKind::Regular },
        { "/r/a", "x.jpg", 1000, kRegular, LocalTime(kThisYear - 1, 6), "jpg", FileKind::Regular },
        { "/r/a", "README", 5, kRegular, LocalTime(2019, 7), "", FileKind::Regular },
        { "/r/a/deep", "y.jpg", 1, kRegular, LocalTime(kThisYear, 1), "jpg", FileKind::Regular },
        { "/r/b", "z.jpg", 2000, kRegular, LocalTime(kThisYear - 1, 12), "jpg", FileKind::Regular },
        { "/r/b", "w.txt", 50, kRegular, kNoTime, "txt", FileKind::Regular },
    };
}

// Categories that do not hang on the desktop's MIME database.
FileCategories TestCategories() {
    FileCategories categories;
    // Takes the category's present style and replaces its patterns alone, so the name that the
    // tests look rows up by stays as it was.
    const auto add = [&](Category category, std::string pattern) {
        CategoryStyle style = categories.Style(category);
        style.patterns = { std::move(pattern) };
        categories.SetStyle(category, style);
    };
    add(Category::Images, "*.jpg");
    add(Category::Documents, "*.txt");
    add(Category::Archives, "*.tar.gz");
    return categories;
}

using Figures = std::map<std::string, std::string>;

// The tree's rows of the File Types and File Ages windows against the
// scripted files, counted here on their own.
class FileStatsWindowsTest : public MainWindowTest {
protected:
    FileStatsWindowsTest() { Script(Files()); }

    // Replaces both the expected list and the reader's directories, so the two agree. The
    // subdirectories are fixed here; /r/b stays listed even when no file is left in it. A change
    // takes effect in the windows only after a Go or Recalculate reads it.
    void Script(const std::vector<ScriptFile>& files) {
        script = files;
        std::map<std::string, std::vector<ScriptedReader::Entry>> dirs
            = { { "/r", { Sub("a"), Sub("b") } }, { "/r/a", { Sub("deep") } }, { "/r/a/deep", {} }, { "/r/b", {} } };
        for (const ScriptFile& file : files) {
            ScriptedReader::Entry entry = velmora::File(file.name, file.size);
            entry.mode = file.mode;
            entry.mtime = file.mtime;
            dirs[file.dir].push_back(entry);
        }
        for (auto& [path, entries] : dirs)
            reader->AddDir(path, entries);
    }

    // Dereferences a pointer that is null until the window is first shown, so OpenTypes or the
    // menu entry has to come first.
    FileTypesWindow& Types() { return *window.FileTypes(); }
    FileAgesWindow& Ages() { return *window.FileAges(); }
    // The entry toggles, so calling this with the window already open would hide it and fail the
    // visibility check. A failed ASSERT leaves only this helper, not the test that called it.
    void OpenTypes() {
        Trigger("mnuFileTypes");
        ASSERT_NE(window.FileTypes(), nullptr);
        ASSERT_TRUE(Types().isVisible());
        // Puts the window on the same categories that ExpectedTypes counts by; otherwise the rows
        // would hang on whatever categories are in force.
        Types().SetCategories(categories);
    }
    void OpenAges() {
        Trigger("mnuFileAges");
        ASSERT_NE(window.FileAges(), nullptr);
        ASSERT_TRUE(Ages().isVisible());
    }

    // Every row of the tree as "parent/name" -> "files,bytes".
    static Figures Shown(const StatsTreeModel& model, const QModelIndex& parent = {}, const std::string& above = {}) {
        Figures figures;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const StatsRow& one = model.RowAt(index);
            const std::string name = above + one.name.toStdString();
            figures[name] = std::to_string(one.files) + "," + std::to_string(one.bytes);
            figures.merge(Shown(model, index, name + "/"));
        }
        return figures;
    }
    // The texts of one level as shown, a row a line.
    static std::string Texts(const StatsTreeModel& model, const QModelIndex& parent = {}) {
        std::string text;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            for (int column = 0; column < model.columnCount(); ++column)
                text.append(column ? "\t" : "").append(model.CellText(model.index(row, column, parent)).toStdString());
            text += "\n";
        }
        return text;
    }
    // The rows out of the order by size, at any level; none when in order.
    static std::string BySize(const StatsTreeModel& model, Qt::SortOrder order, const QModelIndex& parent = {}) {
        std::string wrong;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (row > 0) {
                const std::int64_t before = model.RowAt(model.index(row - 1, 0, parent)).bytes;
                const std::int64_t here = model.RowAt(index).bytes;
                // Compares each row with the one before it under the same parent. Equal sizes pass
                // in both directions, since their order among themselves is not fixed.
                if (order == Qt::DescendingOrder ? here > before : here < before)
                    wrong += model.RowAt(index).name.toStdString() + " ";
            }
            wrong += BySize(model, order, index);
        }
        return wrong;
    }
    // One level only, in the order shown and parted by blanks, which makes the sort order itself
    // comparable.
    static std::string Names(const StatsTreeModel& model, const QModelIndex& parent = {}) {
        std::string text;
        for (int row = 0; row < model.rowCount(parent); ++row)
            text.append(row ? " " : "").append(model.RowAt(model.index(row, 0, parent)).name.toStdString());
        return text;
    }

    // The scripted files at or below top, by category and extension.
    Figures ExpectedTypes(const std::string& top) const {
        std::map<std::string, std::pair<std::uint64_t, std::int64_t>> sums;
        for (const ScriptFile& file : script) {
            // The slash after top matters: with "/r/a" it takes in "/r/a/deep" but would not take
            // "/r/ab". The first comparison lets in the files of top itself.
            if (file.dir != top && file.dir.rfind(top + "/", 0) != 0)
                continue;
            const std::string category = categories.Style(categories.Of(file.extension, file.kind)).name;
            const std::string extension = file.extension.empty() ? "(none)" : "*." + file.extension;
            // Each file counts twice, once for its category and once for the extension below it,
            // just as Shown lists a parent and its child.
            for (const std::string& name : { category, category + "/" + extension }) {
                sums[name].first += 1;
                sums[name].second += file.size;
            }
        }
        Figures figures;
        for (const auto& [name, sum] : sums)
            figures[name] = std::to_string(sum.first) + "," + std::to_string(sum.second);
        return figures;
    }

    // Walks down one level per slash, so "A/B" is the row B under the top row A, and an empty path
    // gives the root. A missing row has to be reported here: the invalid index returned also means
    // the root, and a caller would go on reading the top level unawares.
    QModelIndex RowNamed(const StatsTreeModel& model, const std::string& path) {
        QModelIndex at;
        std::string rest = path;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string name = rest.substr(0, slash);
            rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            QModelIndex found;
            for (int row = 0; row < model.rowCount(at) && !found.isValid(); ++row)
                if (model.RowAt(model.index(row, 0, at)).name.toStdString() == name)
                    found = model.index(row, 0, at);
            if (!found.isValid()) {
                ADD_FAILURE() << "no row " << path;
                return {};
            }
            at = found;
        }
        return at;
    }
    // The directories at or below top by their own files of the category,
    // as Locate lists them.
    std::string LocatedOf(const std::string& top, Category category) const {
        // Sums go to the file's own directory and not to those above it: for the .jpg files /r
        // gets only the 100 bytes of photo.JPG.
        std::map<std::string, std::pair<std::uint64_t, std::int64_t>> sums;
        for (const ScriptFile& file : script)
            if ((file.dir == top || file.dir.rfind(top + "/", 0) == 0)
                && categories.Of(file.extension, file.kind) == category) {
                sums[file.dir].first += 1;
                sums[file.dir].second += file.size;
            }
        std::vector<std::pair<std::string, std::pair<std::uint64_t, std::int64_t>>> order(sums.begin(), sums.end());
        // Largest first. Being stable, the sort leaves directories of equal size in the path order
        // of the map they come from.
        std::stable_sort(
            order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
        std::string text;
        for (const auto& [dir, sum] : order)
            text += dir + "\t" + std::to_string(sum.first) + "\t"
                + NumberText(static_cast<double>(sum.second)).toStdString() + "\n";
        return text;
    }
    static std::string Located(StatsWindow& stats) {
        std::string text;
        for (int row = 0; row < stats.Found().rowCount(); ++row)
            for (int column = 0; column < LocatedModel::NumColumns; ++column)
                text.append(stats.Found().CellText(row, column).toStdString()).append(column == 2 ? "\n" : "\t");
        return text;
    }
    // A real click in the middle of the section, so that the header's own handling does the
    // sorting. As the tests use it, the first click on a column sorts ascending and a second one
    // on the same column descending.
    void ClickHeader(QTreeView& tree, int column) {
        QHeaderView* header = tree.header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    }
    // The item's Size and Files as the status bar says them.
    std::string FiguresOf(const std::string& key) {
        const tItem* item = window.Items.Find(key);
        if (!item)
            return "no item " + key;
        return key + ": " + FigureText(item->iFiles).toStdString() + (item->iFiles == 1 ? " file, " : " files, ")
            + SizeFigure(item->nSize).toStdString();
    }
    static std::string Status(StatsWindow& stats) { return stats.statusBar()->currentMessage().toStdString(); }

    // What the expected figures are counted from. A test that changes the tree has to bring it up
    // to date, through Script or, as after the move to the trash, directly.
    std::vector<ScriptFile> script;
    FileCategories categories = TestCategories();
};

} // namespace

// Both entries toggle a window of their own, F3 and F4; a close by the
// frame unchecks the entry, and each keeps its own place.
TEST_F(FileStatsWindowsTest, ToolsEntriesToggleWindowsThatKeepTheirPlaces) {
    // One row for each entry. The made function is asked anew since there is no window to point to
    // before the first Trigger, and the two places differ so that a mix-up of the sections would
    // show.
    struct Case {
        const char* entry;
        QKeySequence key;
        const char* section;
        QRect place;
        std::function<ToolWindow*(MainWindow&)> made;
    };
    const Case cases[] = {
        { "mnuFileTypes", QKeySequence(Qt::Key_F3), "FileTypesWindow", QRect(40, 70, 600, 420),
            [](MainWindow& main) -> ToolWindow* { return main.FileTypes(); } },
        { "mnuFileAges", QKeySequence(Qt::Key_F4), "FileAgesWindow", QRect(90, 110, 520, 380),
            [](MainWindow& main) -> ToolWindow* { return main.FileAges(); } },
    };
    std::vector<QRect> placed;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.entry);
        QAction* entry = Control<QAction>(one.entry);
        EXPECT_TRUE(entry->isCheckable());
        EXPECT_EQ(entry->shortcut(), one.key);
        EXPECT_EQ(one.made(window), nullptr) << "made when first shown";
        Trigger(one.entry);
        ToolWindow* made = one.made(window);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isWindow());
        EXPECT_TRUE(made->isVisible());
        EXPECT_TRUE(entry->isChecked());
        // Hides the window without destroying it: the same pointer is used on through the next
        // Trigger and the close.
        Trigger(one.entry);
        EXPECT_FALSE(made->isVisible());
        EXPECT_FALSE(entry->isChecked());
        Trigger(one.entry);
        made->setGeometry(one.place);
        // Read back instead of taking one.place, because the window system may adjust what was
        // asked for.
        placed.push_back(made->geometry());
        made->close();
        EXPECT_FALSE(entry->isChecked()) << "the entry follows a close by the frame";
        EXPECT_TRUE(ReadSetting("Velmora", one.section, "Geometry").has_value());
    }
    // A second main window with a session of its own shares only the stored settings with the
    // first, so places that match must have come from there.
    TestSession other;
    MainWindow second(QStringLiteral("/r"), other.session);
    second.ShowFileTypes(true);
    second.ShowFileAges(true);
    EXPECT_EQ(second.FileTypes()->geometry(), placed[0]);
    EXPECT_EQ(second.FileAges()->geometry(), placed[1]);
}

// Opened before the Go, the window follows it: rows by category and
// extension equal to the files counted here, totals equal to the root's
// figures, largest first and sortable by every column, what is open kept.
TEST_F(FileStatsWindowsTest, TypesAreTheItemsFilesByCategoryAndExtension) {
    OpenTypes();
    // Watches the model from before the Go, so every change of rows during the refresh and the
    // sorts below is checked; Fatal ends the run at the first broken rule of the model.
    QAbstractItemModelTester tester(&Types().Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(Status(Types()), "No item shown");
    ClickGo();
    EXPECT_EQ(Shown(Types().Model()), ExpectedTypes("/r"));
    const tItem& root = *window.Items.Find("/r");
    EXPECT_EQ(Types().Model().Files(), static_cast<std::uint64_t>(root.iFiles));
    EXPECT_EQ(static_cast<double>(Types().Model().Bytes()), root.nSize);
    EXPECT_EQ(Status(Types()), FiguresOf("/r"));
    EXPECT_EQ(Status(Types()), "/r: 11 files, 3,616 bytes");

    // Largest first, at every level; Links and Executables by the files' kinds.
    const StatsTreeModel& model = Types().Model();
    EXPECT_EQ(BySize(model, Qt::DescendingOrder), "");
    // Of 3616 bytes the link's 20 are 0.55 %, shown as 0.6 %, and the 7 bytes of run are 0.19 %,
    // shown as 0.2 %. link.jpg keeps its extension but is listed by its kind.
    EXPECT_EQ(Texts(model, RowNamed(model, "Symbolic links")), "*.jpg\t1\t20\t0.6 %\n");
    EXPECT_EQ(Texts(model, RowNamed(model, "Executables")), "(none)\t1\t7\t0.2 %\n");
    const std::string jpgIn = categories.Style(categories.Of("jpg", FileKind::Regular)).name;
    const int sizeColumn = model.ColumnOf(StatsTreeModel::Column::Size);
    // 100 + 1000 + 1 + 2000 bytes; the 20 of link.jpg are counted under Symbolic links.
    EXPECT_EQ(model.CellText(RowNamed(model, jpgIn + "/*.jpg").siblingAtColumn(sizeColumn)).toStdString(), "3,101");

    // Opened, a row stays open across a refresh and every sort.
    QTreeView& tree = Types().Tree();
    tree.expand(RowNamed(model, jpgIn));
    window.ShowNode("/r");
    EXPECT_TRUE(tree.isExpanded(RowNamed(model, jpgIn)));
    ClickHeader(tree, model.ColumnOf(StatsTreeModel::Column::Name));
    EXPECT_TRUE(tree.isExpanded(RowNamed(model, jpgIn)));
    EXPECT_FALSE(tree.isExpanded(RowNamed(model, "Symbolic links")));
    std::vector<std::string> names;
    // Names with a slash are extensions below a category; only the top level is wanted here.
    for (const auto& [name, figures] : ExpectedTypes("/r"))
        if (name.find('/') == std::string::npos)
            names.push_back(name);
    // The map orders by bytes, the tree by the locale, so the expected names have to be sorted
    // again with the locale's comparison.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return QString::localeAwareCompare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    std::string byName;
    for (const std::string& name : names)
        byName.append(byName.empty() ? "" : " ").append(name);
    EXPECT_EQ(Names(model), byName);
    ClickHeader(tree, model.ColumnOf(StatsTreeModel::Column::Name));
    std::reverse(names.begin(), names.end());
    // Category names may hold blanks, as "Symbolic links" does, so the start of the text is
    // compared by the length of the expected first name.
    EXPECT_EQ(Names(model).substr(0, names.front().size()), names.front()) << "descending";
    // By files: the jpg files' category has the most, five (of two kinds when
    // the categories put *.jpg links apart).
    ClickHeader(tree, model.ColumnOf(StatsTreeModel::Column::Files));
    // The second click turns the order around and brings the largest count to the top.
    ClickHeader(tree, model.ColumnOf(StatsTreeModel::Column::Files));
    EXPECT_EQ(model.RowAt(model.index(0, 0)).name.toStdString(), jpgIn);
    ClickHeader(tree, model.ColumnOf(StatsTreeModel::Column::SizeShare));
    // Sorted by share but checked by bytes: all shares are of the same total, so both give the
    // same order.
    EXPECT_EQ(BySize(model, Qt::AscendingOrder), "") << "smallest first";
    EXPECT_TRUE(tree.isExpanded(RowNamed(model, jpgIn)));

    {
        const SizesKept kept;
        Trigger("mnuSizesReadable");
        // 3101 / 1024 is 3.03 and, for the status line, 3616 / 1024 is 3.53.
        EXPECT_EQ(
            model.CellText(RowNamed(model, jpgIn + "/*.jpg").siblingAtColumn(sizeColumn)).toStdString(), "3.03 KiB");
        EXPECT_EQ(Status(Types()), "/r: 11 files, 3.53 KiB");
        Trigger("mnuSizesBytes");
    }

    // The dialog's OK puts other categories in force: the window follows.
    FileCategories chosen = categories;
    CategoryStyle images = chosen.Style(Category::Images);
    // The pattern is taken from Images as well as given to Videos, so that *.jpg belongs to one of
    // these two only.
    images.patterns.clear();
    chosen.SetStyle(Category::Images, images);
    CategoryStyle videos = chosen.Style(Category::Videos);
    videos.patterns = { "*.jpg" };
    chosen.SetStyle(Category::Videos, videos);
    // The categories in force outlive this test's windows, so they are put back at the end for the
    // tests that follow in the same process.
    const FileCategories before = CategoriesInForce();
    SetCategoriesInForce(chosen);
    EXPECT_TRUE(RowNamed(model, videos.name + "/*.jpg").isValid());
    SetCategoriesInForce(before);
}

// Years from the oldest to this one, empty ones too, a future one that holds
// files, unknown times first; months in the locale under this year and the
// last only.
TEST_F(FileStatsWindowsTest, AgesAreYearsAndTheRecentMonths) {
    ClickGo();
    OpenAges();
    const StatsTreeModel& model = Ages().Model();
    QAbstractItemModelTester tester(&Ages().Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The years run on without gaps up to this one. Of the future ones only the year of .bashrc is
    // expected, not the two empty years before it.
    std::vector<std::string> years = { "Unknown" };
    for (int year = 1960; year <= kThisYear; ++year)
        years.push_back(std::to_string(year));
    years.push_back(std::to_string(kThisYear + 3));
    std::string expected;
    for (const std::string& year : years)
        expected.append(expected.empty() ? "" : " ").append(year);
    EXPECT_EQ(Names(model), expected);
    // Cuts out the first two lines: the inner find gives the end of the first, the outer one the
    // end of the second. Unknown holds link.jpg and w.txt, 20 + 50 bytes, which is 2 of 11 files
    // and 1.9 % of 3616 bytes.
    EXPECT_EQ(Texts(model).substr(0, Texts(model).find('\n', Texts(model).find('\n') + 1) + 1),
        "Unknown\t2\t18.2 %\t70\t1.9 %\n1960\t1\t9.1 %\t400\t11.1 %\n");
    EXPECT_EQ(Texts(model, RowNamed(model, "1961")), "");
    EXPECT_EQ(model.CellText(RowNamed(model, "1961").siblingAtColumn(1)).toStdString(), "") << "a year of no files";
    EXPECT_EQ(model.RowAt(RowNamed(model, "2019")).files, 2u);
    EXPECT_EQ(model.RowAt(RowNamed(model, std::to_string(kThisYear + 3))).bytes, 3);
    EXPECT_EQ(Ages().Model().Files(), static_cast<std::uint64_t>(window.Items.Find("/r")->iFiles));
    EXPECT_EQ(Status(Ages()), FiguresOf("/r"));

    // Last year's twelve months, this year's up to this one.
    const QModelIndex last = RowNamed(model, std::to_string(kThisYear - 1));
    // An ASSERT, since the rows 5 and 11 are read below and must exist.
    ASSERT_EQ(model.rowCount(last), 12);
    // A month without files leaves the count and the size blank but still shows both shares as 0.0
    // %.
    EXPECT_EQ(Texts(model, last).substr(0, Texts(model, last).find('\n')), "January\t\t0.0 %\t\t0.0 %");
    EXPECT_EQ(model.RowAt(model.index(5, 0, last)).name, QStringLiteral("June"));
    // notes.txt with 30 bytes and x.jpg with 1000, from two directories but the same month.
    EXPECT_EQ(model.RowAt(model.index(5, 0, last)).bytes, 1030);
    EXPECT_EQ(model.RowAt(model.index(11, 0, last)).bytes, 2000);
    const QModelIndex now = RowNamed(model, std::to_string(kThisYear));
    // Months still to come get no row, so the count grows with the date the test runs on.
    EXPECT_EQ(model.rowCount(now), QDate::currentDate().month());
    EXPECT_EQ(model.RowAt(model.index(0, 0, now)).files, 2u);
    EXPECT_EQ(model.rowCount(RowNamed(model, "2019")), 0);
    EXPECT_EQ(model.rowCount(RowNamed(model, std::to_string(kThisYear + 3))), 0);

    // Sorted by size, largest first; by year again, unknown first.
    ClickHeader(Ages().Tree(), model.ColumnOf(StatsTreeModel::Column::Size));
    ClickHeader(Ages().Tree(), model.ColumnOf(StatsTreeModel::Column::Size));
    // Last year holds 1030 + 2000 = 3030 of the 3616 bytes, more than any other; four characters
    // are its whole name.
    EXPECT_EQ(Names(model).substr(0, 4), std::to_string(kThisYear - 1));
    ClickHeader(Ages().Tree(), model.ColumnOf(StatsTreeModel::Column::Name));
    EXPECT_EQ(Names(model), expected);
}

// The windows show the item whose view the list shows as it walks; a hidden
// one catches up once shown.
TEST_F(FileStatsWindowsTest, WindowsFollowTheList) {
    ClickGo();
    OpenTypes();
    OpenAges();
    EXPECT_EQ(Status(Types()), FiguresOf("/r"));
    ClickRow("/r/a");
    EXPECT_EQ(Shown(Types().Model()), ExpectedTypes("/r/a"));
    EXPECT_EQ(Status(Types()), FiguresOf("/r/a"));
    EXPECT_EQ(Status(Ages()), FiguresOf("/r/a"));
    // /r/a and what lies below it hold files of 2019, last year and this year, so neither Unknown
    // nor 1960 nor the future year has a row.
    std::string since2019;
    for (int year = 2019; year <= kThisYear; ++year)
        since2019.append(year > 2019 ? " " : "").append(std::to_string(year));
    EXPECT_EQ(Names(Ages().Model()), since2019);
    // Closed while the list walks on; opening it again has to bring it to /r/a/deep with no
    // further click in the list.
    Ages().close();
    ClickRow("/r/a/deep");
    EXPECT_EQ(Status(Types()), FiguresOf("/r/a/deep"));
    Trigger("mnuFileAges");
    EXPECT_EQ(Status(Ages()), FiguresOf("/r/a/deep"));
    EXPECT_EQ(Names(Ages().Model()), std::to_string(kThisYear));

    // A snapshot opened: its root.
    TempDir tmp;
    const std::string snapshot = tmp / "srv.json";
    // An ncdu export: two version numbers, a header object and the root directory as an array
    // whose first element describes the directory itself. The stream is a temporary, so the file
    // is written and closed before it is opened below.
    std::ofstream(snapshot) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/srv"},{"name":"f.txt","asize":10},[{"name":"d"},{"name":"g.txt","asize":30}]]])";
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(snapshot) }));
    EXPECT_EQ(Types().Shown().view(), "/srv");
    EXPECT_EQ(Ages().Shown().view(), "/srv");
    EXPECT_EQ(Status(Types()).substr(0, 6), "/srv: ");
}

// Locate lists the directories holding the most of a row's files among
// their own (a category's: all its extensions), kept as the list walks to
// one of them by a click; a double click locates too.
TEST_F(FileStatsWindowsTest, LocateListsDirectoriesAndAClickShowsOne) {
    ClickGo();
    OpenTypes();
    const StatsTreeModel& model = Types().Model();
    const std::string jpgIn = categories.Style(categories.Of("jpg", FileKind::Regular)).name;
    // The button works on the tree's current row, which therefore has to be set before the click.
    Types().Tree().setCurrentIndex(RowNamed(model, jpgIn + "/*.jpg"));
    QTest::mouseClick(&Types().LocateButton(), Qt::LeftButton);
    // The directories come by the size of their own files, not by depth or name. /r has one file
    // here since link.jpg is of another category.
    EXPECT_EQ(Located(Types()), "/r/b\t1\t2,000\n/r/a\t1\t1,000\n/r\t1\t100\n/r/a/deep\t1\t1\n");
    EXPECT_EQ(Types().LocatedCaption().text(), QStringLiteral("Directories in /r with the most of *.jpg:"));

    const QModelIndex row = Types().Found().index(1, 0);
    QTest::mouseClick(
        Types().LocatedList().viewport(), Qt::LeftButton, {}, Types().LocatedList().visualRect(row).center());
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" })) << "the list shows /r/a's view";
    EXPECT_EQ(Status(Types()), FiguresOf("/r/a"));
    // The window now shows /r/a, but the list still holds what was found in /r, so a user can go
    // on to the next directory in it.
    EXPECT_EQ(Located(Types()), "/r/b\t1\t2,000\n/r/a\t1\t1,000\n/r\t1\t100\n/r/a/deep\t1\t1\n");

    // A category: every extension of it, here in /r/a; other types of the
    // directory are not counted.
    const Category none = categories.Of("", FileKind::Regular);
    const QModelIndex category = RowNamed(model, categories.Style(none).name);
    // Taken before the collapse below and still right after it: closing a row moves only the rows
    // beneath it.
    const QRect at = Types().Tree().visualRect(category);
    Types().Tree().collapse(category); // opened to show *.jpg when that was its
    // Through the window system, which makes the double click of the second press.
    QTest::mouseDClick(
        Types().windowHandle(), Qt::LeftButton, {}, Types().Tree().viewport()->mapTo(&Types(), at.center()));
    EXPECT_EQ(Located(Types()), LocatedOf("/r/a", none));
    EXPECT_FALSE(Types().Tree().isExpanded(category)) << "a double click locates, it does not open";

    // Ages: a year's months.
    ClickRow("/r");
    OpenAges();
    Ages().LocateRow(RowNamed(Ages().Model(), std::to_string(kThisYear - 1)));
    // The year takes in both its months with files: z.jpg from December, x.jpg and notes.txt from
    // June.
    EXPECT_EQ(Located(Ages()), "/r/b\t1\t2,000\n/r/a\t1\t1,000\n/r\t1\t30\n");
    Ages().LocateRow(RowNamed(Ages().Model(), "Unknown"));
    EXPECT_EQ(Located(Ages()), "/r/b\t1\t50\n/r\t1\t20\n");
}

// After Move to Trash and Recalculate the rows and totals are those of the
// tree as it is then, without a new Go.
TEST_F(FileStatsWindowsTest, TrashAndRecalculateLeaveTheRightFigures) {
    std::vector<std::string> moved;
    // The check passes every item, and the move only notes the path and reports success, so the
    // test sees what was asked to be moved.
    scripted.session.trash.check = [](const TrashItem&) { return Result<TrashCheck>(TrashCheck {}); };
    scripted.session.trash.move = [&](const TrashItem& item, const TrashCheck&) {
        moved.push_back(item.path);
        return Result<Trashed>(Trashed { "/trash", "b" });
    };
    ClickGo();
    OpenTypes();
    OpenAges();
    const std::string jpgIn = categories.Style(categories.Of("jpg", FileKind::Regular)).name;
    // Fills the list of directories before the move, so that it can be seen to be made anew
    // afterwards.
    Types().Tree().setCurrentIndex(RowNamed(Types().Model(), jpgIn + "/*.jpg"));
    Types().LocateRow(Types().Tree().currentIndex());

    View()->selectionModel()->setCurrentIndex(
        View()->indexAt(RowPoint("/r/b")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The answer to the question the command asks; it has to be waiting before Trigger.
    answers = { Answer::Yes };
    Trigger("mnuTrash");
    QApplication::processEvents();
    ASSERT_EQ(moved, std::vector<std::string> { "/r/b" });
    std::vector<ScriptFile> left;
    for (const ScriptFile& file : script)
        if (file.dir != "/r/b")
            left.push_back(file);
    // Only the expected list changes here, not the reader, because the figures must be right
    // without reading the tree again.
    script = left;
    EXPECT_EQ(Shown(Types().Model()), ExpectedTypes("/r"));
    EXPECT_EQ(Status(Types()), FiguresOf("/r"));
    EXPECT_EQ(Status(Ages()), FiguresOf("/r"));
    // 3616 less the 2000 and 50 bytes that lay in /r/b.
    EXPECT_EQ(Types().Model().Bytes(), 1566);
    EXPECT_EQ(Located(Types()), "/r/a\t1\t1,000\n/r\t1\t100\n/r/a/deep\t1\t1\n") << "located anew";
    // w.txt went with /r/b, which leaves the 20 bytes of link.jpg.
    EXPECT_EQ(Ages().Model().RowAt(RowNamed(Ages().Model(), "Unknown")).bytes, 20);

    // /r/a grows and loses README while the types window is closed.
    Types().close();
    std::vector<ScriptFile> now;
    for (const ScriptFile& file : script)
        if (file.name != "README")
            now.push_back(file);
    now.push_back({ "/r/a", "clip.MP4", 7000, kRegular, LocalTime(2019, 1), "mp4", FileKind::Regular });
    Script(now);
    ClickRow("/r/a");
    Trigger("mnuRecalculate");
    Trigger("mnuFileTypes");
    // The view the list shows after it, whichever that is.
    const std::string shown(Types().Shown().view());
    EXPECT_EQ(shown, window.List1().Text(0, 0).toStdString());
    EXPECT_EQ(Shown(Types().Model()), ExpectedTypes(shown));
    EXPECT_EQ(Status(Types()), FiguresOf(shown));
    ClickRow("/r/a");
    EXPECT_EQ(Shown(Types().Model()), ExpectedTypes("/r/a"));
    EXPECT_EQ(Status(Types()), FiguresOf("/r/a"));
    EXPECT_EQ(Status(Ages()), FiguresOf("/r/a"));
    // clip.MP4 alone; with README still counted it would be 7005.
    EXPECT_EQ(Ages().Model().RowAt(RowNamed(Ages().Model(), "2019")).bytes, 7000) << "README gone";
}

// A directory's own blocks show under Other, files of no extension as
// "(none)"; an item gone from the store shows nothing.
TEST(FileStatsWindows, DirectoryBlocksAndNoExtensionOfAStoreMadeByHand) {
    ItemStore items;
    auto root = std::make_shared<tItem>();
    root->sPath = Text("/s");
    root->bDone = kTrue;
    items.Add(root);
    OwnFiles own;
    // The last argument is the number of files: the blocks add 4096 bytes but no file, while the
    // two calls below leave it out and count as one file each.
    own.Add({}, FileKind::DirectoryBlocks, kNoMonth, 4096, 0);
    own.Add("Makefile", FileKind::Regular, kNoMonth, 10);
    // The byte 0xff is never valid in UTF-8, so the extension is shown with the replacement
    // character U+FFFD.
    own.Add("a.weird\xff", FileKind::Regular, kNoMonth, 5);
    items.SetStats(*root, own);
    FileTypesWindow types(items, nullptr, FileCategories());
    types.Follow(Text("/s"));
    types.show();
    const StatsTreeModel& model = types.Model();
    // All three entries have to fall into a single category; the rows below are read from it.
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex other = model.index(0, 0);
    EXPECT_EQ(model.RowAt(other).name.toStdString(), "Other");
    std::string rows;
    for (int row = 0; row < model.rowCount(other); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            rows.append(model.CellText(model.index(row, column, other)).toStdString())
                .append(column == 3 ? "\n" : "\t");
    // Of 4111 bytes these are 4096, 10 and 5. The blocks' count of files is left blank, yet their
    // bytes are part of the total in the status line.
    EXPECT_EQ(rows, "(directory blocks)\t\t4,096\t99.6 %\n(none)\t1\t10\t0.2 %\n*.weird\uFFFD\t1\t5\t0.1 %\n");
    EXPECT_EQ(types.statusBar()->currentMessage().toStdString(), "/s: 2 files, 4,111 bytes");
    types.Follow(Text("/gone"));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(types.statusBar()->currentMessage().toStdString(), "No item shown");
    types.close();
}

} // namespace velmora

// Find Files through the real widgets: a small tree on the disk scanned by
// the window, the dialog filled and accepted, the results window's rows,
// clicks and Item menu; prompts answered through the session's host.
#include "readahead/ReadAheadReader.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/FindDialog.h"
#include "ui/FindResultsWindow.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// What the test types into the dialog.
struct Criteria {
    // The tests name these fields in designated initialisers, which must follow the order of
    // declaration, so moving a field breaks them. What a test leaves out keeps its default, and
    // with all defaults every file and directory below the root is found.
    std::string name {};
    NameKind kind = NameKind::Wildcard;
    bool caseSensitive = false;
    std::string min {};
    SizeUnit minUnit = SizeUnit::Bytes;
    std::string max {};
    SizeUnit maxUnit = SizeUnit::Bytes;
    std::optional<QDate> newer {};
    std::optional<QDate> older {};
    FindWhat what = FindWhat::Both;
    FindWhere where = FindWhere::WholeScan;
};

void SetMtime(const std::string& path, std::int64_t seconds) {
    // The first entry is the access time, left as it is by UTIME_OMIT. AT_SYMLINK_NOFOLLOW would
    // set the time of a link itself, not of its target.
    const timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(seconds), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A tree of a few names, sizes and times on the disk, scanned by the
// window through the reader the program uses; the trash in the test's own
// directory.
class FindWindowTest : public SnapshotTest {
protected:
    FindWindowTest() {
        Global::ClusterSize = 0; // lengths as they are keep the figures readable
        // Of the files made below only a/deep/Big.ISO, at 20000 bytes, reaches this threshold and
        // gets an item in the list; the others count only in their directories' totals.
        Global::FileThreshold = 10000;
        // Copied into a string, because the setenv that follows may invalidate the pointer getenv
        // gave.
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            m_data = data;
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        fs::create_directories(root + "/a/deep");
        fs::create_directories(root + "/b/node_modules");
        // The totals the tests expect follow from these sizes: a/deep holds 20000, a holds 5000 +
        // 10 + 20000 = 25010, b/node_modules holds 50 and b holds 300 + 50 = 350.
        MakeFile(root + "/a/report.iso", 5000);
        MakeFile(root + "/a/notes.txt", 10);
        MakeFile(root + "/a/deep/Big.ISO", 20000);
        MakeFile(root + "/b/old.iso", 300);
        MakeFile(root + "/b/node_modules/x.js", 50);
        MakeFile(root + "/c.iso", 1);
        // The byte 0xff cannot occur in UTF-8, so this name shows whether a path survives the
        // search and the rows byte for byte.
        MakeFile(root + "/\xff.iso", 7);
        SetMtime(root + "/b/old.iso", 1590969600); // 2020-06-01
    }
    ~FindWindowTest() override {
        if (m_data)
            setenv("XDG_DATA_HOME", m_data->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    // The window over a session reading by reader, the tree scanned.
    void Open(std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, 4)) {
        // The session comes first because the window is built on a reference to it. Its prompts
        // are noted in boxes and answered from answers, so no test has to deal with a message box.
        session.emplace(std::move(reader));
        session->answerPrompt = Answering(boxes, answers);
        window.emplace(QString::fromStdString(root), *session, std::make_unique<NotingDesktop>(started, bare));
        window->show();
        // The window loads the settings: the test's own again.
        Global::ClusterSize = 0;
        // Both globals are put back before the click on Go, since the scan it starts depends on
        // them.
        Global::FileThreshold = 10000;
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("GoButton")), Qt::LeftButton);
    }
    void Trigger(const char* entry) {
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }
    // An entry of the results window's Item menu.
    void TriggerOnResult(const char* entry) {
        QAction* action = Results().findChild<QAction*>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr) << entry;
        action->trigger();
    }

    static void Fill(FindDialog& dialog, const Criteria& c) {
        // The unused pointer argument only carries the widget's type: T is deduced from it, which
        // spares each call the clumsy syntax for naming a lambda's template argument. A name not
        // found is reported together with the name.
        const auto child = [&dialog]<typename T>(T*, const char* name) {
            T* found = dialog.findChild<T*>(QString::fromLatin1(name));
            EXPECT_NE(found, nullptr) << name;
            return found;
        };
        child((QLineEdit*)nullptr, "txtFindName")->setText(QString::fromStdString(c.name));
        // The enum's value is used as the index, so the entries of this combo box, and of the two
        // for the units, must stand in the order of their enums.
        child((QComboBox*)nullptr, "cboNameKind")->setCurrentIndex(static_cast<int>(c.kind));
        child((QCheckBox*)nullptr, "chkCaseSensitive")->setChecked(c.caseSensitive);
        child((QLineEdit*)nullptr, "txtMinSize")->setText(QString::fromStdString(c.min));
        child((QComboBox*)nullptr, "cboMinUnit")->setCurrentIndex(static_cast<int>(c.minUnit));
        child((QLineEdit*)nullptr, "txtMaxSize")->setText(QString::fromStdString(c.max));
        child((QComboBox*)nullptr, "cboMaxUnit")->setCurrentIndex(static_cast<int>(c.maxUnit));
        // The box is set in both cases, not only ticked, because the dialog comes back with the
        // criteria of the last search and an old date would otherwise still narrow this one.
        child((QCheckBox*)nullptr, "chkNewer")->setChecked(c.newer.has_value());
        if (c.newer)
            child((QDateEdit*)nullptr, "dateNewer")->setDate(*c.newer);
        child((QCheckBox*)nullptr, "chkOlder")->setChecked(c.older.has_value());
        if (c.older)
            child((QDateEdit*)nullptr, "dateOlder")->setDate(*c.older);
        child((QRadioButton*)nullptr,
            c.what == FindWhat::Files             ? "optFiles"
                : c.what == FindWhat::Directories ? "optDirectories"
                                                  : "optBoth")
            ->setChecked(true);
        child((QRadioButton*)nullptr, c.where == FindWhere::WholeScan ? "optWholeScan" : "optShownItem")
            ->setChecked(true);
    }
    // Tools > Find Files, the dialog filled and OK pressed once it is up; a
    // dialog that stays open (a refusal) is cancelled. Whether OK closed it.
    bool Search(const Criteria& c, const std::function<void(FindDialog&)>& look = {}) {
        bool closed = false;
        // The dialog is modal, so this has to be queued before Trigger, which returns only when
        // the dialog has gone. The search too has ended by then, which lets the tests read the
        // rows straight after Search.
        QTimer::singleShot(0, &*window, [&] {
            auto* dialog = qobject_cast<FindDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Called before Fill, so the caller sees the dialog as it opened, with the criteria it
            // kept.
            if (look)
                look(*dialog);
            Fill(*dialog, c);
            dialog->Ok();
            // Accepting hides the dialog, so one still visible has refused. It must be rejected
            // here, or its event loop would go on and Trigger would never return. If no dialog
            // came up, closed stays false as well.
            closed = !dialog->isVisible();
            if (!closed)
                dialog->reject();
        });
        Trigger("mnuFindFiles");
        return closed;
    }

    // The window has no results window until a search has been accepted, so this may be called
    // only after one.
    FindResultsWindow& Results() { return *window->FindResults(); }
    const FindResultsModel& Rows() { return Results().Model(); }
    // The rows as shown, a line each: the path below the root, its type, its size.
    std::string Shown() {
        std::string text;
        for (int row = 0; row < Rows().rowCount(); ++row) {
            // Cuts the root and the slash after it: with the root "/x/t", "/x/t/a/deep" becomes
            // "a/deep". The root itself must not be among the rows, as substr would throw for a
            // path that short.
            const Found& found = Rows().At(row);
            text.append(found.path.substr(root.size() + 1))
                .append(found.directory ? "\tDir\t" : "\tFile\t")
                .append(std::to_string(found.size))
                .append("\n");
        }
        return text;
    }
    std::vector<std::string> InFoundOrder() {
        std::vector<std::string> paths;
        // The order in which the search came upon the results, whatever column the rows are sorted
        // by; the tests of Stop compare it.
        for (const Found& found : Rows().InFoundOrder())
            paths.push_back(found.path);
        return paths;
    }
    void SelectResult(const std::string& relative) {
        const int row = Rows().RowOf(root + "/" + relative);
        ASSERT_GE(row, 0) << relative;
        // Goes through the selection model, so the row need not be in sight, and takes the whole
        // row as a click on it would.
        Results().List().selectionModel()->setCurrentIndex(
            Results().Model().index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void ClickResult(const std::string& relative) {
        const int row = Rows().RowOf(root + "/" + relative);
        ASSERT_GE(row, 0) << relative;
        QTableView& list = Results().List();
        // visualRect gives a place relative to the viewport, so a row out of sight has to be
        // scrolled in first or the click would land on nothing.
        list.scrollTo(Rows().index(row, 0));
        QTest::mouseClick(
            list.viewport(), Qt::LeftButton, {}, list.visualRect(Results().Model().index(row, 0)).center());
    }
    std::vector<std::string> ListPaths() {
        std::vector<std::string> paths;
        // These are the rows of the main window's list, not those of the results window.
        for (int r = 0; r < window->List1().Count(); ++r)
            paths.push_back(window->List1().Model().RowAt(r).path.str());
        return paths;
    }

    // Initialised before the constructor's body, which builds the tree below it.
    const std::string root = tmp / "t";
    // The order of these members matters: window is declared last and so destroyed first, while
    // the session it refers to and the lists its prompts and desktop write into still exist.
    std::optional<ScanSession> session;
    std::vector<MessageBoxRequest> boxes;
    std::deque<Answer> answers;
    std::vector<std::string> started;
    bool bare = false;
    std::optional<MainWindow> window;

private:
    // Without a value the variable was not set at all, and the destructor then removes it again
    // instead of leaving it empty.
    std::optional<std::string> m_data;
};

struct SearchCase {
    const char* name;
    Criteria criteria;
    // The text Shown() must give: path, type and size parted by tabs, a line for each row.
    std::string shown;
};

// Each criterion alone and some together, over the whole scan, the rows
// largest first.
TEST_F(FindWindowTest, FindsWhatTheCriteriaSelectLargestFirst) {
    Open();
    // Both size limits include their own value: from 50 to 20000, b/node_modules at 50 and a/deep
    // at 20000 are found, while a at 25010 is not. At least 1 KiB is 1024 bytes, which leaves out
    // b/old.iso at 300 though its name contains an "o". In "[!a-z]*" with case the first character
    // must not be a small letter, which holds for the B of Big.ISO and for the single byte 0xff.
    const SearchCase cases[] = {
        { "wildcard ignoring case", { .name = "*.iso" },
            "a/deep/Big.ISO\tFile\t20000\na/report.iso\tFile\t5000\nb/old.iso\tFile\t300\n\xff.iso\tFile\t7\n"
            "c.iso\tFile\t1\n" },
        { "wildcard of case", { .name = "*.iso", .caseSensitive = true },
            "a/report.iso\tFile\t5000\nb/old.iso\tFile\t300\n\xff.iso\tFile\t7\nc.iso\tFile\t1\n" },
        { "a set's negation, a byte not UTF-8 one character", { .name = "[!a-z]*", .caseSensitive = true },
            "a/deep/Big.ISO\tFile\t20000\n\xff.iso\tFile\t7\n" },
        { "expression, directories", { .name = "^node_", .kind = NameKind::Regex, .what = FindWhat::Directories },
            "b/node_modules\tDir\t50\n" },
        { "contains, at least", { .name = "O", .kind = NameKind::Contains, .min = "1", .minUnit = SizeUnit::KiB },
            "a/deep/Big.ISO\tFile\t20000\na/report.iso\tFile\t5000\n" },
        { "at most, files", { .max = "10", .what = FindWhat::Files },
            "a/notes.txt\tFile\t10\n\xff.iso\tFile\t7\nc.iso\tFile\t1\n" },
        { "directories of a size", { .min = "50", .max = "20000", .what = FindWhat::Directories },
            "a/deep\tDir\t20000\nb\tDir\t350\nb/node_modules\tDir\t50\n" },
        { "modified before", { .older = QDate(2021, 1, 1) }, "b/old.iso\tFile\t300\n" },
        { "modified on or after, and a name", { .name = "*.iso", .newer = QDate(2020, 6, 2) },
            "a/deep/Big.ISO\tFile\t20000\na/report.iso\tFile\t5000\n\xff.iso\tFile\t7\nc.iso\tFile\t1\n" },
    };
    for (const SearchCase& c : cases) {
        // Each case opens the dialog anew, and Fill sets every criterion, so nothing of the case
        // before carries over.
        ASSERT_TRUE(Search(c.criteria)) << c.name;
        EXPECT_EQ(Shown(), c.shown) << c.name;
        EXPECT_TRUE(boxes.empty()) << c.name;
    }
    EXPECT_TRUE(Results().isVisible());
    EXPECT_FALSE(Results().StopButton().isVisible());
    // The figures of the last case: 20000 + 5000 + 7 + 1 = 25008 bytes in four files.
    EXPECT_EQ(Results().Status(), QStringLiteral("4 found, 25,008 bytes"));
    // Sixteen characters is the length of a date and time such as "2020-06-01 00:00".
    EXPECT_EQ(Rows().CellText(0, FindResultsModel::ModifiedColumn).size(), 16) << "a time, to the minute";
}

// Below the item whose view the list shows, which the dialog names; the
// criteria of the last search come back with the dialog.
TEST_F(FindWindowTest, LooksBelowTheItemShownAndKeepsTheCriteria) {
    Open();
    const auto row = [&](const std::string& path) {
        const std::vector<std::string> paths = ListPaths();
        return static_cast<int>(std::find(paths.begin(), paths.end(), path) - paths.begin());
    };
    QTableView* list = window->findChild<QTableView*>(QStringLiteral("List1"));
    // The click on a in the main list brings up its view, and so makes it the item the dialog
    // offers to search below.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row(root + "/a"), 0)).center());
    QString named;
    ASSERT_TRUE(Search({ .name = "*.iso", .where = FindWhere::ShownItem },
        [&](FindDialog& dialog) { named = dialog.findChild<QRadioButton*>(QStringLiteral("optShownItem"))->text(); }));
    // The "&" marks the letter that serves as the keyboard shortcut and is part of the text as
    // read from the button.
    EXPECT_EQ(named.toStdString(), "The item &shown: " + root + "/a");
    // The other three .iso files lie outside a and are left out, though the name matches.
    EXPECT_EQ(Shown(), "a/deep/Big.ISO\tFile\t20000\na/report.iso\tFile\t5000\n");

    FindFields kept;
    // Opens the dialog without filling it, so the fields are those kept from the search before.
    // They are copied while the dialog is up, as it is gone once Trigger returns.
    QTimer::singleShot(0, &*window, [&] {
        auto* dialog = qobject_cast<FindDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        kept = dialog->Fields();
        dialog->reject();
    });
    Trigger("mnuFindFiles");
    EXPECT_EQ(kept.name, QStringLiteral("*.iso"));
    EXPECT_EQ(kept.where, FindWhere::ShownItem);
    EXPECT_EQ(Shown(), "a/deep/Big.ISO\tFile\t20000\na/report.iso\tFile\t5000\n") << "Cancel searches nothing";
}

// Every column sorts both ways, equal values largest first, then by path;
// the model holds to its contract while rows come in and are sorted.
TEST_F(FindWindowTest, EveryColumnSortsAndTheSelectionStays) {
    Open();
    // This first search is there to create the results window, whose model the tester needs. The
    // second one then replaces the rows while the tester watches.
    ASSERT_TRUE(Search({}));
    QAbstractItemModelTester tester(&Results().Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(Search({}));
    // Seven files and four directories; the root is not a result of its own.
    ASSERT_EQ(Rows().rowCount(), 11);
    SelectResult("b/old.iso");
    QHeaderView* header = Results().List().horizontalHeader();
    for (const int column : { FindResultsModel::PathColumn, FindResultsModel::TypeColumn,
             FindResultsModel::ModifiedColumn, FindResultsModel::SizeColumn }) {
        // Two clicks on the same header, so that the second turns the order round.
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(
                    header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
            ASSERT_EQ(header->sortIndicatorSection(), column);
            // Read from the header instead of assumed, so the check holds whichever way the first
            // click on a column sorts.
            const bool descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
            // The wanted order is worked out here from the unsorted results, independently of the
            // model's own sort.
            std::vector<Found> expected = Rows().InFoundOrder();
            std::sort(expected.begin(), expected.end(), [&](const Found& a, const Found& b) {
                // One type for all columns: the path goes into the string, the other values into
                // the number, and the unused half is the same for all rows. A directory counts as
                // 1 and a file as 0, so ascending by type puts the files first.
                const auto key = [&](const Found& f) {
                    return column == FindResultsModel::PathColumn ? std::tuple<std::string, std::int64_t>(f.path, 0)
                        : column == FindResultsModel::TypeColumn
                        ? std::tuple<std::string, std::int64_t>("", f.directory)
                        : column == FindResultsModel::ModifiedColumn
                        ? std::tuple<std::string, std::int64_t>("", f.mtime)
                        : std::tuple<std::string, std::int64_t>("", f.size);
                };
                if (key(a) != key(b))
                    return descending ? key(b) < key(a) : key(a) < key(b);
                // Ties are not turned round with the direction. By type descending, the
                // directories come as a (25010), a/deep (20000), b (350), b/node_modules (50), and
                // the files follow, also largest first.
                return a.size != b.size ? a.size > b.size : a.path < b.path;
            });
            std::string want, got;
            for (int row = 0; row < Rows().rowCount(); ++row) {
                want.append(expected[static_cast<std::size_t>(row)].path).append("\n");
                got.append(Rows().At(row).path).append("\n");
            }
            EXPECT_EQ(got, want) << "column " << column << (descending ? " descending" : " ascending");
            ASSERT_NE(Results().Selected(), std::nullopt);
            // The selection must stay with its record, not with its row number, which changes from
            // sort to sort.
            EXPECT_EQ(Results().Selected()->path, root + "/b/old.iso");
        }
    }
}

// A click shows the result's directory's view, the result selected where it
// is an item: a listed file, a directory.
TEST_F(FindWindowTest, AClickShowsTheResultsDirectory) {
    Open();
    ASSERT_TRUE(Search({}));
    // A null in selected means that nothing is checked: a/report.iso is below the threshold, so it
    // has no row and only its directory's view can be shown. Big.ISO has a row in the view of
    // a/deep, and a directory is selected in its own view.
    const struct {
        const char* result;
        const char* view;
        const char* selected;
    } clicks[] = {
        { "a/report.iso", "a", nullptr },
        { "a/deep/Big.ISO", "a/deep", "a/deep/Big.ISO" },
        { "b/node_modules", "b/node_modules", "b/node_modules" },
    };
    for (const auto& click : clicks) {
        ClickResult(click.result);
        const std::vector<std::string> paths = ListPaths();
        EXPECT_NE(std::find(paths.begin(), paths.end(), root + "/" + click.view), paths.end()) << click.result;
        // Allowed are the directory shown, what lies below it and the directories above it. In the
        // view of a/deep the rows for a and Big.ISO pass, while one for b would fail.
        for (const std::string& path : paths)
            EXPECT_TRUE(path == root + "/" + click.view || IsBelow(path, root + "/" + click.view)
                || IsBelow(root + "/" + click.view, path))
                << click.result << ": " << path << " is not of the view";
        if (click.selected) {
            ASSERT_NE(window->List1().SelectedRow(), std::nullopt) << click.result;
            EXPECT_EQ(window->List1().SelectedRow()->path.str(), root + "/" + click.selected);
        }
    }
}

// A tree of many entries, read by the plain reader, whose order is the disk's.
class FindStopTest : public FindWindowTest {
protected:
    // The base class has already made its small tree. This adds 20 * 20 = 400 files, enough for a
    // search that can be interrupted part of the way.
    FindStopTest() {
        for (int d = 0; d < 20; ++d) {
            fs::create_directories(root + "/many/d" + std::to_string(d));
            for (int f = 0; f < 20; ++f)
                MakeFile(root + "/many/d" + std::to_string(d) + "/f" + std::to_string(f) + ".dat", 100 + f);
        }
    }
};

// Stop in the results window, pressed after some pumps, keeps the results
// found so far: the start of what the whole search finds, in its order.
TEST_F(FindStopTest, StopKeepsTheResultsFoundSoFar) {
    // The same plain reader serves both searches, so the second comes upon the files in the order
    // of the first and can be compared with it as a prefix.
    Open(MakeSystemDirReader());
    ASSERT_TRUE(Search({ .name = "*.dat" }));
    const std::vector<std::string> whole = InFoundOrder();
    ASSERT_EQ(whole.size(), 400u);
    bool stopShown = false;
    // Set only after the first search, which thus ran to its end. The hook is called from within
    // the search with the number of the pump.
    window->onFindPump = [&](int pump) {
        if (pump == 150) {
            // Noted while the search runs, because the button is hidden again once it has ended.
            stopShown = Results().StopButton().isVisible();
            QTest::mouseClick(&Results().StopButton(), Qt::LeftButton);
        }
    };
    ASSERT_TRUE(Search({ .name = "*.dat" }));
    EXPECT_TRUE(stopShown);
    const std::vector<std::string> part = InFoundOrder();
    // Together with the next check this shows that Stop took hold in the middle: with no results,
    // or with all of them, the comparison as a prefix would prove nothing. It also matters to
    // std::equal, which reads as many entries of whole as part has.
    EXPECT_LT(part.size(), whole.size());
    EXPECT_FALSE(part.empty());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << "a prefix";
    EXPECT_TRUE(Results().Status().endsWith(QStringLiteral("(stopped)"))) << Results().Status().toStdString();
    EXPECT_FALSE(window->Searching());
}

// While a search runs, what would change the store or how it counts waits;
// closing the main window stops the search.
TEST_F(FindStopTest, CommandsWaitForASearchAndClosingStopsIt) {
    Open(MakeSystemDirReader());
    const auto enabled
        = [&](const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name))->isEnabled(); };
    // Enabled before the search, so finding it disabled at pump 20 is the search's doing.
    EXPECT_TRUE(enabled("mnuOptions"));
    struct During {
        // All start as true, the opposite of what is expected, so the test fails if the hook never
        // gets as far as pump 20.
        bool go = true, recalculate = true, options = true, snapshot = true, counting = true, opened = true;
    } during;
    window->onFindPump = [&](int pump) {
        if (pump == 20) {
            during.go = window->findChild<QPushButton*>(QStringLiteral("GoButton"))->isEnabled();
            during.recalculate = enabled("mnuRecalculate");
            during.options = enabled("mnuOptions");
            during.snapshot = enabled("mnuOpenSnapshot");
            during.counting = window->findChild<QMenu*>(QStringLiteral("mnuCounting"))->isEnabled();
            during.opened = window->OpenSnapshotFiles({ QString::fromStdString(tmp / "none.json") });
            window->List1().SelectRow(0);
            // This entry stays enabled during a search, unlike those above: triggering a disabled
            // action does nothing, and here a message is expected.
            Trigger("mnuTrash");
        }
        // Closes the window from inside its own search. The object itself lives on in the fixture,
        // so the results can still be read afterwards.
        if (pump == 60)
            window->close();
    };
    ASSERT_TRUE(Search({ .name = "*.dat" }));
    EXPECT_FALSE(during.go);
    EXPECT_FALSE(during.recalculate);
    EXPECT_FALSE(during.options);
    EXPECT_FALSE(during.snapshot);
    EXPECT_FALSE(during.counting);
    EXPECT_FALSE(during.opened);
    // The only message is the one about the trash: the refused snapshot is reported by its return
    // value and puts up no box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A search is running: nothing can be moved to the trash until it has ended.");
    // Fewer than the 400 files there are, so the close did cut the search short.
    EXPECT_LT(Rows().InFoundOrder().size(), 400u);
    EXPECT_TRUE(Results().Status().endsWith(QStringLiteral("(stopped)"))) << Results().Status().toStdString();
}

// A result moved to the trash leaves the results, the directories above it
// lose its size, and every figure of the list is what a fresh scan gives:
// a file with no item of its own (its directory recalculated), and a
// listed one (the list's own command).
TEST_F(FindWindowTest, AResultMovedToTheTrashLeavesFiguresAsAFreshScan) {
    Open();
    ASSERT_TRUE(Search({}));
    ASSERT_EQ(window->Items.Find(root + "/a/report.iso"), nullptr) << "below the threshold: no item";
    // The sizes expected after each move build on one another: a goes from 25010 to 20010 without
    // the 5000 of report.iso, then to 10 without the 20000 of Big.ISO, which leaves a/deep empty
    // at 0.
    const struct {
        const char* result;
        std::string question;
        std::string after;
    } moves[] = {
        { "a/report.iso", "Move " + root + "/a/report.iso to the trash?\r5,000 bytes in 1 file.",
            "a\tDir\t20010\na/deep\tDir\t20000\n" },
        { "a/deep/Big.ISO", "Move " + root + "/a/deep/Big.ISO to the trash?\r20,000 bytes in 1 file.",
            "a\tDir\t10\na/deep\tDir\t0\n" },
    };
    for (const auto& move : moves) {
        SelectResult(move.result);
        boxes.clear();
        // One answer for the one question that the move asks.
        answers = { Answer::Yes };
        TriggerOnResult("mnuTrash");
        ASSERT_EQ(boxes.size(), 1u) << move.result;
        EXPECT_EQ(boxes[0].text, move.question);
        // The fresh scan is made after the file has left the tree, so the store as corrected in
        // place must match the disk as it is now, both in its items and in its statistics.
        EXPECT_EQ(SortedDump(window->Items), ScanDump(root)) << move.result;
        EXPECT_EQ(StatsDump(window->Items), ScanStatsDump(root)) << move.result;
        EXPECT_EQ(Rows().RowOf(root + "/" + move.result), -1);
        std::string above;
        // The rows of the directories above have to change too, although no new search has run.
        for (const char* dir : { "a", "a/deep" })
            above.append(dir)
                .append("\tDir\t")
                .append(std::to_string(Rows().At(Rows().RowOf(root + "/" + dir)).size))
                .append("\n");
        EXPECT_EQ(above, move.after) << move.result;
        // "a/deep/Big.ISO" gives "Big.ISO". The file must turn up under that name in the trash
        // below tmp/data, where the fixture pointed XDG_DATA_HOME.
        const std::string name = std::string(move.result).substr(std::string(move.result).find_last_of('/') + 1);
        EXPECT_TRUE(fs::exists(tmp / "data/Trash/files/" + name)) << move.result;
    }
    // Recalculate of a file result recounts its directory, with no question.
    MakeFile(root + "/a/new.bin", 3000);
    // notes.txt has no item of its own, so its directory a is read again, and that takes in
    // new.bin, which was made after the search.
    SelectResult("a/notes.txt");
    boxes.clear();
    TriggerOnResult("mnuRecalculate");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(SortedDump(window->Items), ScanDump(root));
    // The 10 bytes of notes.txt and the 3000 of new.bin; the two larger files are in the trash by
    // now.
    EXPECT_EQ(Rows().At(Rows().RowOf(root + "/a")).size, 3010);
}

struct RefusalCase {
    const char* name;
    Criteria criteria;
    std::string says; // the message, or its start where it ends in the engine's words
    bool whole;
};

// OK refuses what cannot be searched for with a message naming it; the
// dialog stays open and nothing is searched.
TEST_F(FindWindowTest, BadCriteriaAreRefusedNamingThem) {
    Open();
    // The limits are compared in bytes, 2 KiB being 2048 against 1024. The two dates ask for files
    // from 1 May on and before 1 April, which no day satisfies.
    const RefusalCase cases[] = {
        { "expression", { .name = "(", .kind = NameKind::Regex },
            "The regular expression \"(\" is not valid: ", false },
        { "wildcard", { .name = "[a" }, "The wildcard \"[a\" is not valid: ", false },
        { "no number", { .min = "lots" },
            "Size at least: \"lots\" is not a size. Type a number of bytes that is 0 or more, such as 1.5.", true },
        { "at least above at most", { .min = "2", .minUnit = SizeUnit::KiB, .max = "1", .maxUnit = SizeUnit::KiB },
            "Size at least (2 KiB) is more than Size at most (1 KiB): nothing could match.", true },
        { "dates the wrong way", { .newer = QDate(2024, 5, 1), .older = QDate(2024, 4, 1) },
            "Modified on or after 2024-05-01 is not before Modified before 2024-04-01: nothing could match.", true },
    };
    std::string expressionSaid;
    for (const RefusalCase& c : cases) {
        boxes.clear();
        // Search answers false because the dialog was still open after OK; it has been cancelled
        // by the time the message is looked at.
        EXPECT_FALSE(Search(c.criteria)) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        if (c.whole)
            EXPECT_EQ(boxes[0].text, c.says) << c.name;
        else
            EXPECT_TRUE(boxes[0].text.starts_with(c.says)) << c.name << ": " << boxes[0].text;
        EXPECT_EQ(boxes[0].icon, Icon::Warning);
        // No search has been accepted since Open, so no results window may exist after any of the
        // refusals.
        EXPECT_EQ(window->FindResults(), nullptr) << c.name;
        // Kept for the check after the loop: beyond the fixed start, the message has to say where
        // in the expression the error is.
        if (c.criteria.kind == NameKind::Regex)
            expressionSaid = boxes[0].text;
    }
    EXPECT_NE(expressionSaid.find("offset"), std::string::npos) << "where the expression fails: " << expressionSaid;
}

TEST_F(FindWindowTest, NothingScannedIsNothingToSearch) {
    // Built by hand, because Open() would click Go and scan the tree.
    session.emplace(MakeSystemDirReader());
    session->answerPrompt = [this](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return Answer::OK;
    };
    window.emplace(QString::fromStdString(root), *session, std::make_unique<NotingDesktop>(started, bare));
    // No timer is queued to answer a dialog, as none may open: the message comes instead and is
    // answered on the spot.
    Trigger("mnuFindFiles");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Nothing is scanned yet: Go first, then find files in what it read.");
    EXPECT_EQ(window->FindResults(), nullptr);
}

// On an opened snapshot the search reads its export and finds what the same
// search on the disk finds; commands that need the disk are refused.
TEST_F(FindWindowTest, ASnapshotIsSearchedInItsExport) {
    Open();
    ASSERT_TRUE(Search({ .name = "*.iso" }));
    const std::string onDisk = Shown();
    const std::string file = tmp / "t.json";
    {
        // A store and a reader apart from the window's own, so that writing the export leaves what
        // the window shows untouched.
        ItemStore items;
        ExportOptions options;
        options.extended = true;
        auto reader = MakeSystemDirReader();
        // An empty text means that the export was written; otherwise the text says what went
        // wrong.
        ASSERT_EQ(ScanAndExport(*reader, root, options, file, items), "");
    }
    // The export is found by the path it was opened by, wherever the program stands since.
    fs::remove_all(root);
    // The tree has been deleted from the disk, so whatever is found from here on can only come
    // from the export.
    ASSERT_TRUE(window->OpenSnapshotFiles({ QString::fromStdString(file) }));
    ASSERT_TRUE(Search({ .name = "*.iso" }));
    EXPECT_EQ(Shown(), onDisk);
    // The file's time of 1 June 2020 has to come out of the export, the file on the disk being
    // gone.
    ASSERT_TRUE(Search({ .name = "*.iso", .older = QDate(2021, 1, 1) }));
    EXPECT_EQ(Shown(), "b/old.iso\tFile\t300\n") << "times where the export has them";

    SelectResult("b/old.iso");
    const std::string path = root + "/b/old.iso";
    const struct {
        const char* entry;
        std::string says;
    } refused[] = {
        { "mnuOpen", path + " is in a snapshot, not on this machine's disk: it cannot be opened." },
        { "mnuExplore", path + " is in a snapshot, not on this machine's disk: it cannot be explored." },
        { "mnuRecalculate", path + " is in a snapshot, not on this machine's disk: it cannot be recalculated." },
        { "mnuTrash", path + " is in a snapshot, not on this machine's disk: it cannot be moved to the trash." },
    };
    for (const auto& r : refused) {
        boxes.clear();
        // Each entry must answer with exactly one message that names the path and what cannot be
        // done.
        TriggerOnResult(r.entry);
        ASSERT_EQ(boxes.size(), 1u) << r.entry;
        EXPECT_EQ(boxes[0].text, r.says);
    }
    // Nothing was started through the desktop either, so Open and Explore stopped at their
    // message.
    EXPECT_TRUE(started.empty());
}

} // namespace

} // namespace velmora

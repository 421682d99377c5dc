// Times the window's whole Go over a tree, offscreen, and how long the window
// goes without handling its events while the scan runs.
#include "bench/PeakMemory.h"
#include "cli/Args.h"
#include "cli/Console.h"
#include "model/Global.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "ui/FindDialog.h"
#include "ui/FindResultsModel.h"
#include "ui/FindResultsWindow.h"
#include "ui/MainWindow.h"
#include "ui/TreemapWindow.h"
#include "ui/WatchLoop.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double CpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Nobody is there to answer a prompt, so it is answered No, as the headless
// scan does; without this the run would wait forever.
void AnswerPrompts(int& prompts) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    ++prompts;
    QAbstractButton* answer = box->button(QMessageBox::No);
    if (!answer)
        answer = box->escapeButton();
    if (answer)
        answer->click();
    else
        box->reject();
}

// Fills the Find Files dialog up with a name and presses OK, once it is up.
void AcceptFind(const QString& name, Clock::time_point& accepted) {
    auto* dialog = qobject_cast<FindDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        QTimer::singleShot(1, [name, &accepted] { AcceptFind(name, accepted); });
        return;
    }
    dialog->findChild<QLineEdit*>(QStringLiteral("txtFindName"))->setText(name);
    accepted = Clock::now();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// Handles the window's events until the results' sort is in them: the
// longest time from from, or between two turns of the loop, without them.
double LongestGapUntilSorted(const FindResultsModel& model, Clock::time_point from) {
    double longest = 0;
    Clock::time_point previous = from;
    const auto turn = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, Milliseconds(previous, now));
        previous = now;
    };
    if (model.Sorting()) {
        QEventLoop loop;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            turn();
            if (!model.Sorting())
                loop.quit();
        });
        ticks.start(1);
        loop.exec();
    }
    turn();
    return longest;
}

// Tools > Find Files for name over the whole scan: how soon the first result
// is in the window, and how long the window goes without its events.
void TimeFind(MainWindow& window, const QString& name) {
    // A first search makes the results window, so the timed one is watched
    // from its first result on.
    Clock::time_point accepted;
    QTimer::singleShot(0, [&] { AcceptFind(QStringLiteral("\x01none\x01"), accepted); });
    window.FindFiles();
    FindResultsWindow* results = window.FindResults();
    if (!results)
        return;
    std::optional<Clock::time_point> first;
    std::vector<Clock::time_point> pumps;
    pumps.reserve(1 << 16);
    const QMetaObject::Connection inserted
        = QObject::connect(&results->Model(), &QAbstractItemModel::rowsInserted, [&first] {
              if (!first)
                  first = Clock::now();
          });
    window.onFindPump = [&pumps](int) { pumps.push_back(Clock::now()); };
    QTimer::singleShot(0, [&] { AcceptFind(name, accepted); });
    window.FindFiles();
    const auto ended = Clock::now();
    window.onFindPump = nullptr;
    QObject::disconnect(inserted);
    double longest = 0, longestAt = 0;
    Clock::time_point previous = accepted;
    for (const Clock::time_point& at : pumps) {
        if (Milliseconds(previous, at) > longest) {
            longest = Milliseconds(previous, at);
            longestAt = Milliseconds(accepted, previous);
        }
        previous = at;
    }
    if (Milliseconds(previous, ended) > longest) {
        longest = Milliseconds(previous, ended);
        longestAt = Milliseconds(accepted, previous);
    }
    // The results' last sort may still be under way: the window answers through it too.
    if (const double gap = LongestGapUntilSorted(results->Model(), ended); gap > longest) {
        longest = gap;
        longestAt = Milliseconds(accepted, ended);
    }
    const auto sorted = Clock::now();
    std::printf("# find_seconds=%.3f sorted_seconds=%.3f first_result_ms=%.1f longest_gap_ms=%.1f "
                "longest_gap_at_ms=%.1f results=%d\n",
        Milliseconds(accepted, ended) / 1e3, Milliseconds(accepted, sorted) / 1e3,
        first ? Milliseconds(accepted, *first) : -1.0, longest, longestAt, results->Model().rowCount());
}

// The results sorted by column as a click on its header does (the other way
// if they are sorted by it already): how long until they show the order, and
// the longest time the window goes without its events meanwhile.
void TimeFindSort(MainWindow& window, int column, const char* name) {
    FindResultsWindow* results = window.FindResults();
    if (!results)
        return;
    QHeaderView* header = results->List().horizontalHeader();
    const Qt::SortOrder order
        = header->sortIndicatorSection() == column && header->sortIndicatorOrder() == Qt::AscendingOrder
        ? Qt::DescendingOrder
        : Qt::AscendingOrder;
    const auto clicked = Clock::now();
    results->List().sortByColumn(column, order);
    const double gap = LongestGapUntilSorted(results->Model(), clicked);
    std::printf("# find_sort=%s order=%s sort_ms=%.1f longest_gap_ms=%.1f results=%d\n", name,
        order == Qt::AscendingOrder ? "ascending" : "descending", Milliseconds(clicked, Clock::now()), gap,
        results->Model().rowCount());
}

constexpr const char* kUsage
    = "usage: velmora-window-bench [--treemap [--colour folder|type|age]] [--refresh-ms MS] [--threshold BYTES]\n"
      "                            [--find NAME [--find-sort COLUMN]] [--idle SECONDS [--no-blink]] START\n"
      "  --treemap      the treemap open, its picture 1600 x 1000 pixels\n"
      "  --colour       its tiles coloured by top-level folder (the default), file type or age\n"
      "  --refresh-ms   the scan's refresh of the list and treemap this often\n"
      "  --find         after the Go, Tools > Find Files for NAME (wildcards) over the whole scan\n"
      "  --find-sort    then its results sorted by COLUMN (path, type, size or modified), as by a click\n"
      "  --idle         then, a second later, the window left alone that long, the tree watched, and the\n"
      "                 CPU it takes meanwhile (a focused line's cursor blinking included)\n"
      "  --no-blink     the cursor not blinking, as a desktop's setting can have it\n";

} // namespace

} // namespace velmora

using namespace velmora;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Options first; then, as the program takes it, everything else joined by spaces.
    const QStringList given = QApplication::arguments().mid(1);
    std::vector<std::string> texts;
    for (const QString& text : given)
        texts.push_back(text.toLocal8Bit().toStdString());
    const std::vector<std::string_view> args(texts.begin(), texts.end());
    bool treemap = false;
    ColourBy colourBy = ColourBy::Folder;
    int refreshMs = 0;
    std::optional<std::int32_t> threshold;
    std::optional<std::string> find;
    std::optional<int> findSort;
    std::string findSortName;
    int idleSeconds = 0;
    std::size_t at = 0;
    const Result<void> parsed = [&]() -> Result<void> {
        for (; at < args.size() && args[at].starts_with("--"); ++at) {
            const std::string_view option = args[at];
            if (IsHelp(option))
                return HelpWanted();
            if (option == "--treemap")
                treemap = true;
            else if (option == "--colour") {
                std::string by;
                VELMORA_CHECK(TakeValue(by, args, at));
                if (by != "folder" && by != "type" && by != "age")
                    return UsageError("--colour takes folder, type or age, not " + by);
                colourBy = by == "folder" ? ColourBy::Folder : by == "type" ? ColourBy::Type : ColourBy::Age;
            } else if (option == "--refresh-ms")
                VELMORA_CHECK(TakeNumber<int>(refreshMs, args, at, 0, 3600000));
            else if (option == "--threshold")
                VELMORA_CHECK(TakeNumber<std::int32_t>(threshold.emplace(), args, at));
            else if (option == "--find")
                VELMORA_CHECK(TakeValue(find.emplace(), args, at));
            else if (option == "--idle")
                VELMORA_CHECK(TakeNumber<int>(idleSeconds, args, at, 1, 3600));
            else if (option == "--no-blink")
                QApplication::setCursorFlashTime(0);
            else if (option == "--find-sort") {
                VELMORA_CHECK(TakeValue(findSortName, args, at));
                const std::vector<std::string_view> columns { "path", "type", "size", "modified" };
                const auto named = std::find(columns.begin(), columns.end(), findSortName);
                if (named == columns.end())
                    return UsageError("--find-sort takes path, type, size or modified, not " + findSortName);
                findSort = static_cast<int>(named - columns.begin());
            } else
                return UsageError("unknown option " + std::string(option));
        }
        if (at == args.size())
            return UsageError("no start directory given");
        if (findSort && !find)
            return UsageError("--find-sort needs --find");
        return {};
    }();
    if (!parsed && WantsHelp(parsed.Error())) {
        std::fputs(kUsage, stdout);
        return FlushStandardOutput("velmora-window-bench", "the help");
    }
    if (!parsed) {
        std::fprintf(stderr, "velmora-window-bench: %s\n%s", parsed.Error().what.c_str(), kUsage);
        return 2;
    }
    const QString start = given.mid(static_cast<qsizetype>(at)).join(u' ');

    ScanSession session(MakeReadAheadReader(MakeSystemDirReader, AvailableCores()));
    MainWindow window(start, session);
    if (threshold)
        Global::FileThreshold = *threshold;
    window.show();
    if (treemap) {
        window.ShowTreemap(true);
        TreemapWindow* shown = window.Treemap();
        shown->View().SetColourBy(colourBy);
        shown->resize(shown->size() + QSize(1600, 1000) - shown->View().size());
    }
    QCoreApplication::processEvents();
    std::vector<Clock::time_point> pumps;
    pumps.reserve(1 << 16);
    QObject::connect(&window, &MainWindow::Pumped, &window, [&pumps] { pumps.push_back(Clock::now()); });
    // A refresh as the scan makes one every RefreshTime (whole seconds), here
    // as often as asked: between two pumps, as the scan's own.
    QTimer refresher;
    bool refreshDue = false;
    if (refreshMs > 0) {
        QObject::connect(&refresher, &QTimer::timeout, &window, [&refreshDue] { refreshDue = true; });
        QObject::connect(&window, &MainWindow::Pumped, &window, [&session, &refreshDue] {
            if (refreshDue && session.Scanning())
                session.Refresh();
            refreshDue = false;
        });
        refresher.start(refreshMs);
    }
    int prompts = 0;
    QTimer promptTimer;
    QObject::connect(&promptTimer, &QTimer::timeout, &window, [&prompts] { AnswerPrompts(prompts); });
    promptTimer.start(100);

    const auto began = Clock::now();
    window.Go();
    const auto ended = Clock::now();
    promptTimer.stop();
    refresher.stop();

    double longest = 0;
    Clock::time_point previous = began;
    for (const Clock::time_point& at : pumps) {
        longest = std::max(longest, Milliseconds(previous, at));
        previous = at;
    }
    const double last = Milliseconds(previous, ended);
    longest = std::max(longest, last);
    const double first = pumps.empty() ? last : Milliseconds(began, pumps.front());

    std::printf("# go_seconds=%.3f pumps=%zu longest_gap_ms=%.1f first_gap_ms=%.1f last_gap_ms=%.1f items=%zu "
                "peak_rss_kib=%ld\n",
        Milliseconds(began, ended) / 1e3, pumps.size(), longest, first, last, window.Items.Count(), PeakRssKiB());
    if (treemap) {
        TreemapView& view = window.Treemap()->View();
        view.Refresh();
        view.repaint();
        // Against sorting as many doubles in the same run: a yardstick the
        // machine's speed moves alike.
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> any(0, 1);
        std::vector<double> values(window.Items.Count());
        for (double& value : values)
            value = any(rng);
        const auto sorting = Clock::now();
        std::sort(values.begin(), values.end());
        const double sortMs = Milliseconds(sorting, Clock::now());
        std::printf("# treemap width=%d height=%d tiles=%zu layout_ms=%.1f paint_ms=%.1f sort_ms=%.1f "
                    "layout_vs_sort=%.2f paint_vs_sort=%.2f\n",
            view.width(), view.height(), view.Tiles().size(), view.layoutMs, view.paintMs, sortMs,
            view.layoutMs / sortMs, view.paintMs / sortMs);
    }
    std::fflush(stdout);
    if (prompts > 0)
        std::fprintf(stderr, "velmora-window-bench: %d prompts answered, No where offered\n", prompts);

    // The scan's own word first; the watch's may follow it.
    const QString status = window.StatusBar1().Text(1);
    if (status != QStringLiteral("Done") && !status.startsWith(QStringLiteral("Done. "))) {
        std::fprintf(
            stderr, "velmora-window-bench: status panel 1 reads \"%s\", not \"Done\"\n", status.toUtf8().constData());
        return 1;
    }
    if (find) {
        TimeFind(window, QString::fromStdString(*find));
        if (findSort)
            TimeFindSort(window, *findSort, findSortName.c_str());
        std::fflush(stdout);
    }
    if (idleSeconds > 0) {
        // Nothing changes on the disk: the watch's waits should cost nothing.
        // Measured from a second after the Go, once what it left to do is done.
        QEventLoop settling;
        QTimer::singleShot(1000, &settling, &QEventLoop::quit);
        settling.exec();
        const double before = CpuSeconds();
        const auto from = Clock::now();
        QEventLoop idle;
        QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu = CpuSeconds() - before;
        const double wall = Milliseconds(from, Clock::now()) / 1e3;
        std::printf("# idle seconds=%.3f cpu_seconds=%.6f share_of_a_core=%.5f watching=%d\n", wall, cpu, cpu / wall,
            window.Watch().Watching() ? 1 : 0);
        std::fflush(stdout);
    }
    return 0;
}

// Times the window's whole Go over a tree, offscreen, and how long the window
// goes without handling its events while the scan runs.
#include "platform/ReadAheadReader.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

long PeakRssKiB() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program takes it: everything after the program name, joined by spaces.
    const QString start = QApplication::arguments().mid(1).join(u' ');
    if (start.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-window-bench START\n");
        return 2;
    }

    ScanSession session(MakeReadAheadReader(MakeSystemDirReader, AvailableCores()));
    MainWindow window(start, session);
    window.show();
    QCoreApplication::processEvents();

    std::vector<Clock::time_point> pumps;
    pumps.reserve(1 << 16);
    QObject::connect(&window, &MainWindow::Pumped, &window, [&pumps] { pumps.push_back(Clock::now()); });
    int prompts = 0;
    QTimer promptTimer;
    QObject::connect(&promptTimer, &QTimer::timeout, &window, [&prompts] { AnswerPrompts(prompts); });
    promptTimer.start(100);

    const auto began = Clock::now();
    window.Go();
    const auto ended = Clock::now();
    promptTimer.stop();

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
    std::fflush(stdout);
    if (prompts > 0)
        std::fprintf(stderr, "velmora-window-bench: %d prompts answered, No where offered\n", prompts);

    const QString status = window.StatusBar1().Text(1);
    if (status != QStringLiteral("Done")) {
        std::fprintf(
            stderr, "velmora-window-bench: status panel 1 reads \"%s\", not \"Done\"\n", status.toUtf8().constData());
        return 1;
    }
    return 0;
}

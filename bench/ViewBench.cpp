// Times the list's views offscreen against std::sort over as many plain
// strings: the view of a directory with 100,000 children, and Expand All over
// a store of 1,000,000 items, each from the call to a sorted model ready to
// paint; then the view of 100,000 children painted with "% of Parent" shown
// against hidden, in alternating rounds.
#include "model/Global.h"
#include "ui/NodeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A root with `wide` subdirectories and, below them, directories up to total items.
void FillStore(ItemStore& items, std::size_t wide, std::size_t total, std::mt19937_64& rng) {
    // Items are numbered from 1, so the item just added is at Count(). What comes back refers to
    // the stored item's own path, and callers copy it into root and children.
    auto add = [&](std::string path, const Text& parent) -> const Text& {
        auto item = std::make_shared<tItem>();
        item->sPath = Text(path);
        item->sParent = parent;
        item->sType = TypeDir();
        // The generator has a fixed seed in main, so each program run sorts the same pseudo-random
        // sizes, here below 100,000,000,000.
        item->nSize = static_cast<double>(rng() % 100000000000ull);
        item->iFiles = static_cast<std::int32_t>(rng() % 100000);
        item->nLocalSize = static_cast<double>(rng() % 1000000);
        item->iLocalFiles = static_cast<std::int32_t>(rng() % 100);
        item->bDone = kTrue;
        items.Add(item);
        return items.Item(items.Count())->sPath;
    };
    const Text root = add("/data/top", Text());
    std::vector<Text> children;
    for (std::size_t i = 0; i < wide; ++i)
        children.push_back(add("/data/top/dir" + std::to_string(i), root));
    // Parents are taken in turn. With 100,000 wide and 1,000,000 in total, 100,001 items exist
    // already, so 899,999 are added: nine under each child but the last, which gets eight. The
    // running number keeps the paths distinct. wide must not be 0 here, or the modulo divides by
    // zero.
    for (std::size_t i = 0; items.Count() < total; ++i) {
        const Text& parent = children[i % children.size()];
        add(parent.str() + "/sub" + std::to_string(i), parent);
    }
}

std::vector<std::string> PlainStrings(const ItemStore& items, std::size_t count) {
    std::vector<std::string> strings;
    for (std::size_t i = 1; i <= count && i <= items.Count(); ++i)
        strings.push_back(items.Item(i)->sPath.str());
    // The paths come out in the order they were created, so they are shuffled. The fixed seed
    // gives std::sort the same input order each time.
    std::shuffle(strings.begin(), strings.end(), std::mt19937_64(7));
    return strings;
}

// The strings come by value, so building and handing them over is done before the clock starts.
double SortSeconds(std::vector<std::string> strings) {
    const auto began = Clock::now();
    std::sort(strings.begin(), strings.end());
    return Seconds(began);
}

} // namespace

} // namespace velmora

using namespace velmora;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication chooses its platform plugin while it is constructed, so the variable has to be
    // set before this line. A value given by the user is kept.
    QApplication app(argc, argv);

    QTableView view;
    QStatusBar bar;
    ReportList list(&view);
    StatusPanels panels(&bar);
    SetUpColumns(list);
    view.resize(700, 500);
    view.show();
    QCoreApplication::processEvents();

    std::mt19937_64 rng(1);
    ItemStore items;
    constexpr std::size_t kWide = 100000;
    constexpr std::size_t kTotal = 1000000;
    FillStore(items, kWide, kTotal, rng);

    // Clearing the list and handling the events this leaves come before the clock starts, so the
    // work of removing the previous run's rows is not charged to the next.
    auto timed1 = [&](auto&& work) {
        list.Clear();
        QCoreApplication::processEvents();
        const auto began = Clock::now();
        work();
        return Seconds(began);
    };
    // The shortest of five runs counts, being the one least disturbed by other load; 1e9 seconds
    // is just a start that a real run undercuts.
    auto timed = [&](auto&& work) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run)
            best = std::min(best, timed1(work));
        return best;
    };
    const double node = timed([&] { FillNodeView(list, panels, items, "/data/top"); });
    const double all = timed([&] { ExpandAll(list, items); });
    // Painted as well: the column's cost is its cells' painting, its values
    // are made with every row.
    QHeaderView* header = view.horizontalHeader();
    double hidden = 1e9, shown = 1e9;
    for (int run = 0; run < 20; ++run) {
        // Even rounds hide the column and odd ones show it, ten each, so a drift in the machine's
        // speed touches both alike.
        const bool share = run % 2 == 1;
        header->setSectionHidden(RowModel::ShareColumn, !share);
        double& best = share ? shown : hidden;
        best = std::min(best, timed1([&] {
            FillNodeView(list, panels, items, "/data/top");
            // repaint() paints before it returns, where update() would only queue the painting and
            // leave it outside the measured time.
            view.viewport()->repaint();
        }));
    }
    header->setSectionHidden(RowModel::ShareColumn, true);
    double sortWide = 1e9, sortAll = 1e9;
    for (int run = 0; run < 5; ++run) {
        // The extra one is the root, which comes first in the store, ahead of its 100,000
        // children.
        sortWide = std::min(sortWide, SortSeconds(PlainStrings(items, kWide + 1)));
        sortAll = std::min(sortAll, SortSeconds(PlainStrings(items, kTotal)));
    }

    std::printf("view of 100,000 children: %.1f ms (target < 100 ms), std::sort of 100,001 strings %.1f ms, "
                "ratio %.2f (target <= 2)\n",
        node * 1e3, sortWide * 1e3, node / sortWide);
    std::printf("Expand All over 1,000,000 items: %.1f ms (target < 1500 ms), std::sort of 1,000,000 strings %.1f ms, "
                "ratio %.2f (target <= 2)\n",
        all * 1e3, sortAll * 1e3, all / sortAll);
    std::printf(
        "view of 100,000 children painted: %.1f ms, with %% of Parent shown %.1f ms, ratio %.2f (target <= 1.10)\n",
        hidden * 1e3, shown * 1e3, shown / hidden);
    // The targets are only printed beside the figures; missing one does not change the exit
    // status.
    return 0;
}

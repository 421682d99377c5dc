// The window's controls, menus and geometry as it is loaded.
#include "ui/MainWindow.h"

#include "model/Global.h"
#include "ui/ColourByMenu.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/NodeView.h"
#include "ui/NumberText.h"
#include "ui/ShareColumn.h"
#include "ui/Sizes.h"
#include "ui/TreemapWindow.h"
#include "ui/WatchLoop.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <tuple>

namespace velmora {

namespace {

// The frame the layout was drawn for: caption, menu bar and borders, in
// height 930 twips, in width 120.
constexpr int kFrameHeightTwips = 930;
constexpr int kFrameWidthTwips = 120;

} // namespace

// The order matters: the label's width sets how far the other controls move, the menus must be
// filled before the height is reckoned from the menu bar, and LoadSettings runs before the
// counting entries are set from what it loaded.
void MainWindow::BuildControls(const QString& commandLine) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.velmora.Velmora")));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);

    const QString startCaption = QStringLiteral("Start &Directory:");
    m_start = new QLabel(startCaption, client);
    NameControl(m_start, "Start", WithoutAccessKey(startCaption));
    m_start->move(TwipsToPixels(360), TwipsToPixels(120));
    // Has to come before shift is reckoned from the label's right edge. In twips, a label 1200
    // wide ends at 1560 and with a gap of 30 passes 1440 by 150, so the rest moves by 150; one 900
    // wide ends at 1260 and moves nothing.
    m_start->adjustSize(); // sizes itself to its text
    // The layout was drawn for a smaller font than Linux desktops use: where
    // the label needs more room, the controls to its right move over by as
    // much, and the window starts that much wider.
    const int shift = std::max(0, m_start->geometry().right() + 1 + TwipsToPixels(30) - TwipsToPixels(1440));

    m_startDir = new QLineEdit(client);
    NameControl(m_startDir, "StartDir", WithoutAccessKey(startCaption));
    m_startDir->setGeometry(TwipsRect(1440, 120, 3375, 285).translated(shift, 0));
    // A label does not take the focus itself; with the box as its buddy, Alt+D goes there.
    m_start->setBuddy(m_startDir);
    m_startDir->installEventFilter(this);

    // The row is drawn so that Expand All ends at 8520 + 1695 = 10215 twips, the drawn width of
    // the client area. Giving the buttons the same shift as the box keeps the gaps between them.
    m_go = MakeButton(client, "GoButton", QStringLiteral("&Go"), TwipsRect(4920, 120, 1095, 375).translated(shift, 0));
    m_stop = MakeButton(
        client, "StopButton", QStringLiteral("&Stop"), TwipsRect(6240, 120, 1095, 375).translated(shift, 0));
    m_expandAll = MakeButton(
        client, "ExpandAll", QStringLiteral("Expand All"), TwipsRect(8520, 120, 1695, 375).translated(shift, 0));

    // The table exists before this and only gets its place here. It is not shifted, as it begins
    // at the left edge below the row; ApplyResizeRule changes its width and height but not its
    // corner.
    m_view->setParent(client);
    NameControl(m_view, "List1");
    m_view->setGeometry(TwipsRect(0, 600, 10215, 6375));
    m_view->setAlternatingRowColors(true);
    SetUpColumns(m_list);

    NameControl(statusBar(), "StatusBar1");
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(TwipsToPixels(390));

    // Each call puts the second control right after the first, so the chain is built from front to
    // back. Expand All comes after the list although it stands above it.
    setTabOrder(m_startDir, m_go);
    setTabOrder(m_go, m_stop);
    setTabOrder(m_stop, m_view);
    setTabOrder(m_view, m_expandAll);
    m_startDir->setFocus();

    connect(m_go, &QPushButton::clicked, this, &MainWindow::Go);
    connect(m_stop, &QPushButton::clicked, this, &MainWindow::Stop);
    connect(m_expandAll, &QPushButton::clicked, this, &MainWindow::ExpandAllRows);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::HeaderClick);
    // The treemap marks the row the keys move to, as a click would.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& row) {
        if (!row.isValid())
            return;
        MarkInTreemap(m_list.Model().RowAt(row.row()).path);
        // While the list is filling, a change of row moves only the mark in the treemap, not the
        // item in the history window.
        if (!m_listFilling)
            ShowInHistory(m_list.Model().RowAt(row.row()).path);
    });
    // Both are needed: keys go to the table itself, mouse events to its viewport, and eventFilter
    // tells the two apart by the object watched.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);

    LoadSizes(); // before the menus, whose entries show it
    BuildMenus();
    // Client area 10215 x 7395 twips: the controls above the status bar.
    resize(TwipsToPixels(10215) + shift, TwipsToPixels(7395) + menuBar()->sizeHint().height());
    // No smaller than the top row of controls and a list that shows its
    // header and three rows, also beside a scroll bar; the resize rule
    // holds from there up.
    const int listHeight = m_view->horizontalHeader()->sizeHint().height()
        + 3 * m_view->verticalHeader()->defaultSectionSize() + m_view->horizontalScrollBar()->sizeHint().height()
        + 2 * m_view->frameWidth();
    // ApplyResizeRule gives the list the outer height less 1950, and the outer height is the
    // client area plus 930, so that area needs the list's height plus 1020. A list of 1500 twips
    // needs 2520: 2520 + 930 - 1950 = 1500. The width adds 1 because right() is the last pixel
    // inside the button.
    setMinimumSize(m_expandAll->geometry().right() + 1,
        menuBar()->sizeHint().height() + TwipsToPixels(PixelsToTwips(listHeight) + 1950 - kFrameHeightTwips));

    m_startDir->setText(commandLine.isEmpty() ? QStringLiteral("/") : commandLine);
    LoadSettings();
    // The entries show the counting just loaded; setting them saves nothing.
    for (QAction* action : m_counting->actions()) {
        // Without the blocker setChecked could send toggled, whose handler goes on to SetCounting.
        const QSignalBlocker quiet(action);
        const QString name = action->objectName();
        // An entry that is not one of the two named shows OneFileSystem, so a further entry in
        // this menu needs a branch of its own.
        action->setChecked(name == QStringLiteral("mnuDiskUsage") ? Global::DiskUsage
                : name == QStringLiteral("mnuLinksOnce")          ? Global::HardLinksOnce
                                                                  : Global::OneFileSystem);
    }
}

// Uses m_view, m_list and m_watch, which must exist by now, and the sizes already loaded.
void MainWindow::BuildMenus() {
    auto menu = [this](const char* name, const QString& caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto entry = [this](QMenu* m, const char* name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        m->addAction(action);
        return action;
    };
    QMenu* file = menu("mnuFile", QStringLiteral("&File"));
    QAction* openSnapshot = entry(file, "mnuOpenSnapshot", QStringLiteral("&Open Snapshot..."));
    openSnapshot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openSnapshot, &QAction::triggered, this, &MainWindow::OpenSnapshot);
    QAction* compare = entry(file, "mnuCompare", QStringLiteral("&Compare with Snapshot..."));
    connect(compare, &QAction::triggered, this, &MainWindow::CompareWithSnapshot);
    QAction* history = entry(file, "mnuHistory", QStringLiteral("&History..."));
    connect(history, &QAction::triggered, this, &MainWindow::OpenHistory);
    file->addSeparator();
    connect(entry(file, "mnuExit", QStringLiteral("E&xit")), &QAction::triggered, this, &MainWindow::ExitProgram);

    // The same menu serves the menu bar and the right click: PopupItemMenu opens it at the pointer
    // after setting m_popupRow.
    m_itemMenu = menu("mnuItem", QStringLiteral("&Item"));
    // An entry runs after the menu hid; the right-clicked row goes only after that.
    connect(
        m_itemMenu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { m_popupRow.reset(); }); });
    QAction* open = entry(m_itemMenu, "mnuOpen", QStringLiteral("&Open"));
    connect(open, &QAction::triggered, this, &MainWindow::OpenItem);
    QAction* explore = entry(m_itemMenu, "mnuExplore", QStringLiteral("&Explore"));
    connect(explore, &QAction::triggered, this, &MainWindow::ExploreItem);
    QAction* recalculate = entry(m_itemMenu, "mnuRecalculate", QStringLiteral("&Recalculate"));
    connect(recalculate, &QAction::triggered, this, &MainWindow::Recalculate);
    QAction* prompt = entry(m_itemMenu, "mnuPrompt", QStringLiteral("&Command Prompt"));
    connect(prompt, &QAction::triggered, this, &MainWindow::CommandPrompt);
    m_itemMenu->addSeparator();
    QAction* trash = entry(m_itemMenu, "mnuTrash", QStringLiteral("Move to &Trash"));
    // Delete on the list only: in the start box it deletes text.
    trash->setShortcut(QKeySequence(Qt::Key_Delete));
    trash->setShortcutContext(Qt::WidgetShortcut);
    // The key works only on a widget that holds the action, so the list needs it besides the menu.
    m_view->addAction(trash);
    connect(trash, &QAction::triggered, this, &MainWindow::MoveToTrash);
    // An assignment, not an addition: entries appended earlier would be lost, so Options and Find
    // are added after it.
    m_actions = { { Command::OpenSnapshot, openSnapshot }, { Command::Compare, compare }, { Command::History, history },
        { Command::OpenItem, open }, { Command::ExploreItem, explore }, { Command::Recalculate, recalculate },
        { Command::CommandPrompt, prompt }, { Command::MoveToTrash, trash } };

    QMenu* view = menu("mnuView", QStringLiteral("&View"));
    m_treemapEntry = entry(view, "mnuTreemap", QStringLiteral("&Treemap"));
    m_treemapEntry->setCheckable(true);
    m_treemapEntry->setShortcut(QKeySequence(Qt::Key_F9));
    // toggled also comes when code changes the check mark, so the treemap follows the entry either
    // way; setChecked sends no triggered.
    connect(m_treemapEntry, &QAction::toggled, this, &MainWindow::ShowTreemap);
    QMenu* sizes = view->addMenu(QStringLiteral("&Sizes"));
    sizes->setObjectName(QStringLiteral("mnuSizes"));
    sizes->menuAction()->setObjectName(QStringLiteral("mnuSizes"));
    auto* sizesGroup = new QActionGroup(sizes);
    for (const auto& [name, caption, value] : { std::tuple { "mnuSizesBytes", "&Bytes", Sizes::Bytes },
             std::tuple { "mnuSizesReadable", "&Readable", Sizes::Readable } }) {
        QAction* action = entry(sizes, name, QString::fromLatin1(caption));
        action->setCheckable(true);
        // Shows the choice LoadSizes made. The entry is connected through triggered, which
        // setChecked does not send, so building the menu never calls SetSizes.
        action->setChecked(ShownSizes() == value);
        sizesGroup->addAction(action);
        // value = value copies the structured binding, which a lambda cannot capture by its plain
        // name before C++20. It has to be a copy, as the binding ends with this turn of the loop.
        connect(action, &QAction::triggered, this, [this, value = value] { SetSizes(value); });
    }
    m_colourBy = new ColourByMenu(
        view,
        [this](ColourBy by) {
            // There may be no treemap window yet; the choice then reaches no view from here.
            if (m_treemap)
                m_treemap->View().SetColourBy(by);
        },
        [this](const std::string& why) { m_session.MessageBox(SettingsNotWritten(why)); });
    new ShareColumn(m_list, entry(view, "mnuShareColumn", QStringLiteral("S&hare Column")),
        [this](const std::string& why) { m_session.MessageBox(SettingsNotWritten(why)); });

    QMenu* tools = menu("mnuTools", QStringLiteral("&Tools"));
    QAction* options = entry(tools, "mnuOptions", QStringLiteral("&Options..."));
    connect(options, &QAction::triggered, this, &MainWindow::Options);
    m_actions.emplace_back(Command::Options, options);
    connect(entry(tools, "mnuHints", QStringLiteral("&Hints")), &QAction::triggered, this, &MainWindow::Hints);
    connect(entry(tools, "mnuFileTypeCategories", QStringLiteral("File Type Cate&gories...")), &QAction::triggered,
        this, &MainWindow::FileTypeCategories);

    // How the next Go or Recalculate counts; the title tells how the figures
    // shown were counted.
    m_counting = tools->addMenu(QStringLiteral("&Counting"));
    m_counting->setObjectName(QStringLiteral("mnuCounting"));
    m_counting->menuAction()->setObjectName(QStringLiteral("mnuCounting"));
    // The handler keeps a reference to flag after this lambda has returned, so only something that
    // outlives the action may be passed, as the members of Global do.
    const auto setting = [&](const char* name, const QString& caption, bool& flag) {
        QAction* action = entry(m_counting, name, caption);
        action->setCheckable(true);
        connect(action, &QAction::toggled, this, [this, action, &flag](bool on) {
            if (!Allowed(Command::Counting)) {
                // Puts the mark back after a refused change: an entry just switched on is set to
                // off again. Unblocked, this would send toggled and run the handler a second time.
                const QSignalBlocker quiet(action);
                action->setChecked(!on);
                return;
            }
            SetCounting(flag, on);
        });
    };
    setting("mnuDiskUsage", QStringLiteral("By &Disk Usage"), Global::DiskUsage);
    setting("mnuLinksOnce", QStringLiteral("Hard &Links Once"), Global::HardLinksOnce);
    setting("mnuOneFileSystem", QStringLiteral("&One File System"), Global::OneFileSystem);

    // After a Go, the figures follow the disk.
    m_watchEntry = entry(tools, "mnuWatch", QStringLiteral("&Watch for Changes"));
    m_watchEntry->setCheckable(true);
    // Set before the connection is made, so showing the state at the start does not call
    // SetWatchForChanges.
    m_watchEntry->setChecked(m_watch->On());
    connect(m_watchEntry, &QAction::toggled, this, &MainWindow::SetWatchForChanges);

    tools->addSeparator();
    m_largestEntry = entry(tools, "mnuLargestFiles", QStringLiteral("&Largest Files"));
    m_largestEntry->setCheckable(true);
    connect(m_largestEntry, &QAction::toggled, this, &MainWindow::ShowLargestFiles);
    m_fileTypesEntry = entry(tools, "mnuFileTypes", QStringLiteral("File &Types"));
    m_fileTypesEntry->setCheckable(true);
    m_fileTypesEntry->setShortcut(QKeySequence(Qt::Key_F3));
    connect(m_fileTypesEntry, &QAction::toggled, this, &MainWindow::ShowFileTypes);
    m_fileAgesEntry = entry(tools, "mnuFileAges", QStringLiteral("File &Ages"));
    m_fileAgesEntry->setCheckable(true);
    m_fileAgesEntry->setShortcut(QKeySequence(Qt::Key_F4));
    connect(m_fileAgesEntry, &QAction::toggled, this, &MainWindow::ShowFileAges);
    m_findEntry = entry(tools, "mnuFindFiles", QStringLiteral("&Find Files..."));
    m_findEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_findEntry, &QAction::triggered, this, &MainWindow::FindFiles);
    m_actions.emplace_back(Command::Find, m_findEntry);
}

// Linux window managers draw frames of their own size, so the outer size is
// reckoned as the client area plus the frame the layout was drawn for: the
// resize rule then keeps the list filling the window as designed.
int MainWindow::OuterHeightTwips() const {
    // The menu bar is left out of the sum because the 930 already contains it. For the drawn
    // client area this gives 7395 + 930 = 8325.
    return PixelsToTwips(centralWidget()->height() + statusBar()->height()) + kFrameHeightTwips;
}

int MainWindow::OuterWidthTwips() const {
    return PixelsToTwips(centralWidget()->width()) + kFrameWidthTwips;
}

void MainWindow::ApplyResizeRule() {
    const int height = OuterHeightTwips();
    const int width = OuterWidthTwips();
    QRect list = m_view->geometry();
    // The 1950 covers the frame's 930, the 600 above the list and the status bar's 390, with 30
    // over. At the drawn size 8325 - 1950 = 6375, the height the list starts with. At 1950 or less
    // nothing would be left for the list, so it keeps the height it had.
    if (height > 1950)
        list.setHeight(TwipsToPixels(height - 1950));
    if (width > 120) {
        list.setWidth(TwipsToPixels(width - 120));
        // At the drawn width of 10335 this is 10185 * 0.75 = 7638.75, which the cast cuts to 7638.
        m_panels.SetPanel1WidthTwips(static_cast<int>((width - 150) * 0.75));
    }
    m_view->setGeometry(list);
}

} // namespace velmora

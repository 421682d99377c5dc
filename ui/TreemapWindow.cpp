#include "ui/TreemapWindow.h"

#include "ui/NodeView.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"
#include "ui/TreemapLabels.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QToolTip>

#include <chrono>
#include <cmath>
#include <utility>

namespace velmora {

namespace {

constexpr const char* kSection = "Treemap";

// What a tile's label says.
QString NameOf(const tItem& item) {
    if (item.sParent.empty())
        return TextToQString(item.sPath);
    const std::string_view name = TileName(item);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

Colour FromQColor(const QColor& c) {
    return { c.redF(), c.greenF(), c.blueF() };
}

// Text that stays readable on a tile of this colour, whatever the palette.
QColor TextOn(const Colour& c) {
    const double luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

double Since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

TreemapView::TreemapView(const ItemStore& items, QWidget* parent, FileCategories categories)
    : QWidget(parent)
    , m_items(items)
    , m_shown(items)
    , m_categories(std::move(categories)) {
    m_shown.Disarm();
    setObjectName(QStringLiteral("Treemap"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 100);
    // The dialog's OK: the colours and patterns its user chose, at once.
    connect(
        &FileTypesNotice::Instance(), &FileTypesNotice::Changed, this, [this] { SetCategories(CategoriesInForce()); });
}

bool TreemapView::Current() {
    if (m_shown.Holds())
        return true;
    m_tiles.clear();
    ForgetColours();
    m_listedFiles.clear();
    m_marked = -1;
    m_painting.reset();
    return false;
}

const tItem* TreemapView::Top() const {
    // A top that left the store (a live update): its nearest ancestor there.
    if (const tItem* top = m_items.Find(NearestInStore(m_items, m_top)))
        return top;
    return m_items.Count() ? m_items.Item(1).get() : nullptr;
}

void TreemapView::ShowTop(std::string_view key) {
    m_top = Text(key);
    Refresh();
}

void TreemapView::Up() {
    const tItem* top = Top();
    if (const tItem* parent = top ? m_items.Parent(*top) : nullptr)
        ShowTop(parent->sPath);
}

void TreemapView::Mark(std::string_view key, bool rest) {
    m_markKey = Text(key);
    m_markRest = rest;
    if (Current())
        FindMark();
    update();
}

void TreemapView::FindMark() {
    m_marked = -1;
    const tItem* item = m_items.Find(m_markKey);
    if (!item)
        return;
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].item == item && (m_tiles[i].kind == Tile::Kind::Rest) == m_markRest) {
            m_marked = static_cast<std::int32_t>(i);
            return;
        }
}

void TreemapView::Refresh(bool inSteps) {
    // A hidden treemap lays itself out when shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Restarting a layout at every refresh of a long scan would show none
    // until the scan ends: the one under way is let finish first.
    if (inSteps && !m_stale && (m_laying || m_painting)) {
        m_again = true;
        update();
        return;
    }
    Start(inSteps);
}

void TreemapView::Start(bool inSteps) {
    m_stale = false;
    m_again = false;
    m_painting.reset();
    m_layout.header = fontMetrics().height() + 4;
    // The tiles of one under two pixels could not be told apart.
    m_layout.smallest = 2;
    const tItem* top = Top();
    m_laying = top ? std::make_unique<LayoutSteps>(m_items, *top, width(), height(), m_layout) : nullptr;
    layoutMs = 0;
    // During a scan the layout and then the painting go on a few
    // milliseconds at each paint event, that is at each pump, the last
    // picture and its tiles answering meanwhile; else all at once.
    m_paintInSteps = inSteps;
    if (inSteps)
        update();
    else
        GoOnLayingOut();
}

void TreemapView::Pumped() {
    if (!isVisible() || m_again || (m_shown.Holds() && !m_tiles.empty()))
        return;
    // One under way began before the top had a size: another follows it.
    if (const tItem* top = Top(); top && top->nSize > 0)
        Refresh(true);
}

void TreemapView::ShowFirstItem() {
    m_top = Text();
    m_laying.reset();
    m_painting.reset();
    m_again = false;
    m_tiles.clear();
    ForgetColours();
    m_listedFiles.clear();
    m_marked = -1;
    m_image = QImage();
    update();
}

std::function<bool()> TreemapView::StepDone() const {
    if (!m_paintInSteps)
        return [] { return false; };
    if (stepDone)
        return stepDone;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
    return [until] { return std::chrono::steady_clock::now() >= until; };
}

void TreemapView::GoOnLayingOut() {
    const auto began = std::chrono::steady_clock::now();
    const bool stepped = m_paintInSteps;
    if (m_laying && !m_laying->Run(StepDone())) {
        layoutMs += Since(began);
        update();
        return;
    }
    m_tiles = m_laying ? m_laying->Take() : std::vector<Tile>();
    if (m_laying)
        m_shown = m_laying->Guard();
    else
        m_shown.Arm();
    m_laying.reset();
    layoutMs += Since(began);
    m_listedFiles.clear();
    ForgetColours();
    FindMark();
    m_waitAPump = stepped;
    if (m_tiles.empty()) {
        m_painting.reset();
        m_image = QImage();
        ++pictures;
        MakeLegend();
    } else {
        StartPainting();
    }
    update();
}

void TreemapView::StartPainting() {
    auto job = std::make_unique<Painting>();
    const qreal ratio = devicePixelRatioF();
    job->image = QImage(size() * ratio, QImage::Format_RGB32);
    job->image.setDevicePixelRatio(ratio);
    job->image.fill(palette().color(QPalette::Window));
    // Laid out in device pixels for a sharp picture; labels in logical ones.
    const std::vector<Tile>* tiles = &m_tiles;
    LayoutOptions layout = m_layout;
    if (ratio != 1) {
        job->scaled = m_tiles;
        for (Tile& tile : job->scaled) {
            tile.x *= ratio;
            tile.y *= ratio;
            tile.w *= ratio;
            tile.h *= ratio;
        }
        layout.header *= ratio;
        tiles = &job->scaled;
    }
    const PixelBuffer buffer { reinterpret_cast<std::uint32_t*>(job->image.bits()), job->image.width(),
        job->image.height(), static_cast<int>(job->image.bytesPerLine() / 4) };
    job->cushions = std::make_unique<CushionPainter>(*tiles, layout, buffer);
    m_painting = std::move(job);
    paintMs = 0;
}

void TreemapView::GoOnPainting() {
    const auto began = std::chrono::steady_clock::now();
    // In steps during a scan: a few milliseconds a pump.
    const bool done = m_painting->cushions->Paint([this](std::size_t tile) { return ColourOf(tile); }, StepDone());
    if (done) {
        PaintLabels(m_painting->image);
        m_image = std::move(m_painting->image);
        m_painting.reset();
        ++pictures;
        MakeLegend();
    }
    // Its next step, or the refresh held back.
    if (!done || m_again)
        update();
    paintMs += Since(began);
}

void TreemapView::PaintLabels(QImage& image) {
    m_shown.Check();
    QPainter painter(&image);
    const QFontMetrics metrics = fontMetrics();
    const double minimumWidth = 4 * metrics.averageCharWidth();
    // Unfinished tiles that hold no unfinished tile are where the scan is: hatched.
    std::vector<std::uint8_t> pendingBelow(m_tiles.size(), 0);
    for (std::size_t i = m_tiles.size(); i-- > 1;)
        if (m_tiles[i].unfinished)
            pendingBelow[static_cast<std::size_t>(m_tiles[i].parent)] = 1;
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        const Tile& tile = m_tiles[i];
        if (tile.w < minimumWidth || tile.h < metrics.height())
            continue;
        const QRectF rect(tile.x, tile.y, tile.w, tile.h);
        const bool pending = tile.unfinished;
        if (pending && !pendingBelow[i]) {
            const QColor ink = TextOn(ColourOf(i));
            painter.fillRect(rect, QBrush(QColor(ink.red(), ink.green(), ink.blue(), 110), Qt::BDiagPattern));
        }
        QString label;
        QRectF room;
        // The top's strip names the directory shown by its whole path.
        const bool path = i == 0 && m_items.Parent(*tile.item);
        if (HasHeader(tile, m_layout)) {
            label = path ? TextToQString(tile.item->sPath) : NameOf(*tile.item);
            room = QRectF(tile.x + 4, tile.y, tile.w - 8, m_layout.header);
        } else if (tile.kind == Tile::Kind::File && tile.h >= m_layout.header) {
            label = NameOf(*tile.item);
            room = QRectF(tile.x + 4, tile.y + 2, tile.w - 8, tile.h - 4);
        } else {
            continue;
        }
        if (pending)
            label += QChar(0x2026);
        const int width = static_cast<int>(room.width());
        const QString shown = path ? ElidePath(metrics, label, width) : ElideName(metrics, label, width);
        if (shown.isEmpty())
            continue;
        painter.setPen(TextOn(ColourOf(i)));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
}

void TreemapView::paintEvent(QPaintEvent*) {
    // Resized or shown: in steps too, so dragging the frame of a treemap of
    // a million items never holds the window (nor a scan) up.
    if (m_stale)
        Refresh(true);
    // Items left the store: what is laid out or painted so far may point at them.
    if (m_laying && !m_laying->Holds())
        m_laying.reset();
    if (m_painting)
        Current();
    // The picture before is shown: the refresh held back begins.
    if (m_again && !m_laying && !m_painting)
        Start(true);
    if (m_laying)
        GoOnLayingOut();
    // In steps, painting waits a pump: the one after the layout has had its share.
    else if (m_painting && std::exchange(m_waitAPump, false))
        update();
    else if (m_painting && Current())
        GoOnPainting();
    QPainter painter(this);
    // The last picture, while the next is painted in steps, may be of another size.
    if (m_image.isNull() || m_image.deviceIndependentSize() != QSizeF(size()))
        painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!m_image.isNull())
        painter.drawImage(QPointF(0, 0), m_image);
    if (!Current() || m_marked < 0)
        return;
    const Tile& tile = m_tiles[static_cast<std::size_t>(m_marked)];
    // A frame in the palette's highlight, edged so it shows on any tile.
    const QRectF frame = QRectF(tile.x, tile.y, tile.w, tile.h).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
    painter.drawRect(frame);
    painter.setPen(QPen(TextOn(FromQColor(palette().color(QPalette::Highlight))), 1));
    painter.drawRect(frame.adjusted(-1.5, -1.5, 1.5, 1.5));
}

void TreemapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_stale = true;
}

void TreemapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_stale = true;
}

std::int32_t TreemapView::TileUnder(const QPointF& at) {
    return Current() ? TileAt(m_tiles, at.x(), at.y()) : -1;
}

bool TreemapView::OnTopHeader(const QPointF& at) const {
    return !m_tiles.empty() && HasHeader(m_tiles[0], m_layout) && at.y() < m_tiles[0].y + m_layout.header;
}

void TreemapView::mousePressEvent(QMouseEvent* event) {
    const std::int32_t at = TileUnder(event->position());
    if (at < 0)
        return;
    m_shown.Check();
    const Tile& tile = m_tiles[static_cast<std::size_t>(at)];
    const tItem& item = *tile.item;
    const bool rest = tile.kind == Tile::Kind::Rest;
    if (event->button() == Qt::LeftButton) {
        // The top's header strip names the directory shown: a click goes up.
        if (at == 0 && OnTopHeader(event->position()) && m_items.Parent(item)) {
            Up();
            return;
        }
        const Text key = item.sPath;
        if (onClick)
            onClick(item);
        Mark(key, rest);
    } else if (event->button() == Qt::RightButton) {
        const Text key = item.sPath;
        const QPoint globalAt = event->globalPosition().toPoint();
        Mark(key, rest);
        if (onMenu && Current())
            if (const tItem* shown = m_items.Find(key))
                onMenu(*shown, globalAt);
    }
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const std::int32_t at = TileUnder(event->position());
    if (at <= 0 || m_tiles[static_cast<std::size_t>(at)].kind != Tile::Kind::Dir)
        return;
    ShowTop(m_tiles[static_cast<std::size_t>(at)].item->sPath);
}

void TreemapView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = event->position();
    if (onHover)
        onHover(Describe(TileUnder(event->position())));
}

void TreemapView::DescribeAgain() {
    if (m_pointer && onHover)
        onHover(Describe(TileUnder(*m_pointer)));
}

void TreemapView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_pointer.reset();
    if (onHover)
        onHover(QString());
}

void TreemapView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier)
        || (event->key() == Qt::Key_Up && modifiers == Qt::AltModifier)) {
        Up();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TreemapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = Describe(TileUnder(help->pos()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

QString TreemapView::Describe(std::int32_t at) {
    if (at < 0 || !Current() || static_cast<std::size_t>(at) >= m_tiles.size())
        return QString();
    m_shown.Check();
    const Tile& tile = m_tiles[static_cast<std::size_t>(at)];
    const tItem& item = *tile.item;
    const QString path = TextToQString(item.sPath);
    switch (tile.kind) {
    case Tile::Kind::File:
        return path + QStringLiteral("\nSize: ") + SizeFigure(item.nSize);
    case Tile::Kind::Rest: {
        auto [found, fresh] = m_listedFiles.try_emplace(&item);
        Listed& listed = found->second;
        if (fresh)
            for (const ItemPtr& other : m_items)
                if (other->sType == TypeFile() && other->sParent.sharesWith(item.sPath)) {
                    ++listed.files;
                    listed.size += std::max(0.0, other->nSize);
                }
        return QStringLiteral("Files of ") + path + QStringLiteral(" not listed by themselves\nSize: ")
            + SizeFigure(std::max(0.0, item.nLocalSize - listed.size)) + QStringLiteral("\nFiles: ")
            + FigureText(std::max(0, item.iLocalFiles - listed.files));
    }
    case Tile::Kind::Dir:
        break;
    }
    QString text = path + QStringLiteral("\nSize: ") + SizeFigure(item.nSize) + QStringLiteral("\nFiles: ")
        + FigureText(item.iFiles);
    if (tile.unfinished)
        text += QStringLiteral("\nStill being scanned: the figures so far");
    return text;
}

TreemapWindow::TreemapWindow(const ItemStore& items, QWidget* parent, FileCategories categories)
    : ToolWindow(kSection, parent)
    , m_view(new TreemapView(items, this, std::move(categories)))
    , m_legend(new TreemapLegend(this)) {
    setObjectName(QStringLiteral("TreemapWindow"));
    setWindowTitle(QStringLiteral("Velmora Treemap"));
    setCentralWidget(m_view);
    statusBar()->setObjectName(QStringLiteral("TreemapStatus"));
    m_view->onHover = [this](const QString& text) {
        QString line = text;
        line.replace(u'\n', QStringLiteral("   "));
        statusBar()->showMessage(line);
    };
    // Beside the tile's text, which it leaves room for.
    statusBar()->addPermanentWidget(m_legend);
    m_legend->hide();
    m_view->onLegend = [this] {
        m_legend->SetEntries(m_view->Legend());
        m_legend->setVisible(!m_view->Legend().empty());
    };
    connect(&SizesNotice::Instance(), &SizesNotice::Changed, m_view, &TreemapView::DescribeAgain);
    Place(QSize(800, 520));
}

void TreemapWindow::resizeEvent(QResizeEvent* event) {
    ToolWindow::resizeEvent(event);
    m_legend->setMaximumWidth(width() / 2);
}

} // namespace velmora

#include "ui/StatusPanels.h"

#include "model/Global.h"
#include "platform/FreeSpace.h"
#include "ui/NumberText.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>

namespace velmora {

// A path being scanned is often longer than the panel: its start says what
// is going on and its end which directory, so the middle gives way.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QString Shown() const {
        const int room = contentsRect().width() - fontMetrics().horizontalAdvance(QStringLiteral("  "));
        return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, room));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), Shown(), foregroundRole());
    }
};

StatusPanels::StatusPanels(QStatusBar* bar)
    : m_panel1(new ElidingLabel(bar))
    , m_panel2(new QLabel(bar)) {
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    // Of fixed height and plain text, a new text only repaints the panel: the
    // status bar is not laid out again for every directory a scan reads.
    for (QLabel* panel : std::initializer_list<QLabel*> { m_panel1, m_panel2 }) {
        panel->setTextFormat(Qt::PlainText);
        panel->setFixedHeight(panel->sizeHint().height());
    }
    bar->addWidget(m_panel1);
    bar->addWidget(m_panel2, 1);
}

QLabel* StatusPanels::Panel(int panel) const {
    return panel == 1 ? m_panel1 : m_panel2;
}

QString StatusPanels::Text(int panel) const {
    return Panel(panel)->text();
}

void StatusPanels::SetText(int panel, const QString& text) {
    Panel(panel)->setText(text);
}

QString StatusPanels::Shown(int panel) const {
    return panel == 1 ? m_panel1->Shown() : m_panel2->text();
}

int StatusPanels::Panel1WidthTwips() const {
    return PixelsToTwips(m_panel1->width());
}

void StatusPanels::SetPanel1WidthTwips(int twips) {
    m_panel1->setFixedWidth(std::max(0, TwipsToPixels(twips)));
}

void ShowFreeSpace(StatusPanels& panels) {
    const std::optional<std::uint64_t> bytes = FreeBytesOfDrive(Global::FreeLetter);
    if (!bytes)
        return;
    panels.SetText(2,
        QString::fromStdString(Global::FreeLetter) + QStringLiteral(": ") + NumberText(static_cast<double>(*bytes))
            + QStringLiteral(" bytes free"));
}

} // namespace velmora

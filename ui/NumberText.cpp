/*
 * Turns figures into the texts the interface shows. NumberText is the base for whole numbers and
 * leaves zero blank; FigureText brings the "0" back for sentences. The size functions ask
 * ShownSizes() on each call, so a changed setting reaches only texts made afterwards.
 */
#include "ui/NumberText.h"

#include "base/SizeText.h"
#include "ui/Sizes.h"

#include <QLocale>

#include <cmath>

namespace velmora {

QString NumberText(double value, int width) {
    QString text;
    // Rounding comes before the test for zero, so 0.4 is blank as well. In the default rounding
    // mode halves go to the even number: 0.5 gives 0, 1.5 gives 2.
    const double whole = std::nearbyint(value);
    if (whole != 0) {
        QLocale locale;
        // Grouping always, also where the locale (C) would leave it out.
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        // A qlonglong ends near 9.22e18, and converting a larger double to it is undefined; such
        // values are formatted as doubles without decimals.
        text = std::fabs(whole) < 9.2e18 ? locale.toString(static_cast<qlonglong>(whole))
                                         : locale.toString(whole, 'f', 0);
    }
    if (text.size() < width)
        text.prepend(QString(width - text.size(), u' '));
    return text;
}

QString FigureText(double value) {
    return std::nearbyint(value) == 0 ? QStringLiteral("0") : NumberText(value);
}

namespace {

QString Readable(double bytes) {
    // The locale's mark need not be a single byte.
    QString text = QString::fromStdString(ReadableSize(bytes));
    return text.replace(u'.', QLocale().decimalPoint());
}

} // namespace

QString SizeText(double bytes) {
    return ShownSizes() == Sizes::Readable ? Readable(bytes) : NumberText(bytes);
}

QString SizeText(double bytes, int width) {
    // Sizes that round to zero take this path in readable mode too, so the list shows blanks
    // rather than "0 B".
    if (ShownSizes() == Sizes::Bytes || std::nearbyint(bytes) == 0)
        return NumberText(bytes, width);
    QString text = Readable(bytes);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), u' '));
    return text;
}

QString SizeFigure(double bytes) {
    return ShownSizes() == Sizes::Readable ? Readable(bytes) : FigureText(bytes) + QStringLiteral(" bytes");
}

QString SignedFigure(double value) {
    if (value == 0)
        return QStringLiteral("0");
    return (value > 0 ? QStringLiteral("+") : QStringLiteral("-")) + NumberText(std::abs(value));
}

QString SignedSizeText(double bytes) {
    if (ShownSizes() == Sizes::Bytes)
        return SignedFigure(bytes);
    return bytes > 0 ? u'+' + SizeText(bytes) : SizeText(bytes);
}

QString TextToQString(const Text& text) {
    return QString::fromUtf8(text.view().data(), static_cast<qsizetype>(text.size()));
}

} // namespace velmora

/*
 * Finds the text a tile is labelled with and shortens it to a pixel width. Names lose their end
 * and paths their beginning; ElidePath falls back to ElideName once no shortened path fits. Widths
 * are measured in the given font, ellipsis included.
 */
#include "ui/TreemapLabels.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

constexpr QChar kEllipsis(0x2026);
constexpr std::ptrdiff_t kFewest = 3;

} // namespace

std::string_view TileName(const tItem& item) {
    const std::string_view path = item.sPath.view();
    const std::size_t slash = path.find_last_of('/');
    // A root, a path without a slash and one ending in a slash stay whole; otherwise "/usr/share"
    // gives "share".
    if (item.sParent.empty() || slash == std::string_view::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

QString ElideName(const QFontMetrics& metrics, const QString& name, int width) {
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // The longest beginning, cut between characters as a reader sees them,
    // that fits with the ellipsis.
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // The name's full length is left out of the cuts, as the whole name is already known not to
    // fit.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < name.size(); at = graphemes.toNextBoundary())
        cuts.push_back(at);
    const auto fits = [&](qsizetype cut) { return metrics.horizontalAdvance(name.left(cut) + kEllipsis) <= width; };
    // The binary search relies on cuts running from short to long: once one is too wide, so are
    // those after it.
    const auto first = std::partition_point(cuts.begin(), cuts.end(), fits);
    if (first - cuts.begin() < kFewest)
        return QString();
    return name.left(*(first - 1)) + kEllipsis;
}

QString ElidePath(const QFontMetrics& metrics, const QString& path, int width) {
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // From the second directory on: "…/" with the rest of the path.
    for (qsizetype slash = path.indexOf(u'/', 1); slash >= 0 && slash + 1 < path.size();
         slash = path.indexOf(u'/', slash + 1)) {
        const QString shown = kEllipsis + path.mid(slash);
        if (metrics.horizontalAdvance(shown) <= width)
            return shown;
    }
    // Starting one character before the last passes over a trailing slash.
    const qsizetype last = path.lastIndexOf(u'/', path.size() - 2);
    return ElideName(metrics, last >= 0 ? path.mid(last + 1) : path, width);
}

} // namespace velmora

#pragma once

#include "model/Item.h"

#include <QString>

#include <string_view>

class QFontMetrics;

namespace velmora {

// A tile's name, which its label says and its hue follows: a root's whole
// path, others' last part.
std::string_view TileName(const tItem& item);

// A tile's name in width pixels: whole, else cut at the end with an
// ellipsis; empty (left out) when not even its first three characters
// would show, as so few tell nothing and hide the cushion.
QString ElideName(const QFontMetrics& metrics, const QString& name, int width);

// A path in width pixels: whole, else its first directories give way to an
// ellipsis, so the last part stays readable ("…/share/doc"); when even
// "…/name" does not fit, the name as ElideName cuts it.
QString ElidePath(const QFontMetrics& metrics, const QString& path, int width);

} // namespace velmora

#pragma once

#include "model/Text.h"

#include <QString>

namespace velmora {

// A number as the list shows it: a whole number with the locale's digit
// grouping ("#,#"), zero as the empty text, then leading spaces up to width.
// A text that is already as wide or wider gets none.
QString NumberText(double value, int width = 0);

// The same where zero must show, as in a sentence: "0".
QString FigureText(double value);

// A size as the setting shows them (ui/Sizes.h): in bytes as NumberText,
// zero as the empty text; readable ("1.50 KiB", zero "0 B") in the locale's
// decimal mark.
QString SizeText(double bytes);
// The same in the list: zero as the empty text either way, padded to width.
QString SizeText(double bytes, int width);
// A size in a sentence: "1,536 bytes" (zero "0 bytes") or "1.50 KiB".
QString SizeFigure(double bytes);

// A change with its sign: "+1,024", "-5", "0".
QString SignedFigure(double value);
// A change of size with its sign, as the sizes are shown: "+1,024" or
// "+1.00 KiB", "0" or "0 B".
QString SignedSizeText(double bytes);

// A path or name of the store: names that are not UTF-8 show replacement
// characters, the path itself stays as it is.
QString TextToQString(const Text& text);

inline constexpr int kSizeWidth = 15;
inline constexpr int kCountWidth = 7;

} // namespace velmora

#pragma once

#include <QString>

// A number as the list shows it: a whole number with the locale's digit
// grouping ("#,#"), zero as the empty text, then leading spaces up to width.
// A text that is already as wide or wider gets none.
QString NumberText(double value, int width = 0);

inline constexpr int kSizeWidth = 15;
inline constexpr int kCountWidth = 7;

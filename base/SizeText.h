#pragma once

#include <string>

namespace velmora {

// A size as a person reads it at a glance, in IEC units as du -h and ncdu
// show them: whole bytes below 1024 ("1023 B"), else three significant
// digits of KiB, MiB, GiB, TiB, PiB or EiB ("1.50 KiB", "15.0 KiB",
// "150 KiB"), rounded to nearest; what rounds to 1024 of a unit is "1.00" of
// the next. The decimal mark is the one given, whatever the C locale says.
std::string ReadableSize(double bytes, char decimalMark = '.');

} // namespace velmora

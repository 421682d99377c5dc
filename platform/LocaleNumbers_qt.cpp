/*
 * Converts numbers through a default-constructed QLocale, so both directions follow the default
 * locale set at the time of the call.
 */
#include "platform/LocaleNumbers.h"

#include <QLocale>

namespace velmora {

std::optional<double> LocaleTextToDouble(std::string_view text) {
    bool ok = false;
    const double value
        = QLocale().toDouble(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::string LocaleFloatToText(float value) {
    QLocale locale;
    // Without this option 1234567 could come out with group separators.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<double>(value), 'g', 7).toStdString();
}

} // namespace velmora

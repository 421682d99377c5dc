/*
 * Folds names so that they can be compared without regard to case, and supplies the part of the
 * header's character mapping that lies beyond ASCII. FoldName walks the bytes with NextChar, folds
 * each decoded character and writes it back as UTF-8. The wide mappings share one locale, and give
 * the code back unchanged where that locale could not be made.
 */
#include "scan/NameChars.h"

#include <clocale>
#include <cwctype>

#include <locale.h>

namespace velmora {

namespace {

// Made once and never freed: every thread folds with it, the program's own
// locale left as it is.
locale_t Utf8() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Example: 0xe9 takes two bytes, 0xc0 | 3 and 0x80 | 0x29, so 0xc3 0xa9.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

} // namespace

std::uint32_t FoldWide(std::uint32_t code) {
    const locale_t locale = Utf8();
    return locale ? static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(code), locale)) : code;
}

std::uint32_t UpperWide(std::uint32_t code) {
    const locale_t locale = Utf8();
    return locale ? static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(code), locale)) : code;
}

// name must not view into out, which is cleared before name is read.
void FoldName(std::string_view name, std::string& out) {
    out.clear();
    for (std::size_t at = 0; at < name.size();) {
        const NameChar c = NextChar(name, at);
        if (c.code >= kInvalidByte)
            out.push_back(name[at]);
        else
            AppendUtf8(out, FoldChar(c.code));
        // Steps by the length read, since the folded character may take another number of bytes.
        at += c.length;
    }
}

} // namespace velmora

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// One character of a name: a valid UTF-8 sequence, or a single byte that
// begins none, which stands for itself (kInvalidByte + the byte) and
// matches only itself.
struct NameChar {
    std::uint32_t code = 0;
    std::size_t length = 1;
};
inline constexpr std::uint32_t kInvalidByte = 0x200000;

inline NameChar NextChar(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80)
        return { first, 1 };
    const NameChar invalid { kInvalidByte + first, 1 };
    std::size_t length;
    std::uint32_t code, least;
    if ((first & 0xe0) == 0xc0) {
        length = 2, code = first & 0x1f, least = 0x80;
    } else if ((first & 0xf0) == 0xe0) {
        length = 3, code = first & 0x0f, least = 0x800;
    } else if ((first & 0xf8) == 0xf0) {
        length = 4, code = first & 0x07, least = 0x10000;
    } else {
        return invalid;
    }
    if (at + length > text.size())
        return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return invalid;
        code = code << 6 | (byte(at + i) & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return invalid;
    return { code, length };
}

// Simple case folding: ASCII here, the rest by the C.UTF-8 locale's table.
std::uint32_t FoldWide(std::uint32_t code);
std::uint32_t UpperWide(std::uint32_t code);
inline std::uint32_t FoldChar(std::uint32_t code) {
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + 32 : code;
    return code >= kInvalidByte ? code : FoldWide(code);
}
inline std::uint32_t UpperChar(std::uint32_t code) {
    if (code < 0x80)
        return code >= 'a' && code <= 'z' ? code - 32 : code;
    return code >= kInvalidByte ? code : UpperWide(code);
}

// The name with every character folded, into out; bytes of no character stay.
void FoldName(std::string_view name, std::string& out);
inline std::string FoldName(std::string_view name) {
    std::string out;
    FoldName(name, out);
    return out;
}

} // namespace velmora

#pragma once

#include "snapshot/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// The parser holds a string whole before it hands it on: no string of an
// export may be longer than this.
inline constexpr std::size_t kMaxString = std::size_t(1) << 16;

// The decompressed bytes of an export as RapidJSON reads them, a buffer at a
// time. A parse event tells it that what was read is outside any string;
// from there to the end of each buffer it follows the JSON's strings, so one
// too long to hold ends the bytes a buffer later, and a whole file is
// followed only where its events are far apart. Before each buffer it asks
// whether the reading goes on.
class JsonStream {
public:
    using Ch = char;
    // more(offset) is asked before the buffer beginning at offset is read;
    // false ends the bytes.
    JsonStream(ByteSource& source, std::function<bool(std::size_t offset)> more);

    Ch Peek() const { return m_pos < m_end ? m_buffer[m_pos] : '\0'; }
    // RapidJSON takes a NUL byte for the end: this tells the two apart.
    bool AtEnd() const { return m_pos == m_end; }
    Ch Take() {
        if (m_pos == m_end)
            return '\0';
        const Ch c = m_buffer[m_pos++];
        if (m_pos == m_end)
            Refill();
        return c;
    }
    std::size_t Tell() const { return m_offset + m_pos; }

    // A parse event was just read.
    void Event() {
        m_followed = Tell();
        m_state = State::Outside;
    }
    // The string just read is longer than kMaxString.
    void RefuseString() { m_longString = m_state == State::Outside ? Tell() : m_stringStart; }
    // Where a string too long to hold begins, once one was met.
    std::optional<std::size_t> LongString() const { return m_longString; }
    // What ended the source's bytes before their end, if anything did.
    const std::optional<Failure>& Unread() const { return m_unread; }

    // Only for parsing in place, which is not done here.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) { }
    void Flush() { }
    std::size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr std::size_t kSize = std::size_t(1) << 16;
    enum class State : std::uint8_t { Outside, Inside, Escape, Hex };
    void Refill();
    void Follow(std::size_t from, std::size_t to);

    ByteSource& m_source;
    std::function<bool(std::size_t)> m_more;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    std::size_t m_offset = 0;

    // The strings followed: up to m_followed, in the state given.
    std::size_t m_followed = 0;
    State m_state = State::Outside;
    std::size_t m_stringStart = 0;
    std::size_t m_length = 0; // of the string followed, as the parser decodes it
    std::uint32_t m_unit = 0; // of a \u escape, m_digits hex digits read
    int m_digits = 0;
    bool m_secondHalf = false; // the next \u escape ends a surrogate pair
    std::optional<std::size_t> m_longString;
    std::optional<Failure> m_unread;
};

} // namespace velmora

/*
 * Feeds export bytes to the parser a buffer at a time while measuring strings that run across
 * buffers. When a buffer is used up, Refill has Follow scan what came after the last parse event,
 * then asks the callback whether to go on and reads more. Follow keeps its state between calls, so
 * a string or escape cut by a buffer's end is resumed. An overlong string, a refusal or a failed
 * read leaves the buffer empty, which reads as the end.
 */
#include "snapshot/ImportStream.h"

#include <cstring>

namespace velmora {

namespace {

std::uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint32_t>(c - 'A' + 10);
    return 0; // the parser refuses it
}

// The bytes RapidJSON writes for the code unit of a \u escape; the first
// half of a surrogate pair stands for the whole pair.
std::size_t Utf8Length(std::uint32_t unit) {
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    // 0xD83D opens a pair and gives 4, while 0x20AC gives 3.
    return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 3;
}

} // namespace

JsonStream::JsonStream(ByteSource& source, std::function<bool(std::size_t)> more)
    : m_source(source)
    , m_more(std::move(more))
    , m_buffer(new char[kSize]) {
    Refill();
}

void JsonStream::Refill() {
    // A string runs on past the buffer's end only if it began after the last event.
    Follow(m_followed - m_offset, m_end);
    m_followed = m_offset + m_end;
    // Moved on before m_more is asked, so that it gets the offset of the buffer about to be read.
    m_offset += m_end;
    m_pos = 0;
    m_end = 0;
    if (m_longString || !m_more(m_offset))
        return;
    Result<std::size_t> read = m_source.Read(m_buffer.get(), kSize);
    if (read)
        m_end = *read;
    else
        m_unread = std::move(read).Error();
}

void JsonStream::Follow(std::size_t i, const std::size_t end) {
    const char* const b = m_buffer.get();
    while (i < end) {
        switch (m_state) {
        case State::Outside:
            if (const void* quote = std::memchr(b + i, '"', end - i)) {
                i = static_cast<std::size_t>(static_cast<const char*>(quote) - b);
                m_state = State::Inside;
                m_stringStart = m_offset + i;
                m_length = 0;
                m_secondHalf = false;
                ++i;
            } else {
                i = end;
            }
            break;
        case State::Inside: {
            std::size_t j = i;
            while (j < end && b[j] != '"' && b[j] != '\\')
                ++j;
            if (j != i) {
                m_length += j - i;
                m_secondHalf = false;
            }
            i = j;
            if (i < end)
                m_state = b[i++] == '"' ? State::Outside : State::Escape;
            break;
        }
        case State::Escape:
            if (b[i++] == 'u') {
                m_state = State::Hex;
                m_unit = 0;
                m_digits = 0;
            } else {
                ++m_length;
                m_secondHalf = false;
                m_state = State::Inside;
            }
            break;
        case State::Hex:
            m_unit = m_unit * 16 + HexValue(b[i++]);
            if (++m_digits == 4) {
                m_length += m_secondHalf ? 0 : Utf8Length(m_unit);
                m_secondHalf = !m_secondHalf && m_unit >= 0xD800 && m_unit <= 0xDBFF;
                m_state = State::Inside;
            }
            break;
        }
    }
    // Catches a string still open where the scan ended; one already closed is not caught here.
    // Exactly kMaxString decoded bytes still pass.
    if (m_state != State::Outside && m_length > kMaxString)
        m_longString = m_stringStart;
}

} // namespace velmora

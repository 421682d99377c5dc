/*
 * Turns fields into text in one string and writes that string to a stdio file when it has grown
 * past a limit. The Append methods only add to memory; FlushIfFull, called at the end of a line,
 * decides when to write. The first write error is kept in the buffer object, so a loop may ignore
 * errors and ask Flush once at the end.
 */
#include "bench/ItemOutput.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace velmora {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

} // namespace

OutputBuffer::OutputBuffer(std::FILE* file)
    : m_file(file) {
    // A line is finished before the size is tested, so the text may pass kBufferSize; the extra
    // 4096 bytes take that overrun without a new allocation in the common case.
    m_buffer.reserve(kBufferSize + 4096);
}

OutputBuffer::~OutputBuffer() {
    Flush();
}

void OutputBuffer::Append(std::string_view text) {
    m_buffer.append(text);
}

void OutputBuffer::AppendNumber(std::int64_t value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    m_buffer.append(digits, end);
}

void OutputBuffer::AppendWhole(double value) {
    // A double is exact in fixed notation with no fraction digits; a cast to
    // a 64-bit integer is undefined from 2^63 on.
    char digits[400];
    // The largest double has 309 digits before the point, so with a sign it fits in 400 and the
    // error code needs no look.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0);
    (void)ec;
    m_buffer.append(digits, end);
}

void AppendEscaped(std::string& out, std::string_view path) {
    // Most paths need no escape: they go in whole.
    if (std::none_of(path.begin(), path.end(), [](char c) { return c == '\\' || c == '\t' || c == '\n'; })) {
        out.append(path);
        return;
    }
    for (char c : path) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.push_back(c);
        }
    }
}

void OutputBuffer::AppendEscaped(std::string_view path) {
    velmora::AppendEscaped(m_buffer, path);
}

void OutputBuffer::FlushIfFull() {
    if (m_buffer.size() >= kBufferSize)
        Flush();
}

int OutputBuffer::Flush() {
    const auto failed = [this] {
        // A short write may leave errno at 0, and 0 would read as success, so EIO stands in for
        // it.
        if (m_error == 0)
            m_error = errno ? errno : EIO;
    };
    // Cleared so that a value left by some earlier call is not taken for this write's error.
    errno = 0;
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        failed();
    // Dropped even after a failed write: a later Flush does not try the same bytes again, but
    // still returns the error.
    m_buffer.clear();
    if (std::fflush(m_file) != 0)
        failed();
    return m_error;
}

void AppendItemLine(OutputBuffer& out, const tItem& item) {
    out.AppendEscaped(item.sPath);
    out.AppendChar('\t');
    out.Append(item.sType);
    out.AppendChar('\t');
    out.AppendWhole(item.nSize);
    out.AppendChar('\t');
    out.AppendNumber(item.iFiles);
    out.AppendChar('\t');
    out.AppendWhole(item.nLocalSize);
    out.AppendChar('\t');
    out.AppendNumber(item.iLocalFiles);
    out.AppendChar('\t');
    out.AppendNumber(item.bDone);
    out.AppendChar('\n');
    out.FlushIfFull();
}

} // namespace velmora

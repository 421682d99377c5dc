#pragma once

#include "model/Item.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

// Collects output in one large buffer and hands it to stdio in big pieces;
// a scan of millions of items must not pay a call per field.
class OutputBuffer {
public:
    explicit OutputBuffer(std::FILE* file);
    ~OutputBuffer();

    void Append(std::string_view text);
    void AppendChar(char c) { m_buffer.push_back(c); }
    void AppendNumber(std::int64_t value);
    // A whole number kept in a double, every digit exact however large.
    void AppendWhole(double value);
    // Path bytes with backslash, tab and line feed written as \\, \t and \n.
    void AppendEscaped(std::string_view path);
    void FlushIfFull();
    // 0, or the errno of the first write error the file reported.
    int Flush();

private:
    std::FILE* m_file;
    std::string m_buffer;
    int m_error = 0;
};

// Path bytes with backslash, tab and line feed written as \\, \t and \n.
void AppendEscaped(std::string& out, std::string_view path);

// sPath, sType, nSize, iFiles, nLocalSize, iLocalFiles, bDone, tab-separated.
void AppendItemLine(OutputBuffer& out, const tItem& item);

} // namespace velmora

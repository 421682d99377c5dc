#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The bytes of a file, decompressed where its first bytes say it is gzip or
// zstd data (whatever its name), read in order. A failure ends the bytes and
// leaves its reason in Error().
class ByteSource {
public:
    // Opens path; on failure Error() says why and Read gives nothing.
    explicit ByteSource(const std::string& path);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Up to size bytes into buffer; 0 at the end or after a failure.
    std::size_t Read(char* buffer, std::size_t size);
    const std::string& Error() const { return m_error; }
    // "gzip", "zstd" or "" for plain bytes.
    const char* Compression() const;

    struct Decoder;

private:
    std::size_t ReadRaw(char* buffer, std::size_t size);
    bool Fill();

    int m_fd = -1;
    std::string m_error;
    std::unique_ptr<Decoder> m_decoder;
    // Compressed bytes read ahead of the decoder.
    std::unique_ptr<char[]> m_in;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    bool m_rawEnded = false;

    friend struct Decoder;
};

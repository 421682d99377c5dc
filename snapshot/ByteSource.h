#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// The bytes of a file, decompressed where its first bytes say it is gzip or
// zstd data (whatever its name), read in order. A failure ends the bytes.
class ByteSource {
public:
    static Result<std::unique_ptr<ByteSource>> Open(const std::string& path);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Up to size bytes into buffer, 0 at the end; once failed, the failure
    // again.
    Result<std::size_t> Read(char* buffer, std::size_t size);
    // "gzip", "zstd" or "" for plain bytes.
    const char* Compression() const;

    struct Decoder;

private:
    explicit ByteSource(std::string path);
    // Opens the file and reads what it holds from its first bytes.
    bool Decide();
    // 0, or the failure that ended the bytes.
    Result<std::size_t> Ended() const;
    std::size_t ReadRaw(char* buffer, std::size_t size);
    bool Fill();
    void Fail(Failure failure) { m_failure = std::move(failure); }
    void Fail(std::string reason) { m_failure = Failure::Said(std::move(reason), m_path); }

    std::string m_path;
    int m_fd = -1;
    std::optional<Failure> m_failure;
    std::unique_ptr<Decoder> m_decoder;
    // Compressed bytes read ahead of the decoder.
    std::unique_ptr<char[]> m_in;
    std::size_t m_inBegin = 0;
    std::size_t m_inEnd = 0;
    bool m_rawEnded = false;

    friend struct Decoder;
};

} // namespace velmora

/*
 * Reads a file as a stream of its own bytes, decompressing gzip or zstd on the way. Opening fills
 * the input buffer and picks a decoder from the leading bytes, which stay in the buffer to be
 * decoded or copied by the first read. The bytes between the begin and end marks are those read
 * from the file but not yet taken; reading takes from there and refills when they run out. A
 * failure is stored in the object, and later reads return it again.
 */
#include "snapshot/ByteSource.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace velmora {

namespace {

constexpr std::size_t kInSize = 1 << 17;

} // namespace

// What turns the compressed bytes into the file's own: one of the two, or
// neither for plain bytes.
struct ByteSource::Decoder {
    enum Kind { Gzip, Zstd } kind;
    z_stream gzip {};
    ZSTD_DStream* zstd = nullptr;
    bool frameEnded = true; // between gzip members or zstd frames

    // Set when the library gave the decoder its state; the destructor and the opening both depend
    // on it.
    bool ready = false;

    explicit Decoder(Kind k)
        : kind(k) {
        if (kind == Gzip) {
            // 15 is zlib's largest window, and the added 16 makes it expect a gzip header and
            // trailer instead of zlib's own.
            ready = inflateInit2(&gzip, 15 + 16) == Z_OK;
        } else {
            zstd = ZSTD_createDStream();
            ready = zstd != nullptr;
        }
    }
    ~Decoder() {
        if (kind == Gzip && ready)
            inflateEnd(&gzip);
        else if (zstd)
            ZSTD_freeDStream(zstd);
    }
};

ByteSource::ByteSource(std::string path)
    : m_path(std::move(path))
    , m_in(new char[kInSize]) { }

// Gives out a source only once its file is open and any decoder is set up. On failure the reason
// is moved out of the source, which is then destroyed and closes its descriptor.
Result<std::unique_ptr<ByteSource>> ByteSource::Open(const std::string& path) {
    std::unique_ptr<ByteSource> source(new ByteSource(path));
    if (!source->Decide())
        return std::move(*source->m_failure);
    return source;
}

bool ByteSource::Decide() {
    m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        Fail(Failure::System(errno, m_path));
        return false;
    }
    // The first bytes decide: gzip 1f 8b, zstd 28 b5 2f fd.
    Fill();
    // Compared as unsigned because 0x8b, 0xb5 and 0xfd would be negative in a signed char and
    // never match.
    const auto* b = reinterpret_cast<const unsigned char*>(m_in.get());
    const std::size_t n = m_inEnd - m_inBegin;
    if (n >= 2 && b[0] == 0x1f && b[1] == 0x8b)
        m_decoder = std::make_unique<Decoder>(Decoder::Gzip);
    else if (n >= 4 && b[0] == 0x28 && b[1] == 0xb5 && b[2] == 0x2f && b[3] == 0xfd)
        m_decoder = std::make_unique<Decoder>(Decoder::Zstd);
    if (m_decoder && !m_decoder->ready)
        Fail("there is not enough memory to decompress it");
    // Also catches a read error from the first fill. An empty file is no failure: it matches no
    // signature and reads as plain, ending at once.
    return !m_failure;
}

ByteSource::~ByteSource() {
    if (m_fd >= 0)
        close(m_fd);
}

const char* ByteSource::Compression() const {
    if (!m_decoder)
        return "";
    return m_decoder->kind == Decoder::Gzip ? "gzip" : "zstd";
}

// More compressed bytes behind those not yet taken; false at the file's end
// or on a failure.
bool ByteSource::Fill() {
    if (m_rawEnded || m_fd < 0)
        return false;
    // What the decoder has not taken yet moves to the front.
    std::memmove(m_in.get(), m_in.get() + m_inBegin, m_inEnd - m_inBegin);
    // With marks at 1000 and 1500, the 500 waiting bytes now lie at 0 to 500, leaving 130572 of
    // the 131072 for the read.
    m_inEnd -= m_inBegin;
    m_inBegin = 0;
    if (m_inEnd == kInSize)
        return true;
    for (;;) {
        const ssize_t n = read(m_fd, m_in.get() + m_inEnd, kInSize - m_inEnd);
        // A signal interrupted the read before any byte arrived, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(Failure::System(errno, m_path));
            m_rawEnded = true;
            return false;
        }
        if (n == 0) {
            m_rawEnded = true;
            return false;
        }
        m_inEnd += static_cast<std::size_t>(n);
        return true;
    }
}

// Tells the two reasons for having no more bytes apart: a stored failure is returned as such, a
// normal end as zero.
Result<std::size_t> ByteSource::Ended() const {
    if (m_failure)
        return *m_failure;
    return std::size_t(0);
}

// May return fewer bytes than asked for, since it copies only what is buffered and refills only
// when nothing is.
std::size_t ByteSource::ReadRaw(char* buffer, std::size_t size) {
    if (m_inBegin == m_inEnd && !Fill())
        return 0;
    const std::size_t n = std::min(size, m_inEnd - m_inBegin);
    std::memcpy(buffer, m_in.get() + m_inBegin, n);
    m_inBegin += n;
    return n;
}

// Returns at least one byte unless the data has ended, it failed, or nothing was asked for;
// callers must expect short counts and read until zero.
Result<std::size_t> ByteSource::Read(char* buffer, std::size_t size) {
    if (m_failure)
        return *m_failure;
    if (size == 0)
        return std::size_t(0);
    if (!m_decoder) {
        const std::size_t n = ReadRaw(buffer, size);
        return n == 0 ? Ended() : n;
    }
    Decoder& d = *m_decoder;
    std::size_t produced = 0;
    // A decoder can consume input, such as a header, without yielding output. Returning that zero
    // would look like the end of the file, so the loop goes on.
    while (produced == 0) {
        if (m_inBegin == m_inEnd && !Fill()) {
            // The file ends: inside a member or frame it was cut short.
            if (!m_failure && !d.frameEnded)
                Fail(std::string("the ") + Compression() + " data ends too soon (the file is truncated)");
            return Ended();
        }
        const std::size_t before = m_inBegin;
        if (d.kind == Decoder::Gzip) {
            // A gzip file may hold several members in a row, and inflate stops after each until
            // reset. A fresh stream has taken no input yet and needs no reset.
            if (d.frameEnded && d.gzip.total_in != 0)
                inflateReset(&d.gzip);
            d.frameEnded = false;
            d.gzip.next_in = reinterpret_cast<Bytef*>(m_in.get() + m_inBegin);
            d.gzip.avail_in = static_cast<uInt>(m_inEnd - m_inBegin);
            d.gzip.next_out = reinterpret_cast<Bytef*>(buffer);
            // zlib counts in a 32-bit unsigned int, so a very large request is capped at 1 GiB
            // rather than cut off by the cast.
            d.gzip.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
            const int rc = inflate(&d.gzip, Z_NO_FLUSH);
            // inflate leaves the count it did not take: with the end at 1000 and 300 left over,
            // the next unread byte is at 700.
            m_inBegin = m_inEnd - d.gzip.avail_in;
            produced = static_cast<std::size_t>(reinterpret_cast<char*>(d.gzip.next_out) - buffer);
            if (rc == Z_STREAM_END) {
                d.frameEnded = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                Fail(std::string("the gzip data is corrupt (") + (d.gzip.msg ? d.gzip.msg : "inflate failed") + ")");
                return Ended();
            }
        } else {
            ZSTD_inBuffer in { m_in.get() + m_inBegin, m_inEnd - m_inBegin, 0 };
            ZSTD_outBuffer out { buffer, size, 0 };
            const std::size_t rc = ZSTD_decompressStream(d.zstd, &out, &in);
            // The position counts from the start of the slice handed over, hence it is added to
            // the mark.
            m_inBegin += in.pos;
            produced = out.pos;
            if (ZSTD_isError(rc)) {
                Fail(std::string("the zstd data is corrupt (") + ZSTD_getErrorName(rc) + ")");
                return Ended();
            }
            // Zero means a frame was fully decoded and flushed; another value that is no error
            // means the frame is still going on.
            d.frameEnded = rc == 0;
        }
        // Nothing taken and nothing given: more input is needed.
        if (produced == 0 && m_inBegin == before && !Fill() && m_inBegin == m_inEnd) {
            if (!m_failure && !d.frameEnded)
                Fail(std::string("the ") + Compression() + " data ends too soon (the file is truncated)");
            return Ended();
        }
    }
    return produced;
}

} // namespace velmora

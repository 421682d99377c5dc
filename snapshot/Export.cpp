#include "snapshot/Export.h"

#include "base/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

namespace velmora {

namespace {

// Bytes 0x20 and up but DEL go as they are, UTF-8 or not, as ncdu writes
// them; ncdu refuses a raw control byte or DEL.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void AppendNumber(std::string& out, const char* key, std::uint64_t value) {
    out.append(",\"").append(key).append("\":").append(std::to_string(value));
}

// As ncdu -e writes them, in its order; a time before 1970 in two's
// complement, as ncdu 1 writes it and reads it back. Nothing where the
// reader did not look the entry up.
void AppendExtended(std::string& out, std::uint32_t mode, std::uint32_t uid, std::uint32_t gid, std::int64_t mtime) {
    if (mode == 0)
        return;
    AppendNumber(out, "uid", uid);
    AppendNumber(out, "gid", gid);
    AppendNumber(out, "mode", mode);
    if (mtime != kNoTime)
        AppendNumber(out, "mtime", static_cast<std::uint64_t>(mtime));
}

std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A relative root as the kernel reads it: from the working directory, whose
// links getcwd has resolved, so the export compares from anywhere.
std::string AbsoluteRoot(std::string_view path) {
    if (path.starts_with('/'))
        return std::string(path);
    const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return std::string(path);
    return RootPath(std::string(cwd.get()) + "/" + std::string(path));
}

constexpr std::size_t kBuffer = 1 << 16;

// Where a file's export is written until it is whole: a new file beside
// the target, renamed over it at the end, so a failure leaves what was there.
struct Placement {
    std::string temporary; // empty: written in place (standard output, a device)
    std::string target;
    Existing existing = Existing::Replace;
};

// The temporary under the target's name, unless a file took that name since
// it was looked at; with errno set when it did not happen.
bool Place(const Placement& placement) {
    if (placement.existing == Existing::Replace)
        return rename(placement.temporary.c_str(), placement.target.c_str()) == 0;
    if (renameat2(AT_FDCWD, placement.temporary.c_str(), AT_FDCWD, placement.target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag: a link is made only where no name is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(placement.temporary.c_str(), placement.target.c_str()) != 0)
        return false;
    unlink(placement.temporary.c_str());
    return true;
}

// Writes to a descriptor, a buffer at a time.
class FdSink : public ExportSink {
public:
    FdSink(int fd, bool owned, std::string path, Placement placement = {})
        : m_fd(fd)
        , m_owned(owned)
        , m_path(std::move(path))
        , m_placement(std::move(placement)) { }
    ~FdSink() override {
        if (m_owned && m_fd >= 0)
            close(m_fd);
        // Not finished, or not whole: the target stays as it was.
        if (!m_placement.temporary.empty())
            unlink(m_placement.temporary.c_str());
    }
    void Write(std::string_view bytes) override {
        // A large piece goes on as it is, not copied once more.
        if (bytes.size() >= kBuffer) {
            Flush();
            Emit(bytes);
            return;
        }
        m_buffer.append(bytes);
        if (m_buffer.size() >= kBuffer)
            Flush();
    }
    Result<void> Finish() override {
        Flush();
        const bool placed = !m_placement.temporary.empty();
        // On the disk before it replaces the target.
        if (placed && m_fd >= 0 && !m_failure && fsync(m_fd) != 0)
            FailBySystem();
        if (m_owned && m_fd >= 0 && close(m_fd) != 0 && !m_failure)
            FailBySystem();
        m_fd = -1;
        if (placed && !m_failure) {
            if (Place(m_placement))
                m_placement.temporary.clear();
            else
                FailBySystem();
        }
        if (m_failure)
            return *m_failure;
        return {};
    }

protected:
    void Flush() {
        Emit(m_buffer);
        m_buffer.clear();
    }
    virtual void Emit(std::string_view bytes) { WriteAll(bytes); }
    void WriteAll(std::string_view bytes) {
        while (!bytes.empty() && !m_failure) {
            const ssize_t n = write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                FailBySystem();
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The first failure is the one told.
    void FailBySystem() { m_failure = Failure::System(errno, m_path); }
    void Fail(std::string reason) {
        if (!m_failure)
            m_failure = Failure::Said(std::move(reason), m_path);
    }
    int m_fd;
    bool m_owned;
    std::string m_path;
    Placement m_placement;
    std::string m_buffer;
    std::optional<Failure> m_failure;
};

class GzipSink final : public FdSink {
public:
    GzipSink(int fd, std::string path, Placement placement)
        : FdSink(fd, true, std::move(path), std::move(placement)) {
        m_ready = deflateInit2(&m_z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!m_ready)
            Fail("gzip could not be set up");
    }
    ~GzipSink() override {
        if (m_ready)
            deflateEnd(&m_z);
    }
    Result<void> Finish() override {
        Flush();
        Deflate({}, Z_FINISH);
        return FdSink::Finish();
    }

private:
    void Emit(std::string_view bytes) override {
        // zlib counts in 32 bits: a larger piece goes in parts.
        constexpr std::size_t kPart = std::size_t(1) << 30;
        do {
            const std::string_view part = bytes.substr(0, kPart);
            bytes.remove_prefix(part.size());
            Deflate(part, Z_NO_FLUSH);
        } while (!bytes.empty());
    }
    void Deflate(std::string_view bytes, int flush) {
        if (!m_ready)
            return;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        m_z.avail_in = static_cast<uInt>(bytes.size());
        char out[kBuffer];
        int rc;
        do {
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = sizeof out;
            rc = deflate(&m_z, flush);
            WriteAll(std::string_view(out, sizeof out - m_z.avail_out));
        } while (m_z.avail_out == 0 || (flush == Z_FINISH && rc == Z_OK));
    }
    z_stream m_z {};
    bool m_ready = false;
};

class ZstdSink final : public FdSink {
public:
    ZstdSink(int fd, std::string path, Placement placement)
        : FdSink(fd, true, std::move(path), std::move(placement))
        , m_context(ZSTD_createCCtx()) {
        if (m_context)
            ZSTD_CCtx_setParameter(m_context, ZSTD_c_checksumFlag, 1);
        else
            Fail("zstd could not be set up");
    }
    ~ZstdSink() override { ZSTD_freeCCtx(m_context); }
    Result<void> Finish() override {
        Flush();
        Compress({}, ZSTD_e_end);
        return FdSink::Finish();
    }

private:
    void Emit(std::string_view bytes) override { Compress(bytes, ZSTD_e_continue); }
    void Compress(std::string_view bytes, ZSTD_EndDirective mode) {
        if (!m_context)
            return;
        ZSTD_inBuffer in { bytes.data(), bytes.size(), 0 };
        char out[kBuffer];
        for (;;) {
            ZSTD_outBuffer o { out, sizeof out, 0 };
            const std::size_t left = ZSTD_compressStream2(m_context, &o, &in, mode);
            if (ZSTD_isError(left)) {
                Fail(ZSTD_getErrorName(left));
                return;
            }
            WriteAll(std::string_view(out, o.pos));
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                return;
        }
    }
    ZSTD_CCtx* m_context;
};

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]) != suffix[i])
            return false;
    return true;
}

// A new file of a name no other has, in the directory of target, by the
// permissions of target where it exists, or the reason it cannot be made.
Result<int> OpenBeside(const std::string& target, const struct stat* existing, std::string& temporary) {
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // Hidden, and within a name's length whatever the target's.
    std::string stem = ".";
    stem.append(target, slash == std::string::npos ? 0 : slash + 1, NAME_MAX - 8);
    stem.push_back('.');
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + stem;
        for (int i = 0; i < 6; ++i)
            temporary.push_back(letters[pick(random)]);
        const mode_t mode = existing ? existing->st_mode & 0777 : 0644;
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Failure::Said(std::string("cannot make a file in ") + (directory.empty() ? "." : directory.c_str())
                + ": " + std::strerror(errno));
        if (existing) {
            fchmod(fd, mode); // not narrowed by the umask
            if ((existing->st_uid != geteuid() || existing->st_gid != getegid())
                && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
                // Only the superuser may give a file away: it stays ours.
            }
        }
        return fd;
    }
    return Failure::Said("cannot find a free name for a file beside it");
}

} // namespace

Result<std::unique_ptr<ExportSink>> OpenExportSink(const std::string& path, Existing existing) {
    if (path == "-")
        return std::unique_ptr<ExportSink>(std::make_unique<FdSink>(STDOUT_FILENO, false, path));
    Placement placement;
    placement.existing = existing;
    struct stat st { };
    // Not even a link of the name is followed when it is to be kept.
    if (existing == Existing::Keep && lstat(path.c_str(), &st) == 0)
        return Failure::Said("already exists, not replaced", path);
    const bool exists = stat(path.c_str(), &st) == 0;
    int fd;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is no file to replace: written as it goes.
        fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return Failure::System(errno, path);
    } else {
        // A file its owner made read-only is not replaced either.
        if (exists && access(path.c_str(), W_OK) != 0)
            return Failure::System(errno, path);
        // A link stays a link: what it points at is replaced.
        placement.target = path;
        struct stat link { };
        if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
            if (real)
                placement.target = real.get();
        }
        Result<int> beside = OpenBeside(placement.target, exists ? &st : nullptr, placement.temporary);
        if (!beside)
            return Failure::Said(std::move(beside).Error().what, path);
        fd = *beside;
    }
    std::unique_ptr<ExportSink> sink;
    if (EndsWithNoCase(path, ".gz"))
        sink = std::make_unique<GzipSink>(fd, path, std::move(placement));
    else if (EndsWithNoCase(path, ".zst"))
        sink = std::make_unique<ZstdSink>(fd, path, std::move(placement));
    else
        sink = std::make_unique<FdSink>(fd, true, path, std::move(placement));
    return sink;
}

std::string ExportedRootName(std::string_view root) {
    return AbsoluteRoot(root);
}

ExportingReader::ExportingReader(DirReader& inner, ExportSink& sink, ExportOptions options)
    : m_inner(inner)
    , m_sink(sink)
    , m_options(std::move(options)) { }

// Arrays of directories the next one is not below are complete.
void ExportingReader::CloseUntil(std::string_view path) {
    while (!m_open.empty() && !IsBelow(path, m_open.back().path)) {
        m_sink.Write("]");
        m_open.pop_back();
    }
}

Result<void> ExportingReader::Open(std::string_view path, std::size_t rootLength, DirToken told) {
    Close();
    if (!m_begun) {
        m_begun = true;
        std::string head = "[1,2,{\"progname\":";
        AppendQuoted(head, m_options.program);
        head.append(",\"progver\":");
        AppendQuoted(head, m_options.version);
        AppendNumber(head, "timestamp", static_cast<std::uint64_t>(m_options.timestamp));
        head.append("},\n");
        m_sink.Write(head);
    }
    CloseUntil(path);
    const bool root = m_open.empty();
    m_path.assign(path);
    m_name = root ? AbsoluteRoot(path) : std::string(NameOf(path));
    m_pending.clear();
    if (!root)
        m_pending.append(",\n");
    m_failed = false;
    m_skipping = false;
    ++m_directories;
    Result<void> opened = m_inner.Open(path, rootLength, told);
    if (!opened) {
        m_pending.append("[{\"name\":");
        AppendQuoted(m_pending, m_name);
        m_pending.append(",\"read_error\":true}]");
        m_sink.Write(m_pending);
        return opened;
    }
    const DirDevice device = m_inner.Device();
    m_device = device.id;
    if (root)
        m_rootDevice = m_device;
    // The root is always a directory of the export, if an empty one.
    const char* excluded = nullptr;
    if (!root && device.pseudo)
        excluded = "kernfs";
    else if (!root && m_options.oneFileSystem && m_device != m_rootDevice)
        excluded = "otherfs";
    if (excluded) {
        m_pending.append("{\"name\":");
        AppendQuoted(m_pending, m_name);
        m_pending.append(",\"excluded\":\"").append(excluded).append("\"}");
        m_sink.Write(m_pending);
        m_skipping = true;
        m_reading = true;
        return {};
    }
    m_pending.append("[{\"name\":");
    AppendQuoted(m_pending, m_name);
    if (device.blocks > 0)
        AppendNumber(m_pending, "dsize", static_cast<std::uint64_t>(device.blocks) * 512);
    if (root || m_device != m_open.back().device)
        AppendNumber(m_pending, "dev", m_device);
    if (m_options.extended)
        AppendExtended(m_pending, device.mode, device.uid, device.gid, device.mtime);
    m_pending.push_back('}');
    m_reading = true;
    return {};
}

void ExportingReader::Entry(const DirEntry& entry) {
    if (entry.isDir || entry.name == "." || entry.name == "..")
        return;
    m_pending.append(",\n{\"name\":");
    AppendQuoted(m_pending, entry.name);
    if (entry.error) {
        m_pending.append(",\"read_error\":true}");
        return;
    }
    ++m_files;
    m_bytes += static_cast<std::uint64_t>(entry.length);
    if (entry.length > 0)
        AppendNumber(m_pending, "asize", static_cast<std::uint64_t>(entry.length));
    if (entry.blocks > 0)
        AppendNumber(m_pending, "dsize", static_cast<std::uint64_t>(entry.blocks) * 512);
    if (m_options.extended)
        AppendExtended(m_pending, entry.mode, entry.uid, entry.gid, entry.mtime);
    if (entry.links > 1) {
        AppendNumber(m_pending, "ino", entry.inode);
        m_pending.append(",\"hlnkc\":true");
        AppendNumber(m_pending, "nlink", entry.links);
    }
    if (entry.special)
        m_pending.append(",\"notreg\":true");
    m_pending.push_back('}');
}

Result<std::span<const DirEntry>> ExportingReader::Read() {
    if (m_skipping)
        return std::span<const DirEntry>();
    Result<std::span<const DirEntry>> batch = m_inner.Read();
    if (!batch) {
        m_failed = true;
        return batch;
    }
    if (m_reading)
        for (const DirEntry& entry : *batch)
            Entry(entry);
    return batch;
}

void ExportingReader::Close() {
    m_inner.Close();
    if (!m_reading)
        return;
    m_reading = false;
    if (m_skipping) {
        m_skipping = false;
        return;
    }
    if (m_failed) {
        // Given up, with what it held: only its name and the failure.
        m_pending.assign(m_open.empty() ? "" : ",\n");
        m_pending.append("[{\"name\":");
        AppendQuoted(m_pending, m_name);
        m_pending.append(",\"read_error\":true}]");
        m_sink.Write(m_pending);
        return;
    }
    m_sink.Write(m_pending);
    m_open.push_back({ m_path, m_device });
}

void ExportingReader::EndRun() {
    Close();
    m_inner.EndRun();
}

void ExportingReader::Finish() {
    Close();
    if (!m_begun)
        return;
    CloseUntil({});
    m_sink.Write("]\n");
}

} // namespace velmora

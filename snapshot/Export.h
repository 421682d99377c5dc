#pragma once

#include "base/Result.h"
#include "platform/DirReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// Where an export goes: standard output ("-"), or a file, compressed by
// gzip when its name ends in ".gz" and by zstd when it ends in ".zst", in
// either case. A file is written beside its name and takes the name only
// once whole: a sink not finished, or finished with a failure, leaves no
// trace and a file already there as it was (a device or pipe is written
// directly).
class ExportSink {
public:
    virtual ~ExportSink() = default;
    virtual void Write(std::string_view bytes) = 0;
    // Ends the output and puts it in place; the failure, of the path as
    // given, when any of it could not be written.
    virtual Result<void> Finish() = 0;
};
// What becomes of a file already of the name: replaced once the export is
// whole, or kept, the export then failing rather than taking its name.
enum class Existing { Replace, Keep };
// The failure, of the path as given, when the file cannot be made.
Result<std::unique_ptr<ExportSink>> OpenExportSink(const std::string& path, Existing existing = Existing::Replace);

// The root's name as an export writes it: a relative one from the working
// directory.
std::string ExportedRootName(std::string_view root);

struct ExportOptions {
    bool oneFileSystem = false; // mount points below the root are not entered
    // Each entry's uid, gid, mode and mtime, as ncdu's extended mode writes them.
    bool extended = false;
    std::string program = "velmora";
    std::string version;
    std::int64_t timestamp = 0;
};

// What the scan reads, written as it reads it: an export in the JSON format
// of ncdu and gdu of every directory and every file, depth first. It stands
// between the scan and its reader and hands the scan every entry, so no file
// is summed out of its sight. A directory on another file system (with
// oneFileSystem) or on a pseudo file system is written as excluded and reads
// as empty; one that cannot be read is written with read_error. A relative
// root is written as an absolute path.
class ExportingReader final : public DirReader {
public:
    ExportingReader(DirReader& inner, ExportSink& sink, ExportOptions options);

    Result<void> Open(std::string_view path, std::size_t rootLength, DirToken told) override;
    Result<std::span<const DirEntry>> Read() override;
    void Close() override;
    DirToken Upcoming(std::string_view path) override { return m_inner.Upcoming(path); }
    void EndRun() override;
    DirDevice Device() override { return m_inner.Device(); }
    std::uint64_t DeviceOfRoot(std::string_view root) override { return m_inner.DeviceOfRoot(root); }
    ScannedRoot ScannedRootOf(std::string_view root) override { return m_inner.ScannedRootOf(root); }
    // The scan's rule, but every file handed to the scan (none summed out of
    // its sight) with its blocks looked up, for the dsize of each entry.
    void SetFileRule(FileRule rule) override {
        rule.below = 0;
        rule.diskUsage = true;
        m_inner.SetFileRule(rule);
    }

    // Closes what is open; call once the scan is done.
    void Finish();

    std::uint64_t Directories() const { return m_directories; }
    std::uint64_t Files() const { return m_files; }
    std::uint64_t Bytes() const { return m_bytes; }

private:
    void CloseUntil(std::string_view path);
    void Entry(const DirEntry& entry);

    DirReader& m_inner;
    ExportSink& m_sink;
    ExportOptions m_options;
    bool m_begun = false;
    // Directories whose arrays are open, the root first, with their devices.
    struct OpenDirectory {
        std::string path;
        std::uint64_t device;
    };
    std::vector<OpenDirectory> m_open;
    std::uint64_t m_rootDevice = 0;
    // The directory being read: its info and files, written once it was
    // read to its end, or in its place an info with read_error.
    std::string m_pending;
    std::string m_name;
    std::string m_path;
    bool m_reading = false;
    bool m_skipping = false; // excluded: reads as empty
    bool m_failed = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_directories = 0;
    std::uint64_t m_files = 0;
    std::uint64_t m_bytes = 0;
};

} // namespace velmora

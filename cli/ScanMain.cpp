// velmora-scan: the scan engine and its read-ahead on a machine without a
// desktop. Writes an export that Velmora, ncdu and gdu open, or prints the
// largest items.
#include "base/Paths.h"
#include "base/SizeText.h"
#include "cli/Args.h"
#include "cli/Console.h"
#include "cli/ProgressLine.h"
#include "cli/SnapshotName.h"
#include "model/Global.h"
#include "platform/Clock.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "scan/ScanPending.h"
#include "snapshot/Export.h"
#include "snapshot/Import.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

// Printed after a usage error and ahead of kHelp, which explains the options in full.
constexpr const char* kUsage
    = "usage: velmora-scan [-o FILE | --into DIR [--keep N]] [-e | --extended] [--disk-usage]\n"
      "                    [--hard-links-once] [-x | --one-file-system] [--threads N] [--cluster N]\n"
      "                    [--threshold N] [--top N] [--human] [--quiet] DIR\n"
      "       velmora-scan --help | --version\n";

constexpr const char* kHelp = "Scans DIR and writes an export that Velmora, ncdu and gdu open, or prints the\n"
                              "largest directories and files.\n"
                              "\n"
                              "  -o FILE                 write the export to FILE (- for standard output);\n"
                              "                          a name ending in .gz or .zst is compressed\n"
                              "  --into DIR              write the export into the folder DIR as\n"
                              "                          HOST-ROOT-YYYYMMDD-HHMMSS.json.zst: this machine's\n"
                              "                          name, the scanned directory's path with each / as _,\n"
                              "                          and the time the scan began, in UTC; a file of that\n"
                              "                          name is not replaced\n"
                              "  --keep N                with --into: once the export is written, remove the\n"
                              "                          oldest of this machine and directory beyond the\n"
                              "                          newest N (the new one counted), 1 or more\n"
                              "  -e, --extended          write each entry's modification time, owner and\n"
                              "                          mode too, as ncdu -e does (for the file ages)\n"
                              "  -x, --one-file-system   do not enter directories on another file system\n"
                              "  --disk-usage            count the blocks a file takes, not its length\n"
                              "  --hard-links-once       count a file of several hard links once\n"
                              "  --threads N             read with N threads, 1 to 1024 (default: the cores)\n"
                              "  --cluster N             round each length up to N bytes (default 4096;\n"
                              "                          0 or less: no rounding)\n"
                              "  --threshold N           list files of at least N bytes (default 1000000)\n"
                              "  --top N                 rows of the table without -o (default 20)\n"
                              "  --human                 sizes in the table in KiB, MiB, GiB, ... with three\n"
                              "                          digits, in the locale's decimal mark (default: bytes)\n"
                              "  --quiet                 no progress line\n"
                              "  -h, --help              show this help\n"
                              "  --version               show the version\n"
                              "\n"
                              "The exit status is 0 when everything was read, 1 when something could not be\n"
                              "read or written, 2 for a bad command line.\n";

// The command line once parsed; the initial values are the defaults. An optional that stays empty
// means the option was not given, which the checks at the end of Parse and the choice between
// export and table in main rely on.
struct Options {
    enum class Want { Scan, Help, Version } want = Want::Scan;
    std::optional<std::string> output;
    std::optional<std::string> into;
    // Without a value no old snapshot is removed.
    std::optional<std::size_t> keep;
    bool oneFileSystem = false;
    bool extended = false;
    unsigned threads = AvailableCores();
    std::int32_t cluster = Global::kDefaultClusterSize;
    std::int32_t threshold = Global::kDefaultFileThreshold;
    std::size_t top = 20;
    bool human = false;
    bool quiet = false;
    bool diskUsage = false;
    bool linksOnce = false;
    std::string directory;
};

// Goes through the arguments once, from left to right. TakeValue and TakeNumber move i onto the
// value they use, so "--threads 4 /srv" sets threads at i = 0, leaves i at 1, and the next round
// sees "/srv".
Result<Options> Parse(Args args) {
    Options options;
    bool haveDirectory = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Returns at once, without the checks below, so help needs no directory. What stands
        // earlier still counts: "--bogus --help" is an error, "--help --bogus" shows the help.
        if (!optionsEnded && (IsHelp(arg) || arg == "--version")) {
            options.want = IsHelp(arg) ? Options::Want::Help : Options::Want::Version;
            return options;
        }
        // After "--" every argument is a directory, so "-- -x" scans a directory named "-x".
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg == "-o")
            VELMORA_CHECK(TakeValue(options.output, args, i));
        else if (!optionsEnded && arg == "--into")
            VELMORA_CHECK(TakeValue(options.into, args, i));
        else if (!optionsEnded && arg == "--keep") {
            // Read into a plain number first, as TakeNumber cannot fill an optional. The lowest
            // value is 1 because the new export counts among those kept.
            std::size_t keep = 0;
            VELMORA_CHECK(TakeNumber<std::size_t>(keep, args, i, 1));
            options.keep = keep;
        } else if (!optionsEnded && (arg == "-e" || arg == "--extended"))
            options.extended = true;
        else if (!optionsEnded && (arg == "-x" || arg == "--one-file-system"))
            options.oneFileSystem = true;
        else if (!optionsEnded && arg == "--threads")
            VELMORA_CHECK(TakeNumber<unsigned>(options.threads, args, i, 1, kMostThreads));
        else if (!optionsEnded && arg == "--cluster")
            VELMORA_CHECK(TakeNumber<std::int32_t>(options.cluster, args, i));
        else if (!optionsEnded && arg == "--threshold")
            VELMORA_CHECK(TakeNumber<std::int32_t>(options.threshold, args, i));
        else if (!optionsEnded && arg == "--top")
            VELMORA_CHECK(TakeNumber<std::size_t>(options.top, args, i));
        else if (!optionsEnded && arg == "--quiet")
            options.quiet = true;
        else if (!optionsEnded && arg == "--human")
            options.human = true;
        else if (!optionsEnded && arg == "--disk-usage")
            options.diskUsage = true;
        else if (!optionsEnded && arg == "--hard-links-once")
            options.linksOnce = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else if (haveDirectory)
            return UsageError("more than one directory: " + std::string(arg));
        else {
            // Reached by an argument that is no option, including a lone "-", which the length
            // test above lets through.
            options.directory = arg;
            haveDirectory = true;
        }
    }
    // An empty argument sets haveDirectory but names nothing, so both are tested.
    if (!haveDirectory || options.directory.empty())
        return UsageError("no directory given");
    // Each names the place of the one export a run writes.
    if (options.output && options.into)
        return UsageError("-o and --into cannot be given together");
    if (options.keep && !options.into)
        return UsageError("--keep is only for --into");
    // Caught here, an empty name is a usage error with status 2 rather than a folder that fails to
    // open.
    if (options.into && options.into->empty())
        return UsageError("--into takes a directory, not ''");
    return options;
}

// The signal that asks an export to stop, so its file is not left half made.
volatile std::sig_atomic_t stopSignal = 0;

void AskStop(int signal) {
    // Only stores the number, which is about all a signal handler may safely do. The scan sees it
    // through StopRequested, and main derives the exit status from it.
    stopSignal = signal;
}

// No window: failures go to standard error and the scan goes on; a progress
// line is redrawn on standard error, when it is a terminal.
class ConsoleHost final : public ScanHost {
public:
    // With progress off, or standard error not a terminal, Counts gives null and Pump returns at
    // once, so no control sequences end up in a log.
    ConsoleHost(bool progress, const std::string& root)
        : m_progress(progress && isatty(STDERR_FILENO)) {
        m_estimator.Begin({ root }, PreviousFigures(), MonotonicSeconds());
    }

    void SetStatusText(const std::string& text) override {
        // "Processing " is 11 characters long, so "Processing /srv" leaves "/srv" for the progress
        // line. Other status texts leave the last path in place.
        if (m_progress && text.starts_with("Processing "))
            m_current.assign(text, 11);
    }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override {
        if (!m_progress)
            return;
        const double now = MonotonicSeconds();
        // At most ten redraws a second, however often Pump is called. The time is noted even when
        // Draw has nothing to show yet.
        if (now - m_lastDrawn < 0.1)
            return;
        m_lastDrawn = now;
        Draw();
    }
    // Does nothing, so a stop once asked for is still there when main tests stopSignal after the
    // scan.
    void ClearStop() override { }
    bool StopRequested() override { return stopSignal != 0; }
    // Every prompt is answered No, since nobody is asked. The progress line is erased first, or
    // the message would be written onto its end. Only the two kinds counted here make the exit
    // status 1; other prompts are just printed.
    Answer Ask(const Prompt& prompt) override {
        ClearLine();
        std::fprintf(stderr, "velmora-scan: %s\n", PromptLine(MessageFor(prompt)).c_str());
        if (std::holds_alternative<AccessError>(prompt) || std::holds_alternative<AlreadyListed>(prompt))
            m_failures += 1;
        return Answer::No;
    }
    double Clock() override { return MonotonicSeconds(); }
    ScanCounts* Counts() override { return m_progress ? &m_estimator.counts : nullptr; }

    void ClearLine() {
        // Erases only what Draw has put there, so calling it twice, or with no progress shown,
        // writes nothing.
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }
    unsigned Failures() const { return m_failures; }

private:
    void Draw() {
        // Figures only once a directory has given some.
        if (m_estimator.counts.directories == 0)
            return;
        const std::string line = ProgressLine(m_estimator.Estimate(MonotonicSeconds()), m_current, TerminalWidth());
        // The return to column one and the erase come before the text, or a shorter line would
        // leave the end of the longer one behind it. No newline follows, so the next drawing lands
        // on the same row.
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        m_drawn = true;
    }
    bool m_progress;
    ProgressEstimator m_estimator;
    std::string m_current;
    double m_lastDrawn = 0;
    bool m_drawn = false;
    unsigned m_failures = 0;
};

// The user's decimal mark. The program's numbers stay in the C locale
// otherwise, so those of an export are as the format has them whatever the
// user's locale.
std::string DecimalMark() {
    // Stays "." when the user's locale cannot be set or names no mark.
    std::string mark = ".";
    if (std::setlocale(LC_NUMERIC, "")) {
        // Copied into mark before the locale is set back, as a later setlocale may overwrite what
        // localeconv points to.
        if (const char* point = std::localeconv()->decimal_point; point && *point)
            mark = point;
        std::setlocale(LC_NUMERIC, "C");
    }
    return mark;
}

// The plain form is a whole number of bytes. The readable form has its "." replaced by mark, which
// may be longer than one byte: with "," a "1.23" becomes "1,23".
std::string SizeColumn(double bytes, bool human, const std::string& mark) {
    if (!human)
        return std::to_string(static_cast<std::int64_t>(bytes));
    std::string text = ReadableSize(bytes);
    if (const std::size_t point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, mark);
    return text;
}

// mark is the decimal mark of --human's sizes.
void PrintTop(const ItemStore& items, std::size_t top, bool human, const std::string& mark) {
    // Borrowed pointers, good only while the store keeps its items.
    std::vector<const tItem*> largest;
    for (const ItemPtr& item : items)
        if (!IsEntireSystem(*item))
            largest.push_back(item.get());
    // Limits top to the items there are, so a large --top stays inside the vector and an empty
    // list prints just the heading.
    top = std::min(top, largest.size());
    // Puts only the first top rows in order, largest first; the rest stay unsorted and are not
    // printed.
    std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(top), largest.end(),
        [](const tItem* a, const tItem* b) { return a->nSize > b->nSize; });
    // Wide enough for the largest size, which comes first.
    const int width
        = std::max<int>(12, top > 0 ? static_cast<int>(SizeColumn(largest[0]->nSize, human, mark).size()) : 0);
    std::printf("%*s %10s  %s\n", width, "SIZE", "FILES", "PATH");
    for (std::size_t i = 0; i < top; ++i) {
        const tItem& item = *largest[i];
        const bool file = item.sType == TypeFile();
        // A mount point under -x was never entered: it has no figures to show.
        const bool mount = item.sType == TypeMount();
        const std::string size = mount ? "" : SizeColumn(item.nSize, human, mark);
        // A file holds no others to count, so its column stays blank, as does that of a mount
        // point.
        const std::string files = file || mount ? "" : std::to_string(item.iFiles);
        // What is neither file, directory nor mount point is listed as unreadable.
        const char* note = file || item.sType == TypeDir() ? ""
            : mount                                        ? "  not entered (another file system)"
                                                           : "  (could not be read)";
        std::printf("%*s %10s  %s%s\n", width, size.c_str(), files.c_str(), item.sPath.c_str(), note);
    }
}

// A folder of snapshots and the name of the one to be written in it.
struct Folder {
    // Owns the open descriptor. It can be moved but not copied, so exactly one Folder closes it.
    Folder() = default;
    Folder(Folder&& other) noexcept
        : fd(std::exchange(other.fd, -1))
        , prefix(std::move(other.prefix))
        , name(std::move(other.name))
        , path(std::move(other.path)) { }
    Folder& operator=(Folder&&) = delete;
    ~Folder() {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1; // the folder itself, for what is pruned in it
    std::string prefix;
    std::string name;
    std::string path;
};

// The folder, which must be one, and a name of this scan not yet taken in
// it: checked before the scan, so the time of a scan is not spent in vain.
Result<Folder> OpenFolder(const std::string& directory, const std::string& root, std::time_t began) {
    Folder folder;
    // O_PATH gives a handle for looking up names without needing permission to list the folder,
    // and O_DIRECTORY makes a plain file fail here.
    folder.fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        return Failure::Said(std::string("cannot write snapshots into it: ") + std::strerror(errno), directory);
    // Machine and scanned directory, without the time: what this scan's snapshots share, and what
    // main later prunes by.
    folder.prefix = SnapshotPrefix(HostName(), ExportedRootName(root));
    folder.name = SnapshotName(folder.prefix, began);
    // "/backup" and "/backup/" give the same path.
    folder.path = directory + (directory.ends_with('/') ? "" : "/") + folder.name;
    struct stat st { };
    // Links are not followed, so even a link that leads nowhere counts as a name taken.
    if (fstatat(folder.fd, folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Failure::Said("already exists (a snapshot taken in the same second), not replaced", folder.path);
    // ENOENT is the answer hoped for: the name is free. Any other error leaves that unknown and
    // ends the run before the scan.
    if (errno != ENOENT)
        return Failure::System(errno, folder.path);
    return folder;
}

} // namespace

} // namespace velmora

using namespace velmora;

// Parses the options, opens whatever will be written, scans, then finishes the export or prints
// the table. Opening comes before scanning so that a bad target is reported at once. The status is
// 2 for a bad command line, 128 plus the signal for a stopped export, 1 for other failures and 0
// otherwise.
int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Result<Options> parsed = Parse(args);
    if (!parsed) {
        std::fprintf(stderr, "velmora-scan: %s\n%s", parsed.Error().what.c_str(), kUsage);
        return 2;
    }
    const Options options = std::move(*parsed);
    if (options.want == Options::Want::Help) {
        std::printf("%s\n%s", kUsage, kHelp);
        return FlushStandardOutput("velmora-scan", "the help");
    }
    if (options.want == Options::Want::Version) {
        std::printf("velmora-scan %s\n", VELMORA_VERSION);
        return FlushStandardOutput("velmora-scan", "the version");
    }
    // Before any thread starts: setlocale is the process's.
    const std::string mark = options.human ? DecimalMark() : ".";
    // Process-wide settings, put in place before the reader and the scan that work under them.
    // With the default cluster of 4096 a file of 5000 bytes counts as 8192.
    Global::ClusterSize = options.cluster;
    Global::FileThreshold = options.threshold;
    Global::DiskUsage = options.diskUsage;
    Global::HardLinksOnce = options.linksOnce;
    Global::OneFileSystem = options.oneFileSystem;
    // Writing to a pipe whose reader has gone then fails with an error that can be reported,
    // instead of ending the program silently.
    std::signal(SIGPIPE, SIG_IGN);

    // The time the scan began: the export's and its name's.
    const std::time_t began = std::time(nullptr);
    // The directory as named, not a start text: a ";" in it is a name's.
    const std::string rootPath = RootPath(options.directory);
    std::optional<Folder> folder;
    if (options.into) {
        Result<Folder> opened = OpenFolder(*options.into, rootPath, began);
        if (!opened) {
            std::fprintf(stderr, "velmora-scan: %s\n", opened.Error().Message().c_str());
            return 1;
        }
        // Moved into place by construction, as Folder has no assignment.
        folder.emplace(std::move(*opened));
    }
    // Empty when neither --into nor -o was given, which selects the table below.
    const std::optional<std::string> output = folder ? std::optional(folder->path) : options.output;

    // The exporter is built on the reader and the sink, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, options.threads);
    std::unique_ptr<ExportSink> sink;
    std::unique_ptr<ExportingReader> exporter;
    if (output) {
        // A snapshot must not overwrite one that appeared since OpenFolder looked, while -o may
        // replace its file.
        Result<std::unique_ptr<ExportSink>> opened
            = OpenExportSink(*output, folder ? Existing::Keep : Existing::Replace);
        if (!opened) {
            std::fprintf(stderr, "velmora-scan: %s\n", opened.Error().Message().c_str());
            return 1;
        }
        sink = std::move(*opened);
        ExportOptions exportOptions;
        exportOptions.oneFileSystem = options.oneFileSystem;
        exportOptions.extended = options.extended;
        exportOptions.version = VELMORA_VERSION;
        // The same moment as in the snapshot's name, so the two agree.
        exportOptions.timestamp = static_cast<std::int64_t>(began);
        exporter = std::make_unique<ExportingReader>(*reader, *sink, exportOptions);
        // A second signal ends the program at once.
        struct sigaction stop { };
        // Installed only for an export. A table has no file to protect, so there the signals keep
        // the action they had.
        stop.sa_handler = AskStop;
        stop.sa_flags = SA_RESETHAND;
        for (const int signal : { SIGINT, SIGTERM, SIGHUP })
            sigaction(signal, &stop, nullptr);
    }
    ItemStore items;
    // With an exporter the scan reads through it, so the export is made from the same directory
    // reads as the items.
    DirReader& scanned = exporter ? static_cast<DirReader&>(*exporter) : *reader;
    auto root = MakeItem();
    root->sPath = Text(rootPath);
    ConsoleHost host(!options.quiet, root->sPath.str());
    // The store's first item; main looks it up again as Item(1) to see how the scan went.
    items.Add(root);
    ScanPending(items, host, scanned);
    // Removes the last progress line before messages or the table are printed.
    host.ClearLine();
    if (exporter) {
        // No export of a tree not read: a file already there stays as it was.
        const tItem* top = items.Item(1).get();
        // Returns before either Finish, so the export is never completed. A root whose type is not
        // that of a directory was not read.
        if (stopSignal != 0 || top->sType != TypeDir()) {
            std::fprintf(stderr, "velmora-scan: %s: not written, as %s\n", output->c_str(),
                stopSignal != 0 ? "the scan was stopped" : (top->sPath.str() + " could not be read").c_str());
            // The shell's convention for a program ended by a signal: 130 for SIGINT, 143 for
            // SIGTERM.
            return stopSignal != 0 ? 128 + stopSignal : 1;
        }
        // The exporter completes its output first, then the sink it writes to is finished. Errors
        // in writing are reported from the second step.
        exporter->Finish();
        if (const Result<void> finished = sink->Finish(); !finished) {
            std::fprintf(stderr, "velmora-scan: %s\n", finished.Error().Message().c_str());
            return 1;
        }
        // Old snapshots go only after the new one is complete.
        if (folder && options.keep) {
            // The root as an export's reader keys it, from the export just written.
            const Result<ImportRead> written = ReadSnapshotRoot(folder->path);
            // Unless the new export can be read back, nothing is pruned. The export itself stays,
            // and the status is 1.
            if (!written || written->outcome != ImportOutcome::Read) {
                std::fprintf(stderr, "velmora-scan: %s: cannot be read back, so no old snapshot is removed%s%s\n",
                    folder->path.c_str(), written ? "" : ": ", written ? "" : written.Error().Reason().c_str());
                return 1;
            }
            const std::string rootKey = written->info.root;
            // The name alone does not settle which directory a snapshot is of: with each / written
            // as _, "/srv/a_b" and "/srv/a/b" look alike. So the root recorded inside is compared
            // too. A file that cannot be read, or an empty rootKey, matches nothing.
            const auto ofRoot = [&](const std::string& path) {
                const Result<ImportRead> head = ReadSnapshotRoot(path);
                return !rootKey.empty() && head && head->outcome == ImportOutcome::Read && head->info.root == rootKey;
            };
            // With --keep 3 and five snapshots of this root, the new one included, the two oldest
            // go.
            const std::vector<Failure> failures
                = PruneSnapshots(folder->fd, *options.into, folder->prefix, *options.keep, folder->name, ofRoot);
            // Each failed removal is reported on its own. The status becomes 1 although the new
            // export is in place.
            for (const Failure& failure : failures)
                std::fprintf(stderr, "velmora-scan: cannot remove an old snapshot: %s\n", failure.Message().c_str());
            if (!failures.empty())
                return 1;
        }
    } else {
        // A start directory that could not be read has been reported; a table
        // of it would only show nothing.
        if (!(items.Item(1)->sType == TypeDir()))
            return 1;
        PrintTop(items, options.top, options.human, mark);
        // The rows may still be in the buffer, so a full disk or closed pipe can show up only
        // here.
        if (FlushStandardOutput("velmora-scan", "the table") != 0)
            return 1;
    }
    // Entries the scan could not read make the status 1 even when the export or table was written.
    return host.Failures() > 0 ? 1 : 0;
}

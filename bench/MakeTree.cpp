/*
 * Plans a tree from a seed and counts, then writes it as real directories and files. ParseOptions
 * checks the arguments, CanTake looks at the target before anything is changed, and MakeTree
 * creates the target if needed, groups the plan by directory and lets TreeWriter walk it
 * recursively. Failures travel up as results, and the command alone prints them. Nothing is
 * removed after a failure, so a partly written target stays as it is.
 */
#include "bench/MakeTree.h"

#include "base/Result.h"
#include "bench/TreePlan.h"
#include "cli/Args.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

struct MakeTreeOptions {
    std::uint64_t seed = 1;
    std::uint32_t dirs = 20000;
    std::uint32_t files = 200000;
    Shape shape = Shape::Deep;
    std::string dir;
};

// Well inside 32 bits, so the plan's loops up to a count cannot wrap.
constexpr std::uint32_t kMostCount = std::numeric_limits<std::uint32_t>::max() / 2;

Result<MakeTreeOptions> ParseOptions(Args args) {
    MakeTreeOptions options;
    bool haveDir = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            // From here on a leading dash means nothing special, so "-- -x" names a directory
            // called -x.
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(arg)) {
            return HelpWanted();
        } else if (!optionsEnded && arg == "--seed") {
            VELMORA_CHECK(TakeNumber<std::uint64_t>(options.seed, args, i));
        } else if (!optionsEnded && arg == "--dirs") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.dirs, args, i, 0, kMostCount));
        } else if (!optionsEnded && arg == "--files") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.files, args, i, 0, kMostCount));
        } else if (!optionsEnded && arg == "--wide") {
            // The last of --wide and --chain wins; with neither, the shape stays Deep.
            options.shape = Shape::Wide;
        } else if (!optionsEnded && arg == "--chain") {
            options.shape = Shape::Chain;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this test and is taken as the directory's name.
            return UsageError("unknown option " + std::string(arg));
        } else if (haveDir) {
            return UsageError("extra argument " + std::string(arg));
        } else {
            options.dir = arg;
            haveDir = true;
        }
    }
    if (!haveDir || options.dir.empty())
        return UsageError("make-tree needs a directory");
    return options;
}

// "cannot create PATH: REASON".
std::string Told(const Failure& failure) {
    return failure.what + " " + failure.path + ": " + failure.Reason();
}

// Like mkdir -p; an existing directory is fine.
Result<void> MakeDirectories(const std::string& path) {
    // Makes each prefix in turn: "/a/b" gives "/a", then the whole "/a/b" once no slash is left.
    // The search starts at 1 because a leading slash would give an empty prefix, which mkdir
    // refuses.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string prefix = path.substr(0, at);
        // EEXIST also comes when a plain file has the name; the next mkdir below it, or the open
        // in MakeTree, then reports the failure.
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return Failure::System(errno, prefix, "cannot create");
        if (at == std::string::npos)
            return {};
    }
}

// The first entry besides "." and ".." settles the answer, so a huge directory is not read
// through.
Result<bool> IsEmptyDirectory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return Failure::System(errno, path, "cannot open");
    bool empty = true;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

// Children and files of every directory, so the tree can be written depth
// first with only one open descriptor per level.
struct Layout {
    std::vector<std::vector<std::uint32_t>> children;
    std::vector<std::vector<std::uint32_t>> files;
};

Layout LayOut(const TreePlan& plan) {
    Layout layout;
    layout.children.resize(plan.dirParent.size());
    layout.files.resize(plan.dirParent.size());
    // Directory 0 is the top and has no parent to be listed under, so the loop starts at 1.
    // Parents {0, 0, 1} give children[0] = {1} and children[1] = {2}.
    for (std::uint32_t d = 1; d < plan.dirParent.size(); ++d)
        layout.children[plan.dirParent[d]].push_back(d);
    for (std::uint32_t f = 0; f < plan.fileDir.size(); ++f)
        layout.files[plan.fileDir[f]].push_back(f);
    return layout;
}

// Owns one descriptor and closes it on every way out, early error returns included. It cannot be
// copied, as two owners would close the same number twice, the second time perhaps when it already
// belongs to another file.
struct Descriptor {
    int fd;
    explicit Descriptor(int value)
        : fd(value) { }
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void Reset() {
        if (fd >= 0)
            close(fd);
        // Marks it closed, so the destructor does nothing after an early Reset.
        fd = -1;
    }
};

// Writes the planned tree through descriptors of the parent directories, so no system call needs a
// long path; the path strings are carried along only for error messages. The plan and layout are
// held by reference and must outlive the writer.
class TreeWriter {
public:
    TreeWriter(const TreePlan& plan, const Layout& layout)
        : m_plan(plan)
        , m_layout(layout) { }

    // Takes fd and closes it. The last child is written once fd is closed,
    // so a chain of any depth holds a descriptor or two, not one per level.
    Result<void> Write(int fd, std::uint32_t dir, const std::string& path) {
        Descriptor own(fd);
        for (std::uint32_t f : m_layout.files[dir])
            VELMORA_CHECK(WriteFile(own.fd, FileName(f), m_plan.fileLength[f], path));
        const std::vector<std::uint32_t>& children = m_layout.children[dir];
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string name = DirName(children[i]);
            const std::string childPath = path + "/" + name;
            // Unlike in MakeDirectories, a name that exists already is a failure: the target was
            // empty, so nothing should be in the way.
            if (mkdirat(own.fd, name.c_str(), 0755) != 0)
                return Failure::System(errno, childPath, "cannot create");
            // Opened before the parent may be closed below, because the name is looked up relative
            // to the parent. O_NOFOLLOW makes the open fail if a symbolic link has taken the name.
            const int childFd = openat(own.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0)
                return Failure::System(errno, childPath, "cannot open");
            // With three children the parent stays open for the first two and is closed before the
            // third is entered; nothing needs it after that.
            if (i + 1 == children.size())
                own.Reset();
            VELMORA_CHECK(Write(childFd, children[i], childPath));
            // Counted once the whole subtree is written. The top directory is nobody's child, so
            // it is not in the figure.
            ++m_dirsMade;
        }
        return {};
    }

    std::uint32_t DirsMade() const { return m_dirsMade; }
    std::uint32_t FilesMade() const { return m_filesMade; }

private:
    // Only the length is set: the file stays sparse, so even the GiB ones
    // take no disk space and cost no writing.
    Result<void> WriteFile(int dirFd, const std::string& name, std::int64_t length, const std::string& path) {
        // O_EXCL makes an existing name an error instead of changing the length of a file that was
        // there before.
        const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return Failure::System(errno, path + "/" + name, "cannot create");
        const bool ok = length == 0 || ftruncate(fd, length) == 0;
        // Saved first, because close may overwrite errno before the failure is reported.
        const int error = errno;
        close(fd);
        if (!ok)
            return Failure::System(error, path + "/" + name, "cannot set the length of");
        ++m_filesMade;
        return {};
    }

    const TreePlan& m_plan;
    const Layout& m_layout;
    std::uint32_t m_dirsMade = 0;
    std::uint32_t m_filesMade = 0;
};

} // namespace

namespace {

// The tree of options made in DIR, which is missing or empty, and its
// figures printed.
Result<void> MakeTree(const MakeTreeOptions& options) {
    // Only a target that stat cannot find or reach is created.
    if (struct stat st {}; stat(options.dir.c_str(), &st) != 0)
        VELMORA_CHECK(MakeDirectories(options.dir));
    const TreePlan plan = PlanTree(options.seed, options.dirs, options.files, options.shape);
    const Layout layout = LayOut(plan);
    // Without O_NOFOLLOW, unlike the directories below: the target itself may be a symbolic link
    // to a directory, as stat follows it too.
    const int top = open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        return Failure::System(errno, options.dir, "cannot open");
    TreeWriter writer(plan, layout);
    VELMORA_CHECK(writer.Write(top, 0, options.dir));
    std::printf("# made dirs=%u files=%u\n", writer.DirsMade(), writer.FilesMade());
    return {};
}

// Whether DIR can take the tree; a file or a full directory there is a
// usage error, and only a failure to look is the system's.
Result<Result<void>> CanTake(const std::string& dir) {
    struct stat st { };
    // A failed stat is no obstacle here: a missing target is the usual case, and for other causes
    // MakeTree's attempt to create it gives the reason.
    if (stat(dir.c_str(), &st) != 0)
        return Result<void>();
    if (!S_ISDIR(st.st_mode))
        return UsageError(dir + " exists and is not a directory");
    const Result<bool> empty = IsEmptyDirectory(dir);
    // Wrapped by hand so the failure becomes the inner result; returned bare it would be the outer
    // one, which stands for wrong usage.
    if (!empty)
        return Result<void>(empty.Error());
    if (!*empty)
        return UsageError(dir + " exists and is not empty");
    return Result<void>();
}

} // namespace

Result<int> MakeTreeCommand(Args args) {
    VELMORA_TRY(const MakeTreeOptions options, ParseOptions(args));
    VELMORA_TRY(const Result<void> looked, CanTake(options.dir));
    // By now a usage error has gone back to the caller. What is left in looked is success or a
    // system failure, and a failure skips the making and is told below like one from MakeTree.
    const Result<void> made = looked ? MakeTree(options) : looked;
    if (!made) {
        std::fprintf(stderr, "velmora-bench: %s\n", Told(made.Error()).c_str());
        return 1;
    }
    return 0;
}

} // namespace velmora

#include "bench/MakeTree.h"

#include "bench/TreePlan.h"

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

namespace {

struct MakeTreeOptions {
    std::uint64_t seed = 1;
    std::uint32_t dirs = 20000;
    std::uint32_t files = 200000;
    Shape shape = Shape::Deep;
    std::string dir;
};

// Well inside 32 bits, so the plan's loops up to a count cannot wrap.
std::uint32_t ParseCount(std::string_view option, std::string_view text) {
    return ParseNumber<std::uint32_t>(option, text, 0, std::numeric_limits<std::uint32_t>::max() / 2);
}

MakeTreeOptions ParseOptions(Args args) {
    MakeTreeOptions options;
    bool haveDir = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(arg)) {
            throw HelpWanted();
        } else if (!optionsEnded && arg == "--seed") {
            options.seed = ParseNumber<std::uint64_t>(arg, OptionValue(args, i));
        } else if (!optionsEnded && arg == "--dirs") {
            options.dirs = ParseCount(arg, OptionValue(args, i));
        } else if (!optionsEnded && arg == "--files") {
            options.files = ParseCount(arg, OptionValue(args, i));
        } else if (!optionsEnded && arg == "--wide") {
            options.shape = Shape::Wide;
        } else if (!optionsEnded && arg == "--chain") {
            options.shape = Shape::Chain;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + std::string(arg));
        } else if (haveDir) {
            throw UsageError("extra argument " + std::string(arg));
        } else {
            options.dir = arg;
            haveDir = true;
        }
    }
    if (!haveDir || options.dir.empty())
        throw UsageError("make-tree needs a directory");
    return options;
}

class MakeError : public std::runtime_error {
public:
    MakeError(const std::string& what, const std::string& path, int error)
        : std::runtime_error(what + " " + path + ": " + std::strerror(error)) { }
};

// Like mkdir -p; an existing directory is fine.
void MakeDirectories(const std::string& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            throw MakeError("cannot create", prefix, errno);
        if (at == std::string::npos)
            return;
    }
}

bool IsEmptyDirectory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        throw MakeError("cannot open", path, errno);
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
    for (std::uint32_t d = 1; d < plan.dirParent.size(); ++d)
        layout.children[plan.dirParent[d]].push_back(d);
    for (std::uint32_t f = 0; f < plan.fileDir.size(); ++f)
        layout.files[plan.fileDir[f]].push_back(f);
    return layout;
}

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
        fd = -1;
    }
};

class TreeWriter {
public:
    TreeWriter(const TreePlan& plan, const Layout& layout)
        : m_plan(plan)
        , m_layout(layout) { }

    // Takes fd and closes it. The last child is written once fd is closed,
    // so a chain of any depth holds a descriptor or two, not one per level.
    void Write(int fd, std::uint32_t dir, const std::string& path) {
        Descriptor own(fd);
        for (std::uint32_t f : m_layout.files[dir])
            WriteFile(own.fd, FileName(f), m_plan.fileLength[f], path);
        const std::vector<std::uint32_t>& children = m_layout.children[dir];
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string name = DirName(children[i]);
            const std::string childPath = path + "/" + name;
            if (mkdirat(own.fd, name.c_str(), 0755) != 0)
                throw MakeError("cannot create", childPath, errno);
            const int childFd = openat(own.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0)
                throw MakeError("cannot open", childPath, errno);
            if (i + 1 == children.size())
                own.Reset();
            Write(childFd, children[i], childPath);
            ++m_dirsMade;
        }
    }

    std::uint32_t DirsMade() const { return m_dirsMade; }
    std::uint32_t FilesMade() const { return m_filesMade; }

private:
    // Only the length is set: the file stays sparse, so even the GiB ones
    // take no disk space and cost no writing.
    void WriteFile(int dirFd, const std::string& name, std::int64_t length, const std::string& path) {
        const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            throw MakeError("cannot create", path + "/" + name, errno);
        const bool ok = length == 0 || ftruncate(fd, length) == 0;
        const int error = errno;
        close(fd);
        if (!ok)
            throw MakeError("cannot set the length of", path + "/" + name, error);
        ++m_filesMade;
    }

    const TreePlan& m_plan;
    const Layout& m_layout;
    std::uint32_t m_dirsMade = 0;
    std::uint32_t m_filesMade = 0;
};

} // namespace

int MakeTreeCommand(Args args) {
    const MakeTreeOptions options = ParseOptions(args);
    try {
        struct stat st { };
        if (stat(options.dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw UsageError(options.dir + " exists and is not a directory");
            if (!IsEmptyDirectory(options.dir))
                throw UsageError(options.dir + " exists and is not empty");
        } else {
            MakeDirectories(options.dir);
        }

        const TreePlan plan = PlanTree(options.seed, options.dirs, options.files, options.shape);
        const Layout layout = LayOut(plan);
        const int top = open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (top < 0)
            throw MakeError("cannot open", options.dir, errno);
        TreeWriter writer(plan, layout);
        writer.Write(top, 0, options.dir);
        std::printf("# made dirs=%u files=%u\n", writer.DirsMade(), writer.FilesMade());
    } catch (const MakeError& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}

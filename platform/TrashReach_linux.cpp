#include "platform/TrashReach.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora {

Fd::~Fd() {
    if (m_fd >= 0)
        close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

std::uint64_t DeviceOf(const struct statx& st) {
    return makedev(st.stx_dev_major, st.stx_dev_minor);
}

Place PlaceOf(const struct statx& st) {
    return { DeviceOf(st), (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0 };
}

bool StatOf(int fd, struct statx& st) {
    return statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &st) == 0;
}

namespace {

std::atomic<ReachWay> g_way = ReachWay::Kernel;

// Only search is needed on the way, and a directory held this way can be
// renamed from and created in.
constexpr int kHold = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool IsChange(int error) {
    // A link (ELOOP, or ENOTDIR with O_NOFOLLOW), a file, or a way out of the root.
    return error == ELOOP || error == ENOTDIR || error == EXDEV;
}

// relative: names without "", "." or "..", so staying beneath is given.
int OpenBeneath(int root, const std::string& relative, int& error) {
    if (g_way == ReachWay::Kernel) {
        open_how how {};
        how.flags = kHold;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const int fd = static_cast<int>(syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
        error = errno;
        if (fd >= 0 || (error != ENOSYS && error != EPERM && error != ENAMETOOLONG))
            return fd;
    }
    // An older kernel, a sandbox that filters it, or a path too long for one call.
    Fd at(fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::size_t begin = 0;
    while (at && begin < relative.size()) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string::npos)
            end = relative.size();
        at = Fd(openat(at.get(), relative.substr(begin, end - begin).c_str(), kHold | O_NOFOLLOW));
        begin = end + 1;
    }
    error = errno;
    return at.release();
}

// The root by its path from "/", a link there followed, however long.
Fd OpenRoot(const std::string& path) {
    Fd fd(open(path.c_str(), kHold));
    if (fd || errno != ENAMETOOLONG)
        return fd;
    Fd at(open("/", kHold));
    for (std::size_t begin = 1; at && begin < path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin)
            at = Fd(openat(at.get(), path.substr(begin, end - begin).c_str(), kHold));
        begin = end + 1;
    }
    return at;
}

// The root's real path, as the kernel has the directory held.
std::string RealPathOf(int fd, const std::string& named) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink(link.c_str(), buffer, PATH_MAX);
    if (n > 0 && n < PATH_MAX && buffer[0] == '/')
        return std::string(buffer, static_cast<std::size_t>(n));
    char* resolved = realpath(named.c_str(), nullptr);
    std::string real = resolved ? resolved : "";
    std::free(resolved);
    return real;
}

// Names below the root, or empty when path is not below it.
std::string_view Below(const TrashItem& item) {
    std::string_view path = item.path;
    const std::string_view root = item.root;
    if (root == "/") {
        if (!path.starts_with('/'))
            return {};
        path.remove_prefix(1);
    } else {
        if (!path.starts_with(root) || path.size() < root.size() + 2 || path[root.size()] != '/')
            return {};
        path.remove_prefix(root.size() + 1);
    }
    for (std::size_t begin = 0;;) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view name = path.substr(begin, end - begin);
        if (name.empty() || name == "." || name == "..")
            return {};
        if (end == path.size())
            break;
        begin = end + 1;
    }
    return path;
}

// Climbs from the item's directory to the top of its mount: the last
// directory whose ".." is still on the same mount. Returns the levels climbed.
int ClimbToTop(Reached& reached) {
    const Place place = PlaceOf(reached.above);
    Fd at(openat(reached.parent.get(), ".", kHold));
    struct statx here = reached.above;
    int levels = 0;
    while (at) {
        Fd up(openat(at.get(), "..", kHold));
        struct statx st { };
        if (!up || !StatOf(up.get(), st))
            return -1;
        if (!(PlaceOf(st) == place) || (st.stx_ino == here.stx_ino && DeviceOf(st) == DeviceOf(here)))
            break;
        at = std::move(up);
        here = st;
        ++levels;
    }
    reached.top = std::move(at);
    return reached.top ? levels : -1;
}

} // namespace

Reached Reach(const TrashItem& item) {
    Reached reached;
    const std::string_view below = Below(item);
    if (below.empty()) {
        reached.why = "it is no path below its root " + item.root;
        return reached;
    }
    // No record of what the scan opened, or another directory there now: the
    // items shown are not those there.
    if (item.scanned.path.empty()) {
        reached.changed = true;
        return reached;
    }
    const Fd root = OpenRoot(item.scanned.path);
    struct statx opened { };
    if (!root || !StatOf(root.get(), opened)) {
        reached.why = item.scanned.path + ": " + std::strerror(errno);
        return reached;
    }
    if (DeviceOf(opened) != item.scanned.device || opened.stx_ino != item.scanned.inode) {
        reached.changed = true;
        return reached;
    }
    const std::size_t slash = below.find_last_of('/');
    reached.name = std::string(slash == std::string_view::npos ? below : below.substr(slash + 1));
    int error = 0;
    if (slash == std::string_view::npos) {
        reached.parent = Fd(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
        error = errno;
    } else {
        reached.parent = Fd(OpenBeneath(root.get(), std::string(below.substr(0, slash)), error));
    }
    if (!reached.parent) {
        reached.changed = IsChange(error);
        reached.why = std::strerror(error);
        return reached;
    }
    if (statx(reached.parent.get(), reached.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_BASIC_STATS | STATX_MNT_ID, &reached.item)
            != 0
        || !StatOf(reached.parent.get(), reached.above)) {
        reached.why = std::strerror(errno);
        return reached;
    }
    const std::string rootReal = RealPathOf(root.get(), item.scanned.path);
    if (rootReal.empty()) {
        reached.why = item.scanned.path + ": " + std::strerror(errno);
        return reached;
    }
    reached.real = (rootReal == "/" ? "" : rootReal) + "/" + std::string(below);

    // Below the root no name is a link, so each level up drops one name.
    int levels = ClimbToTop(reached);
    std::string top = reached.real.substr(0, reached.real.find_last_of('/'));
    for (; levels > 0 && !top.empty(); --levels)
        top.resize(top.find_last_of('/'));
    if (levels != 0) {
        reached.why = "the top directory of its file system cannot be found";
        return reached;
    }
    reached.topPath = top.empty() ? "/" : top;
    return reached;
}

void ReachBelowRootBy(ReachWay way) {
    g_way = way;
}

} // namespace velmora

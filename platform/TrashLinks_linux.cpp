#include "platform/Trash.h"

#include "platform/TrashReach.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int kRead = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_MNT_ID;

std::int64_t FigureOf(const struct statx& st, const FileRule& rule) {
    return Figure(static_cast<std::int64_t>(st.stx_size), static_cast<std::int64_t>(st.stx_blocks) * 512, rule);
}

// A directory on the walk's way down: its inode, to know it again when the
// walk comes back up by "..", and its subdirectories still to walk.
struct Level {
    std::uint64_t inode = 0;
    std::vector<std::string> below;
};

// A file of several links met in the walk.
struct Linked {
    std::uint32_t links = 0;
    std::uint32_t met = 0;
    std::int64_t figure = 0;
};

// Depth first, one directory open at a time: a descriptor per level would
// run out on a deep tree. Coming back up goes by "..", which must lead to
// the directory the walk came from, as checked before going down.
class Walk {
public:
    Walk(const FileRule& rule, const std::function<bool()>& goOn, const Place& place)
        : m_rule(rule)
        , m_goOn(goOn)
        , m_place(place) { }

    LinksOutside Run(Fd here, std::uint64_t inode);

private:
    bool Read(int fd, Level& level);
    void Take(int fd, const char* name, unsigned char type, Level& level);
    Fd Down(int fd, const std::string& name, std::uint64_t fromInode, std::uint64_t& inode);
    Fd Up(int fd, std::uint64_t inode);
    void Unread(int error) {
        // Gone since it was listed: nothing of it is moved either.
        if (error != ENOENT)
            m_found.atLeast = true;
    }

    const FileRule& m_rule;
    const std::function<bool()>& m_goOn;
    Place m_place;
    LinksOutside m_found;
    // By inode alone: nothing on another mount is met.
    std::unordered_map<std::uint64_t, Linked> m_linked;
};

LinksOutside Walk::Run(Fd here, std::uint64_t inode) {
    std::vector<Level> path(1);
    path.back().inode = inode;
    if (!Read(here.get(), path.back()))
        return m_found;
    while (!path.empty()) {
        Level& level = path.back();
        if (level.below.empty()) {
            path.pop_back();
            if (path.empty())
                break;
            here = Up(here.get(), path.back().inode);
            if (!here) {
                // The tree moved under the walk: what it met so far stands.
                m_found.atLeast = true;
                break;
            }
            continue;
        }
        const std::string name = std::move(level.below.back());
        level.below.pop_back();
        std::uint64_t below = 0;
        Fd down = Down(here.get(), name, level.inode, below);
        if (!down)
            continue;
        here = std::move(down);
        path.push_back(Level { below, {} });
        if (!Read(here.get(), path.back()))
            return m_found;
    }
    for (const auto& [inode, linked] : m_linked) {
        if (linked.met >= linked.links)
            continue;
        ++m_found.files;
        if (__builtin_add_overflow(m_found.bytes, linked.figure, &m_found.bytes))
            m_found.bytes = INT64_MAX;
    }
    return m_found;
}

// Every entry of the directory open at fd; false when goOn said to stop.
bool Walk::Read(int fd, Level& level) {
    DIR* dir = fdopendir(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dir) {
        m_found.atLeast = true;
        return true;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                m_found.atLeast = true;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            Take(fd, entry->d_name, entry->d_type, level);
        if (!m_goOn()) {
            m_found.stopped = true;
            closedir(dir);
            return false;
        }
    }
    closedir(dir);
    return true;
}

void Walk::Take(int fd, const char* name, unsigned char type, Level& level) {
    if (type == DT_DIR) {
        level.below.emplace_back(name);
        return;
    }
    if (type != DT_REG && type != DT_UNKNOWN)
        return;
    struct statx st { };
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &st) != 0) {
        Unread(errno);
        return;
    }
    if (S_ISDIR(st.stx_mode))
        level.below.emplace_back(name);
    // A file mounted over one of the tree's is not moved with it.
    if (!S_ISREG(st.stx_mode) || st.stx_nlink <= 1 || !(PlaceOf(st) == m_place))
        return;
    Linked& linked = m_linked[st.stx_ino];
    linked.links = std::max(linked.links, st.stx_nlink);
    ++linked.met;
    linked.figure = FigureOf(st, m_rule);
}

// The subdirectory name of the directory at fd, open, or none where it
// cannot be walked: gone, unreadable, on another mount, or one whose ".."
// would not lead back.
Fd Walk::Down(int fd, const std::string& name, std::uint64_t fromInode, std::uint64_t& inode) {
    Fd down(openat(fd, name.c_str(), kRead));
    struct statx st { };
    if (!down || !StatOf(down.get(), st)) {
        Unread(errno);
        return Fd();
    }
    // A mount point in it moves along, but its files are not this file
    // system's space.
    if (!(PlaceOf(st) == m_place))
        return Fd();
    // A directory that can be read but not searched has no way back.
    if (!Up(down.get(), fromInode)) {
        Unread(errno);
        return Fd();
    }
    inode = st.stx_ino;
    return down;
}

// The directory above the one at fd, when it is the one of inode.
Fd Walk::Up(int fd, std::uint64_t inode) {
    Fd up(openat(fd, "..", kRead));
    struct statx st { };
    if (!up || !StatOf(up.get(), st))
        return Fd();
    if (st.stx_ino != inode || !(PlaceOf(st) == m_place)) {
        errno = ESTALE;
        return Fd();
    }
    return up;
}

bool Same(const struct statx& st, const TrashCheck& asked) {
    return DeviceOf(st) == asked.device && st.stx_ino == asked.inode;
}

} // namespace

LinksOutside FindLinksOutside(
    const TrashItem& item, const TrashCheck& asked, const FileRule& rule, const std::function<bool()>& goOn) {
    const Reached reached = Reach(item);
    if (reached.changed || !reached.why.empty() || !Same(reached.item, asked))
        return {};
    if (!item.isDirectory) {
        if (!S_ISREG(reached.item.stx_mode) || reached.item.stx_nlink <= 1)
            return {};
        return LinksOutside { .files = 1, .bytes = FigureOf(reached.item, rule) };
    }
    Fd top(openat(reached.parent.get(), reached.name.c_str(), kRead));
    struct statx st { };
    if (!top || !StatOf(top.get(), st) || !Same(st, asked))
        return LinksOutside { .atLeast = true };
    return Walk(rule, goOn, PlaceOf(st)).Run(std::move(top), st.stx_ino);
}

} // namespace velmora

#include "platform/DirReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velmora {

namespace {

// File systems the kernel makes up on the fly: their "files" hold no disk data
// and some claim absurd lengths (/proc/kcore), so they are enumerated as empty.
bool IsPseudoFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570: // configfs
    case EFIVARFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case NSFS_MAGIC:
        return true;
    default:
        return false;
    }
}

enum class Links { Follow, Refuse };

// Paths that name one of this process's descriptors, whatever became of the
// path it was opened by.
constexpr std::string_view kDescriptorPaths = "/proc/self/fd/";

// A descriptor, or the errno that kept it from being opened.
struct Opened {
    int fd = -1;
    int error = 0;
};

Opened FromCall(int fd) {
    return fd >= 0 ? Opened { fd, 0 } : Opened { -1, errno ? errno : EIO };
}

// Opens path from dirfd a component at a time: for a path too long for one
// system call, or where the kernel cannot refuse links for a whole path.
// lastFlags open the last component; the others are only passed through.
Opened OpenComponents(int dirfd, std::string_view path, int lastFlags, Links links) {
    const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    int at = dirfd;
    if (path.starts_with('/')) {
        const Opened top = FromCall(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (top.error)
            return top;
        at = top.fd;
    }
    std::string component;
    for (;;) {
        while (path.starts_with('/'))
            path.remove_prefix(1);
        const std::size_t end = std::min(path.find('/'), path.size());
        component.assign(path.substr(0, end));
        path.remove_prefix(end);
        while (path.starts_with('/'))
            path.remove_prefix(1);
        const bool last = path.empty();
        if (component.empty())
            component.assign(1, '.');
        const Opened next
            = FromCall(openat(at, component.c_str(), (last ? lastFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | nofollow));
        if (at != dirfd)
            close(at);
        if (next.error || last)
            return next;
        at = next.fd;
    }
}

// A root's path from "/": a relative one read against the working
// directory as the kernel has it; empty when that cannot be had.
std::string FromTop(std::string_view root) {
    if (root.starts_with('/'))
        return std::string(root);
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return {};
    std::string path = cwd;
    std::free(cwd);
    if (root != ".")
        path.append(path == "/" ? "" : "/").append(root);
    return path;
}

Opened OpenAt2(int dirfd, const std::string& path, const open_how& how) {
    return FromCall(static_cast<int>(syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how)));
}

// Directories are opened relative to an ancestor still held open where one
// is, the way the scan goes depth first: the kernel then resolves one name
// instead of the whole path. Below the root no link is followed: a directory
// may have been replaced by one since its parent was read. The file system
// type is asked only where the device changes, since asking it sums per-CPU
// counters on some file systems.
class LinuxDirReader final : public SharedDirReader {
public:
    LinuxDirReader()
        : m_buffer(64 * 1024) { }
    ~LinuxDirReader() override { EndRun(); }

    Result<void> Open(std::string_view path, std::size_t rootLength, DirToken) override {
        if (const int error = OpenDirectory(path, rootLength))
            return OpenFailure(error, path);
        return {};
    }

    Result<std::span<const DirEntry>> Read() override { return ReadBatch(true); }
    Result<std::span<const DirEntry>> ReadNames() override { return ReadBatch(false); }

    // 0 or the errno that kept path from being opened.
    int OpenDirectory(std::string_view path, std::size_t rootLength) {
        Close();
        // Keep only the held directories that are ancestors of path.
        while (!m_held.empty() && !IsBelow(path, HeldPath(m_held.back()))) {
            close(m_held.back().fd);
            m_held.pop_back();
        }
        // A held directory above the root cannot serve: the root's own links
        // are to be followed.
        const Held* base = nullptr;
        std::size_t baseLength = rootLength;
        if (!m_held.empty() && m_held.back().length >= rootLength) {
            base = &m_held.back();
            baseLength = base->length;
        } else {
            const Pinned root = PinRoot(path.substr(0, rootLength));
            if (root.error)
                return root.error;
            if (rootLength >= path.size())
                return OpenPinned(*root.root, path);
            base = &root.root->held;
        }
        std::string_view rest = path.substr(std::min(baseLength, path.size()));
        while (rest.starts_with('/'))
            rest.remove_prefix(1);
        m_path.assign(rest);

        // Copied: holding the new directory may drop the oldest held one.
        const Held parent = *base;
        const Below below = OpenBelow(parent.fd);
        if (below.opened.error)
            return below.opened.error;
        FileSystem where { 0, parent.device, parent.pseudo, 0 };
        if (below.crossing != Crossing::Same)
            where = FileSystemOf(below.opened.fd);
        if (where.error) {
            close(below.opened.fd);
            return where.error;
        }
        m_fd = below.opened.fd;
        m_atEnd = where.pseudo;
        Hold(path, m_fd, where.device, where.pseudo);
        if (m_watch)
            WatchOpen(*m_watch, path);
        return 0;
    }

    void ReadLengths(std::string_view directory, std::vector<DirEntry>& entries) override {
        int fd = m_fd >= 0 && HeldPath(m_held.back()) == directory ? m_fd : -1;
        const bool own = fd < 0;
        // Any other path might lead through a link since replaced.
        if (own && !directory.starts_with(kDescriptorPaths))
            return;
        if (own) {
            // Not reachable from here: what the reader with it open can read.
            const Opened opened = OpenAsGiven(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (opened.error)
                return;
            fd = opened.fd;
        }
        std::size_t kept = 0;
        for (DirEntry& entry : entries) {
            if (entry.lengthUnread) {
                entry.lengthUnread = false;
                m_name.assign(entry.name);
                entry.error = StatEntry(fd, m_name.c_str(), entry);
                if (entry.error == ENOENT)
                    continue;
            }
            entries[kept++] = entry;
        }
        entries.resize(kept);
        if (own)
            close(fd);
    }

    // The descriptor's own name: the very directory open here even after it
    // was renamed, and never another while it stays open.
    std::string PathForLengths() override {
        return m_fd >= 0 ? std::string(kDescriptorPaths) + std::to_string(m_fd) : std::string();
    }

    std::string PathForRoot(std::string_view root) override {
        const Pinned pinned = PinRoot(root);
        return pinned.error ? std::string() : std::string(kDescriptorPaths) + std::to_string(pinned.root->held.fd);
    }

    // Held directories may have been renamed or replaced since, and they keep
    // a mount busy: a new run starts from the paths.
    void EndRun() override {
        Close();
        for (const Held& held : m_held)
            close(held.fd);
        m_held.clear();
        for (const Root& root : m_roots)
            close(root.held.fd);
        m_roots.clear();
        m_devices.clear();
    }

    DirDevice Device() override {
        if (m_fd < 0 || m_held.empty())
            return {};
        DirDevice device { static_cast<std::uint64_t>(m_held.back().device), m_held.back().pseudo, 0 };
        struct stat st { };
        if (m_ownBlocks && fstat(m_fd, &st) == 0) {
            device.blocks = st.st_blocks;
            device.mtime = st.st_mtim.tv_sec;
            device.mode = st.st_mode;
            device.uid = st.st_uid;
            device.gid = st.st_gid;
        }
        return device;
    }

    std::uint64_t DeviceOfRoot(std::string_view root) override {
        for (const Root& pinned : m_roots)
            if (pinned.path == root)
                return static_cast<std::uint64_t>(pinned.held.device);
        return 0;
    }

    ScannedRoot ScannedRootOf(std::string_view root) override {
        for (const Root& pinned : m_roots)
            if (pinned.path == root)
                return pinned.scanned;
        return {};
    }

    // A directory's own blocks are looked up only where they count or its time is wanted.
    void SetFileRule(FileRule rule) override { m_ownBlocks = rule.diskUsage || rule.directoryTimes; }

    void SetWatch(DirWatch* watch) override { m_watch = watch; }

    // A pseudo file system reads as empty: nothing there to follow.
    bool WatchOpen(DirWatch& watch, std::string_view key) override {
        if (m_fd < 0 || m_held.empty() || m_held.back().pseudo)
            return false;
        return watch.Add(m_fd, key);
    }

    // The directory open stays held, for those below it.
    void Close() override {
        m_fd = -1;
        m_atEnd = true;
    }

private:
    // Every held directory is an ancestor of the one held last, or that one:
    // its path is that one's first `length` characters. One path for all
    // keeps a deep tree from costing a copy of its path per directory.
    struct Held {
        std::size_t length;
        int fd;
        dev_t device;
        bool pseudo;
    };
    // Bounds the descriptors kept however deep the tree goes, for every
    // reader of a read-ahead together; the deepest stay.
    static constexpr std::size_t kMaxHeld = 16;
    // Roots of the run, for a run that goes on below several.
    struct Root {
        std::string path;
        Held held;
        bool readable; // else opened only to reach what lies below
        ScannedRoot scanned;
    };
    static constexpr std::size_t kMaxRoots = 16;

    Result<std::span<const DirEntry>> ReadBatch(bool withLengths) {
        m_entries.clear();
        while (m_entries.empty() && !m_atEnd) {
            ssize_t n = getdents64(m_fd, m_buffer.data(), m_buffer.size());
            if (n < 0)
                return ReadFailure(errno, m_held.empty() ? std::string_view() : HeldPath(m_held.back()));
            if (n == 0) {
                m_atEnd = true;
                break;
            }
            Parse(static_cast<std::size_t>(n), withLengths);
        }
        return std::span<const DirEntry>(m_entries);
    }

    // Gives 0 or the errno that kept the entry's type and length unknown.
    static int StatEntry(int dirfd, const char* name, DirEntry& entry) {
        struct stat st { };
        if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
            return errno;
        if (S_ISDIR(st.st_mode))
            entry.isDir = true;
        else
            entry.length = st.st_size;
        entry.special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
        entry.links = static_cast<std::uint32_t>(st.st_nlink);
        entry.blocks = st.st_blocks;
        entry.inode = st.st_ino;
        entry.mtime = st.st_mtim.tv_sec;
        entry.mode = static_cast<std::uint16_t>(st.st_mode);
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        return 0;
    }

    void Parse(std::size_t bytes, bool withLengths) {
        for (std::size_t at = 0; at < bytes;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(m_buffer.data() + at);
            at += d->d_reclen;
            std::string_view name(d->d_name);
            if (name == "." || name == "..")
                continue;
            DirEntry entry;
            entry.name = name;
            if (d->d_type == DT_DIR) {
                entry.isDir = true;
            } else if (!withLengths) {
                entry.lengthUnread = true;
            } else {
                // Gone since the directory was read: there is nothing to count.
                entry.error = StatEntry(m_fd, d->d_name, entry);
                if (entry.error == ENOENT)
                    continue;
            }
            m_entries.push_back(entry);
        }
    }

    struct Pinned {
        const Root* root = nullptr;
        int error = 0;
    };
    // The root as given, links and all, as the user named it, resolved once
    // a run: should a link in it be turned elsewhere meanwhile, the run still
    // reads one tree. Kept apart from the held directories, so a deep tree
    // does not push it out. Opened for reading where it may be read, so that
    // enumerating it needs no search permission in it, as for any other
    // directory.
    Pinned PinRoot(std::string_view root) {
        for (const Root& pinned : m_roots) {
            if (pinned.path == root)
                return { &pinned };
        }
        bool readable = true;
        Opened opened = OpenAsGiven(root, O_RDONLY | O_NOCTTY | O_DIRECTORY | O_CLOEXEC);
        if (opened.error == EACCES) {
            readable = false; // searchable, perhaps: what lies below may still be reached
            opened = OpenAsGiven(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (opened.error)
            return { nullptr, opened.error };
        const FileSystem where = FileSystemOf(opened.fd);
        if (where.error) {
            close(opened.fd);
            return { nullptr, where.error };
        }
        if (m_roots.size() == kMaxRoots) {
            close(m_roots.front().held.fd);
            m_roots.erase(m_roots.begin());
        }
        // Its path from "/" now: a relative one names another directory once
        // the working directory changes.
        ScannedRoot scanned { FromTop(root), static_cast<std::uint64_t>(where.device), where.inode };
        m_roots.push_back({ std::string(root), { root.size(), opened.fd, where.device, where.pseudo }, readable,
            std::move(scanned) });
        return { &m_roots.back() };
    }

    // The root itself, enumerated through a descriptor of its own (a copy
    // shares the position in the directory, so it starts over).
    int OpenPinned(const Root& root, std::string_view path) {
        if (!root.readable)
            return EACCES;
        const Opened copy = FromCall(fcntl(root.held.fd, F_DUPFD_CLOEXEC, 0));
        if (copy.error)
            return copy.error;
        if (lseek(copy.fd, 0, SEEK_SET) != 0) {
            const int error = errno ? errno : EIO;
            close(copy.fd);
            return error;
        }
        m_fd = copy.fd;
        m_atEnd = root.held.pseudo;
        Hold(path, m_fd, root.held.device, root.held.pseudo);
        if (m_watch)
            WatchOpen(*m_watch, path);
        return 0;
    }

    // A path as it is given, links and all, however long.
    Opened OpenAsGiven(std::string_view path, int flags) {
        m_path.assign(path);
        const Opened opened = FromCall(open(m_path.c_str(), flags));
        if (opened.error == ENAMETOOLONG)
            return OpenComponents(AT_FDCWD, m_path, flags, Links::Follow);
        return opened;
    }

    enum class Crossing { Same, Mount, Unknown };
    struct Below {
        Opened opened;
        Crossing crossing = Crossing::Unknown; // where opened: whether it is on dirfd's file system
    };

    // Opens m_path, one or more names, below dirfd, refusing a symbolic link
    // in any component. Asking the kernel to refuse a mount crossing too
    // tells, without a further call, whether the directory is on its
    // ancestor's file system.
    Below OpenBelow(int dirfd) {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
        if (m_openat2) {
            open_how how {};
            how.flags = flags;
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
            const Opened opened = OpenAt2(dirfd, m_path, how);
            if (!opened.error)
                return { opened, Crossing::Same };
            if (opened.error == EXDEV) {
                how.resolve = RESOLVE_NO_SYMLINKS;
                return { OpenAt2(dirfd, m_path, how), Crossing::Mount };
            }
            if (opened.error != ENOSYS && opened.error != EPERM && opened.error != ENAMETOOLONG)
                return { opened };
            if (opened.error != ENAMETOOLONG)
                m_openat2 = false; // an older kernel, or a sandbox that filters it
        }
        return { OpenComponents(dirfd, m_path, flags, Links::Refuse) };
    }

    // The device of an open directory and whether it is a pseudo file
    // system, or the errno of asking. Remembered by device for the run: a
    // reader opening directories all over the tree by their paths would
    // otherwise ask for every one. A type that cannot be asked is read as a
    // file system with data.
    struct FileSystem {
        int error = 0;
        dev_t device = 0;
        bool pseudo = false;
        ino_t inode = 0; // of the directory asked about
    };
    FileSystem FileSystemOf(int fd) {
        struct stat st { };
        if (fstat(fd, &st) != 0)
            return { errno ? errno : EIO };
        for (const auto& [device, pseudo] : m_devices) {
            if (device == st.st_dev)
                return { 0, device, pseudo, st.st_ino };
        }
        struct statfs fs { };
        const bool pseudo = fstatfs(fd, &fs) == 0 && IsPseudoFileSystem(fs.f_type);
        if (m_devices.size() < kMaxDevices)
            m_devices.emplace_back(st.st_dev, pseudo);
        return { 0, st.st_dev, pseudo, st.st_ino };
    }

    std::string_view HeldPath(const Held& held) const { return std::string_view(m_heldPath).substr(0, held.length); }

    void Hold(std::string_view path, int fd, dev_t device, bool pseudo) {
        if (m_held.size() == kMaxHeld) {
            close(m_held.front().fd);
            m_held.erase(m_held.begin());
        }
        m_held.push_back({ path.size(), fd, device, pseudo });
        m_heldPath.assign(path);
    }

    static constexpr std::size_t kMaxDevices = 64;

    int m_fd = -1;
    DirWatch* m_watch = nullptr;
    bool m_ownBlocks = false;
    bool m_atEnd = true;
    bool m_openat2 = true;
    std::vector<Held> m_held;
    std::vector<Root> m_roots;
    std::string m_heldPath;
    std::vector<std::pair<dev_t, bool>> m_devices;
    std::string m_path;
    std::string m_name;
    std::vector<char> m_buffer;
    std::vector<DirEntry> m_entries;
};

} // namespace

std::unique_ptr<SharedDirReader> MakeSystemDirReader() {
    return std::make_unique<LinuxDirReader>();
}

} // namespace velmora

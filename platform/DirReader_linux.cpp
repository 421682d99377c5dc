#include "platform/DirReader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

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

// Opens a path too long for one system call a component at a time; the kernel
// still resolves "..", symbolic links on the way and so on as usual.
int OpenLongPath(const std::string& path) {
    int dirfd = AT_FDCWD;
    std::size_t at = 0;
    if (!path.empty() && path[0] == '/') {
        dirfd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0)
            return -1;
    }
    std::string component;
    for (;;) {
        while (at < path.size() && path[at] == '/')
            ++at;
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        component.assign(path, at, end - at);
        at = end;
        while (at < path.size() && path[at] == '/')
            ++at;
        const bool last = at >= path.size();
        if (component.empty())
            component = ".";
        int fd = openat(dirfd, component.c_str(), (last ? O_RDONLY | O_NOCTTY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
        int saved = errno;
        if (dirfd != AT_FDCWD)
            close(dirfd);
        if (fd < 0) {
            errno = saved;
            return -1;
        }
        if (last)
            return fd;
        dirfd = fd;
    }
}

class LinuxDirReader final : public DirReader {
public:
    LinuxDirReader()
        : m_buffer(64 * 1024) { }
    ~LinuxDirReader() override { Close(); }

    int Open(std::string_view path) override {
        Close();
        m_path.assign(path);
        m_fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0 && errno == ENAMETOOLONG)
            m_fd = OpenLongPath(m_path);
        if (m_fd < 0)
            return errno ? errno : EIO;
        struct statfs fs { };
        m_atEnd = fstatfs(m_fd, &fs) == 0 && IsPseudoFileSystem(fs.f_type);
        return 0;
    }

    std::span<const DirEntry> Read(int& error) override {
        error = 0;
        m_entries.clear();
        while (m_entries.empty() && !m_atEnd) {
            ssize_t n = getdents64(m_fd, m_buffer.data(), m_buffer.size());
            if (n < 0) {
                error = errno;
                return {};
            }
            if (n == 0) {
                m_atEnd = true;
                break;
            }
            Parse(static_cast<std::size_t>(n));
        }
        return m_entries;
    }

    void Close() override {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_atEnd = true;
    }

private:
    void Parse(std::size_t bytes) {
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
            } else {
                struct stat st { };
                if (fstatat(m_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
                    // Gone since the directory was read: there is nothing to count.
                    if (errno == ENOENT)
                        continue;
                    entry.error = errno;
                } else if (S_ISDIR(st.st_mode)) {
                    entry.isDir = true;
                } else {
                    entry.length = st.st_size;
                }
            }
            m_entries.push_back(entry);
        }
    }

    int m_fd = -1;
    bool m_atEnd = true;
    std::string m_path;
    std::vector<char> m_buffer;
    std::vector<DirEntry> m_entries;
};

} // namespace

std::unique_ptr<DirReader> MakeSystemDirReader() {
    return std::make_unique<LinuxDirReader>();
}

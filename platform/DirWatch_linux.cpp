#include "platform/DirWatch.h"

#include "base/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool AtOrBelow(std::string_view path, std::string_view directory) {
    return path == directory || IsBelow(path, directory);
}

std::uint64_t ReadNumber(const char* path) {
    std::ifstream file(path);
    std::uint64_t number = 0;
    return file >> number ? number : 0;
}

// The system's limit, or a user namespace's where that is lower.
std::uint64_t ReadLimit() {
    const std::uint64_t system = ReadNumber("/proc/sys/fs/inotify/max_user_watches");
    const std::uint64_t here = ReadNumber("/proc/sys/user/max_inotify_watches");
    if (system == 0 || here == 0)
        return std::max(system, here);
    return std::min(system, here);
}

// The mount points /proc/self/mountinfo lists, its octal escapes undone.
std::set<std::string> MountPoints(int fd) {
    std::set<std::string> points;
    std::string text;
    char buffer[16384];
    if (lseek(fd, 0, SEEK_SET) != 0)
        return points;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        // ID, parent ID, major:minor, root, then the mount point.
        std::size_t field = 0;
        for (int skip = 0; skip < 4 && field != std::string_view::npos; ++skip) {
            field = line.find(' ', field);
            if (field != std::string_view::npos)
                ++field;
        }
        if (field == std::string_view::npos)
            continue;
        const std::string_view escaped = line.substr(field, line.find(' ', field) - field);
        std::string point;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                point.push_back(static_cast<char>(
                    (escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0')));
                i += 3;
            } else {
                point.push_back(escaped[i]);
            }
        }
        points.insert(std::move(point));
    }
    return points;
}

// One inotify watch per directory, named by the keys it was added under
// (two keys where one directory is reached twice, as through a bind mount).
// The descriptor the window waits on is an epoll set of the inotify queue
// and of the mount table, so a mount appearing wakes it too.
class InotifyWatch final : public DirWatch {
public:
    InotifyWatch()
        : m_limit(ReadLimit()) {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        m_mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        // Watches added to one queue wait on each other in the kernel: the
        // read-ahead's threads add to several.
        const unsigned queues = m_epoll >= 0 ? std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u) : 1;
        for (unsigned i = 0; i < queues; ++i) {
            const int queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (queue < 0)
                break;
            m_queues.push_back(queue);
            if (m_epoll >= 0) {
                epoll_event event {};
                event.events = EPOLLIN;
                event.data.fd = queue;
                epoll_ctl(m_epoll, EPOLL_CTL_ADD, queue, &event);
            }
        }
        if (m_epoll >= 0 && m_mounts >= 0) {
            m_points = MountPoints(m_mounts);
            epoll_event event {};
            event.events = EPOLLPRI;
            event.data.fd = m_mounts;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_mounts, &event);
        }
    }
    ~InotifyWatch() override {
        for (const int fd : m_queues)
            close(fd);
        for (const int fd : { m_epoll, m_mounts })
            if (fd >= 0)
                close(fd);
    }

    bool Add(int fd, std::string_view path) override {
        if (m_queues.empty())
            return NotWatched(path, ENOSYS);
        // A directory's queue by its key: added again, it gets the very watch
        // it had (the kernel's per queue and inode), so a recount neither
        // doubles the watches nor removes the old ones, an event each.
        const auto queue
            = static_cast<unsigned>(std::hash<std::string_view> {}(path) % static_cast<unsigned>(m_queues.size()));
        char alias[32];
        std::snprintf(alias, sizeof alias, "/proc/self/fd/%d", fd);
        // A forgotten watch is not removed between the kernel's giving it
        // back here and its being queued under the key.
        const std::shared_lock adding(m_removing);
        const int wd = inotify_add_watch(m_queues[queue], alias, kMask);
        if (wd < 0)
            return NotWatched(path, errno);
        // Only queued here: the readers' threads add at once, and a lock held
        // for a map's insert would have them wait on each other.
        std::string key(path);
        const std::lock_guard lock(m_mutex);
        m_added.emplace_back(Id(queue, wd), std::move(key));
        return true;
    }

    void ForgetBelow(std::string_view path) override {
        const std::lock_guard lock(m_mutex);
        ApplyAdded();
        if (const auto at = m_byPath.find(path); at != m_byPath.end()) {
            DropKey(at->second, at->first);
            m_byPath.erase(at);
        }
        // Those below lie together from path + '/': "a.old" or "a b" sort
        // between "a" and "a/".
        std::string below(path);
        AppendSeparator(below);
        for (auto at = m_byPath.lower_bound(below); at != m_byPath.end() && at->first.starts_with(below);) {
            DropKey(at->second, at->first);
            at = m_byPath.erase(at);
        }
        std::erase_if(m_unwatched, [&](const std::string& key) { return AtOrBelow(key, path); });
    }

    void Clear() override {
        const std::unique_lock removing(m_removing);
        const std::lock_guard lock(m_mutex);
        ApplyAdded();
        for (const auto& [id, keys] : m_byWatch)
            Remove(id);
        for (const WatchId id : m_forgotten)
            Remove(id);
        m_byWatch.clear();
        m_forgotten.clear();
        m_byPath.clear();
        m_unwatched.clear();
        m_limitReached = false;
    }

    int Descriptor() const override { return m_epoll >= 0 ? m_epoll : m_queues.empty() ? -1 : m_queues[0]; }

    std::vector<WatchChange> Take() override {
        std::vector<WatchChange> changes;
        // Clears the set's readiness; the reads below take what made it.
        if (m_epoll >= 0) {
            epoll_event events[2];
            (void)epoll_wait(m_epoll, events, 2, 0);
        }
        ReadEvents(changes);
        TakeMounts(changes);
        RemoveForgotten();
        return changes;
    }

    std::size_t Watched() const override {
        const std::lock_guard lock(m_mutex);
        ApplyAdded();
        return m_byPath.size();
    }
    bool LimitReached() const override {
        const std::lock_guard lock(m_mutex);
        return m_limitReached;
    }
    std::uint64_t Limit() const override { return m_limit; }
    std::vector<std::string> Unwatched() const override {
        const std::lock_guard lock(m_mutex);
        return m_unwatched;
    }

private:
    // A watch by its queue and its descriptor there.
    using WatchId = std::uint64_t;
    static WatchId Id(unsigned queue, int wd) { return (WatchId { queue } << 32) | static_cast<std::uint32_t>(wd); }
    void Remove(WatchId id) const {
        inotify_rm_watch(m_queues[id >> 32], static_cast<int>(static_cast<std::uint32_t>(id)));
    }

    bool NotWatched(std::string_view path, int error) {
        const std::lock_guard lock(m_mutex);
        if (error == ENOSPC)
            m_limitReached = true;
        if (m_unwatched.empty() || m_unwatched.back() != path)
            m_unwatched.emplace_back(path);
        return false;
    }

    // Under the lock: the watches added since, into the tables.
    void ApplyAdded() const {
        for (auto& [wd, key] : m_added) {
            m_forgotten.erase(wd);
            auto [at, added] = m_byPath.try_emplace(std::move(key), wd);
            if (!added) {
                if (at->second == wd)
                    continue;
                DropKey(at->second, at->first);
                at->second = wd;
            }
            m_byWatch[wd].push_back(at->first);
        }
        m_added.clear();
    }

    // Under the lock: the key no longer names the watch. A watch named by
    // no key says nothing more, but stays in the kernel until the next Take:
    // a recalculation adds most of them again at once, and removing them
    // would queue an event each, enough to overflow the queue.
    void DropKey(WatchId wd, const std::string& key) const {
        const auto at = m_byWatch.find(wd);
        if (at == m_byWatch.end())
            return;
        std::erase(at->second, key);
        if (at->second.empty()) {
            m_forgotten.insert(wd);
            m_byWatch.erase(at);
        }
    }

    void RemoveForgotten() {
        const std::unique_lock removing(m_removing);
        const std::lock_guard lock(m_mutex);
        ApplyAdded();
        for (const WatchId id : m_forgotten)
            Remove(id);
        m_forgotten.clear();
    }

    void ReadEvents(std::vector<WatchChange>& changes) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (std::size_t queue = 0; queue < m_queues.size(); ++queue)
            for (;;) {
                const ssize_t n = read(m_queues[queue], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                const std::lock_guard lock(m_mutex);
                ApplyAdded();
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    const WatchId id = Id(static_cast<unsigned>(queue), event->wd);
                    if (event->mask & IN_Q_OVERFLOW) {
                        changes.push_back({ {}, {}, true });
                        continue;
                    }
                    const auto keys = m_byWatch.find(id);
                    if (keys == m_byWatch.end()) {
                        if (event->mask & IN_IGNORED)
                            m_forgotten.erase(id);
                        continue;
                    }
                    if (event->mask & IN_IGNORED) {
                        // The directory is gone: the kernel removed its watch.
                        for (const std::string& key : keys->second)
                            if (const auto at = m_byPath.find(key); at != m_byPath.end() && at->second == id)
                                m_byPath.erase(at);
                        m_byWatch.erase(keys);
                        continue;
                    }
                    const std::string name = event->len ? std::string(event->name) : std::string();
                    for (const std::string& key : keys->second)
                        changes.push_back({ key, name, false });
                }
            }
    }

    // A mount point appearing or going below a watched directory changes it.
    void TakeMounts(std::vector<WatchChange>& changes) {
        if (m_mounts < 0)
            return;
        // Whoever polled the set took the table's news already: read it again.
        std::set<std::string> points = MountPoints(m_mounts);
        std::vector<std::string> moved;
        std::set_symmetric_difference(
            points.begin(), points.end(), m_points.begin(), m_points.end(), std::back_inserter(moved));
        m_points = std::move(points);
        const std::lock_guard lock(m_mutex);
        ApplyAdded();
        for (const std::string& point : moved) {
            const std::string directory = DirectoryOf(point);
            if (point != "/" && m_byPath.count(directory))
                changes.push_back({ directory, point.substr(point.find_last_of('/') + 1), false });
        }
    }

    std::vector<int> m_queues;
    int m_epoll = -1;
    int m_mounts = -1;
    const std::uint64_t m_limit;
    std::set<std::string> m_points; // the scan's thread only

    // The tables are brought up to date with what was added by whoever
    // reads them, also a const reader.
    // Taken before m_mutex: shared while a watch is added, alone while watches are removed.
    std::shared_mutex m_removing;
    mutable std::mutex m_mutex;
    mutable std::vector<std::pair<WatchId, std::string>> m_added;
    mutable std::map<std::string, WatchId, std::less<>> m_byPath;
    mutable std::unordered_map<WatchId, std::vector<std::string>> m_byWatch;
    mutable std::unordered_set<WatchId> m_forgotten;
    std::vector<std::string> m_unwatched;
    bool m_limitReached = false;
};

} // namespace

std::unique_ptr<DirWatch> MakeDirWatch() {
    return std::make_unique<InotifyWatch>();
}

} // namespace velmora

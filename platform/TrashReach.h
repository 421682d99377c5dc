#pragma once

// How Move to Trash reaches an item: from its scan's root by descriptors,
// never by a path that a link swapped in could turn elsewhere.
#include "platform/Trash.h"

#include <cstdint>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {

// A descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd) { }
    ~Fd();
    Fd(Fd&& other) noexcept
        : m_fd(other.m_fd) {
        other.m_fd = -1;
    }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Where a file lies: its device and the mount it is reached through (bind
// mounts of one file system share a device, and a rename between them fails).
struct Place {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const struct statx& st);
std::uint64_t DeviceOf(const struct statx& st);
// statx of what fd holds; false with errno set.
bool StatOf(int fd, struct statx& st);

// The item as reached now, its directory held open.
struct Reached {
    // Why it could not be reached: the system's reason; empty when reached.
    std::string why;
    // A link, or no directory, where the scan went through one.
    bool changed = false;
    Fd parent;
    std::string name;
    struct statx item { };
    struct statx above { };
    // Its real path: the root's, links resolved, and the names below it.
    std::string real;
    // The top directory of the mount holding it, and that directory's path.
    Fd top;
    std::string topPath;
};

Reached Reach(const TrashItem& item);

// For tests, which make the disk change where another process could. How
// Reach goes below the root: by openat2 where the kernel allows (a name at a
// time where it refuses it: an older kernel, a sandbox that filters it, a
// path too long), or a name at a time from the start.
enum class ReachWay { Kernel, NameByName };
void ReachBelowRootBy(ReachWay way);
// Called at these steps of MoveToTrash; the program sets none.
enum class MoveStep { BeforeRename, AfterRename };
void OnMoveStep(std::function<void(MoveStep)> hook);

} // namespace velmora

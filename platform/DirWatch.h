#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One change the watch saw.
struct WatchChange {
    std::string directory; // the watched directory's key where the change was
    std::string name; // the entry that changed in it; empty: the directory itself
    bool overflow = false; // events were lost: recount the roots
};

// Watches scanned directories for changes. A directory is added while it is
// open, before it is read, so nothing changed between the read and the watch
// is missed; it is known by its store key, never by the alias it was reached by.
class DirWatch {
public:
    virtual ~DirWatch() = default;
    // Watches the directory open at fd, known by path (a store key); from any thread.
    // False when not watched (the limit reached: LimitReached() tells).
    virtual bool Add(int fd, std::string_view path) = 0;
    // The directory at path and everything below it are no longer watched.
    virtual void ForgetBelow(std::string_view path) = 0;
    virtual void Clear() = 0;
    // Readable while changes wait (for a QSocketNotifier or poll).
    virtual int Descriptor() const = 0;
    // The changes that came, without waiting.
    virtual std::vector<WatchChange> Take() = 0;
    virtual std::size_t Watched() const = 0;
    virtual bool LimitReached() const = 0;
    virtual std::uint64_t Limit() const = 0; // 0: unknown
    // Directories that could not be watched (the limit, or an error), to recount at each RefreshTime.
    virtual std::vector<std::string> Unwatched() const = 0;
};

// fanotify where allowed, else inotify.
std::unique_ptr<DirWatch> MakeDirWatch();

} // namespace velmora

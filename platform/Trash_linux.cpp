#include "platform/Trash.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A directory of ours, made (0700) when missing: no link, owned by us.
std::optional<std::string> OwnDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return path + ": " + Reason(errno);
    struct stat st { };
    if (lstat(path.c_str(), &st) != 0)
        return path + ": " + Reason(errno);
    if (!S_ISDIR(st.st_mode))
        return path + " is not a directory";
    if (st.st_uid != geteuid())
        return path + " belongs to another user";
    return std::nullopt;
}

// Where a path lies: its device and the mount it is reached through (bind
// mounts of one file system share a device, and a rename between them fails).
struct Place {
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool operator==(const Place&) const = default;
};

bool PlaceOf(const std::string& path, Place& place, bool followLink = true) {
    struct statx st { };
    if (statx(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0)
        return false;
    place.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    place.mount = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    return true;
}

// The nearest path at or above path that exists, for its place.
bool PlaceAbove(std::string path, Place& place) {
    for (;;) {
        if (PlaceOf(path, place))
            return true;
        if (path == "/")
            return false;
        path = Parent(path);
    }
}

std::string HomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share/Trash";
}

// The top directory of the mount holding directory (a real path): the
// highest directory above it reached through the same mount.
std::string TopDirectory(const std::string& directory, const Place& place) {
    std::string top = directory;
    while (top != "/") {
        const std::string up = Parent(top);
        Place above;
        if (!PlaceOf(up, above) || !(above == place))
            break;
        top = up;
    }
    return top;
}

// Bytes as the info file's Path= takes them: URL-escaped, slashes kept.
std::string Escaped(std::string_view path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || std::strchr("-_.~/", c)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The trash for an item on device, with the path its info file gives (the
// whole path in the home trash, from the top directory in another).
struct Chosen {
    std::string trash;
    std::string infoPath;
    std::string error;
};

// path is the item's real path: its directory's links and ".." resolved.
Chosen ChooseTrash(const std::string& path, const Place& place) {
    const std::string home = HomeTrash();
    Place homePlace;
    if (PlaceAbove(home, homePlace) && homePlace == place) {
        // Made with its parents, as a first trashing on a new account needs.
        for (std::size_t slash = home.find('/', 1); slash != std::string::npos; slash = home.find('/', slash + 1))
            mkdir(home.substr(0, slash).c_str(), 0700);
        if (const std::optional<std::string> error = OwnDirectory(home))
            return { {}, {}, "no trash can be made: " + *error };
        return { home, path, {} };
    }
    const std::string top = TopDirectory(Parent(path), place);
    const std::string base = top == "/" ? "" : top;
    const std::string relative = path.substr(base.size() + 1);
    const std::string uid = std::to_string(geteuid());
    // An administrator's shared trash: sticky, no link.
    const std::string shared = base + "/.Trash";
    struct stat st { };
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if (!OwnDirectory(own))
            return { own, relative, {} };
    }
    const std::string own = base + "/.Trash-" + uid;
    if (const std::optional<std::string> error = OwnDirectory(own))
        return { {}, {}, "no trash can be made on its file system (" + top + "): " + *error };
    return { own, relative, {} };
}

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char stamp[32] = "";
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    return stamp;
}

} // namespace

Trashed MoveToTrash(const std::string& path, bool isDirectory) {
    Trashed result;
    const auto fail = [&](const std::string& why) {
        result.error = "Cannot move " + path + " to the trash: " + why + ".";
        return result;
    };
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return fail("it is no path of a file or directory below a root");
    struct stat st { };
    if (lstat(path.c_str(), &st) != 0)
        return fail(Reason(errno));
    if (S_ISDIR(st.st_mode) != isDirectory)
        return fail(isDirectory ? "it is no longer a directory" : "it is a directory now");

    result.device = st.st_dev;
    result.inode = st.st_ino;
    result.links = st.st_nlink;

    // Its real place: a start path may run through links or "..", and a
    // trash is found by file managers only at the top of a mount.
    char* resolved = realpath(Parent(path).c_str(), nullptr);
    if (!resolved)
        return fail(Parent(path) + ": " + Reason(errno));
    std::string real = resolved;
    std::free(resolved);
    real = (real == "/" ? "" : real) + path.substr(path.find_last_of('/'));
    Place place;
    Place parentPlace;
    if (!PlaceOf(real, place, false) || !PlaceOf(Parent(real), parentPlace))
        return fail(Reason(errno));
    if (!(place == parentPlace))
        return fail("it is a mount point of its own");

    const Chosen chosen = ChooseTrash(real, place);
    if (!chosen.error.empty())
        return fail(chosen.error);
    // The trash's own folders would take its other items with them.
    if (real == chosen.trash || real.rfind(chosen.trash + "/", 0) == 0)
        return fail("it is in the trash");
    const std::string files = chosen.trash + "/files";
    const std::string info = chosen.trash + "/info";
    for (const std::string& directory : { files, info })
        if (const std::optional<std::string> error = OwnDirectory(directory))
            return fail("no trash can be made: " + *error);

    // The info file first, created exclusively: its name is ours, and so is
    // the same name in files/.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // Room for ".trashinfo" and a number within a name's 255 bytes.
    if (name.size() > 230)
        name.resize(230);
    std::string infoFile;
    int fd = -1;
    for (int n = 1; fd < 0; ++n) {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        infoFile = info + "/" + candidate + ".trashinfo";
        fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(infoFile + ": " + Reason(errno));
        struct stat taken { };
        if (fd >= 0 && lstat((files + "/" + candidate).c_str(), &taken) == 0) {
            // An item left in files/ without its info: its name stays taken.
            close(fd);
            unlink(infoFile.c_str());
            fd = -1;
            continue;
        }
        if (fd >= 0)
            result.name = candidate;
    }
    const std::string text = "[Trash Info]\nPath=" + Escaped(chosen.infoPath) + "\nDeletionDate=" + Now() + "\n";
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        unlink(infoFile.c_str());
        return fail(infoFile + ": " + Reason(written ? errno : writeError));
    }

    const std::string target = files + "/" + result.name;
    int moved = renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    struct stat taken { };
    // A file system without the flag: the name is ours by the info file.
    if (moved != 0 && errno == EINVAL && lstat(target.c_str(), &taken) != 0)
        moved = rename(real.c_str(), target.c_str());
    if (moved != 0) {
        const int error = errno;
        unlink(infoFile.c_str());
        if (error == EXDEV)
            return fail(
                "it is on another file system than its trash " + chosen.trash + ", and Velmora moves but never copies");
        return fail(Reason(error));
    }
    result.moved = true;
    result.trash = chosen.trash;
    return result;
}

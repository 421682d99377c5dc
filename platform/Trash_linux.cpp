#include "platform/Trash.h"

#include "platform/TrashReach.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr int kHold = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::function<void(MoveStep)>& Hook() {
    static std::function<void(MoveStep)> hook;
    return hook;
}

void Step(MoveStep step) {
    if (Hook())
        Hook()(step);
}

std::string Reason(int error) {
    return std::strerror(error);
}

Failure Cannot(const std::string& path, const std::string& why) {
    return Failure::Said("Cannot move " + path + " to the trash: " + why + ".");
}

Failure Changed(const std::string& path) {
    return Failure::Said(path + " changed since the scan: it was not moved.");
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool Within(const std::string& path, const std::string& directory) {
    return path == directory || path.starts_with(directory == "/" ? directory : directory + "/");
}

std::string HomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share/Trash";
}

// A path with links resolved as far as it exists, the rest as given.
std::string RealOf(const std::string& path) {
    for (std::string at = path;; at = Parent(at)) {
        if (char* resolved = realpath(at.c_str(), nullptr)) {
            const std::string real = resolved;
            std::free(resolved);
            const std::string rest = at == path ? "" : at == "/" ? path : path.substr(at.size());
            return (real == "/" && !rest.empty() ? "" : real) + rest;
        }
        if (at == "/" || at.find('/') == std::string::npos)
            return path;
    }
}

// The place of the nearest existing directory at or above path.
bool PlaceAbove(std::string path, Place& place) {
    for (;;) {
        struct statx st { };
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &st) == 0) {
            place = PlaceOf(st);
            return true;
        }
        if (path == "/")
            return false;
        path = Parent(path);
    }
}

// The trash folders that could hold the item: the home trash and those at
// the top of its mount.
std::vector<std::string> TrashFolders(const Reached& reached) {
    const std::string base = reached.topPath == "/" ? "" : reached.topPath;
    return { RealOf(HomeTrash()), base + "/.Trash", base + "/.Trash-" + std::to_string(geteuid()) };
}

// Why a rule refuses the item, if one does.
Result<void> Refusal(const TrashItem& item, const Reached& reached) {
    if (!(PlaceOf(reached.item) == PlaceOf(reached.above)))
        return Failure::Refusal(item.path + " is a mount point: it cannot be moved to the trash.");
    for (const std::string& trash : TrashFolders(reached)) {
        if (Within(reached.real, trash))
            return Failure::Refusal(
                item.path + " belongs to the trash " + trash + ": it cannot be moved to the trash.");
        if (Within(trash, reached.real))
            return Failure::Refusal(item.path + " holds the trash " + trash + ": it cannot be moved to the trash.");
    }
    return {};
}

// A directory of ours in at, made (0700) when missing, held from here on:
// no link, owned by us, written by no one else.
Result<Fd> OwnDirectory(int at, const std::string& name, const std::string& shown) {
    if (mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
        return Failure::System(errno, shown);
    Fd fd(openat(at, name.c_str(), kHold));
    if (!fd && (errno == ENOTDIR || errno == ELOOP))
        return Failure { ENOTDIR, shown, shown + " is not a directory" };
    if (!fd)
        return Failure::System(errno, shown);
    struct stat st { };
    if (fstat(fd.get(), &st) != 0)
        return Failure::System(errno, shown);
    if (st.st_uid != geteuid())
        return Failure::Said(shown + " belongs to another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Failure::Said(shown + " can be written by other users");
    return fd;
}

// A link or a file where the folder is, told apart from a system error
// met on the way (a file among its parents gives ENOTDIR too).
bool NotAFolder(const Failure& failure) {
    return failure.error == ENOTDIR && !failure.what.empty();
}

// The words a failure of the trash's folders puts after "Cannot move ...:".
std::string Words(const Failure& failure) {
    return failure.what.empty() ? failure.Message() : failure.what;
}

Failure Prefixed(const std::string& prefix, const Failure& failure) {
    return Failure::Said(prefix + Words(failure));
}

// The trash chosen for the item, its folders held, and the path its info
// file gives (the whole path in the home trash, from the top directory in
// another).
struct Chosen {
    std::string path;
    Fd files;
    Fd info;
    std::string infoPath;
};

// The trash directory itself; its path and the info file's path in chosen.
Result<Fd> TrashOf(const Reached& reached, Chosen& chosen) {
    std::string& path = chosen.path;
    std::string& infoPath = chosen.infoPath;
    const std::string home = HomeTrash();
    Place homePlace;
    if (PlaceAbove(home, homePlace) && homePlace == PlaceOf(reached.above)) {
        // Made with its parents, as a first trashing on a new account needs.
        for (std::size_t slash = home.find('/', 1); slash != std::string::npos; slash = home.find('/', slash + 1))
            mkdir(home.substr(0, slash).c_str(), 0700);
        Result<Fd> held = OwnDirectory(AT_FDCWD, home, home);
        struct statx st { };
        if (held && !StatOf(held->get(), st))
            held = Failure::System(errno, home);
        if (held && PlaceOf(st) == PlaceOf(reached.above)) {
            path = home;
            infoPath = reached.real;
            return held;
        }
        // A link (to a folder elsewhere, perhaps) or a folder on another
        // mount: the trash at the top of the item's own serves, as for any
        // item of another file system.
        if (!held && !NotAFolder(held.Error()))
            return Prefixed("no trash can be made: ", held.Error());
    }
    const std::string base = reached.topPath == "/" ? "" : reached.topPath;
    infoPath = reached.real.substr(base.size() + 1);
    const std::string uid = std::to_string(geteuid());
    // An administrator's shared trash: sticky, no link.
    const Fd shared(openat(reached.top.get(), ".Trash", kHold));
    struct stat st { };
    if (shared && fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        path = base + "/.Trash/" + uid;
        if (Result<Fd> held = OwnDirectory(shared.get(), uid, path))
            return held;
    }
    path = base + "/.Trash-" + uid;
    Result<Fd> held = OwnDirectory(reached.top.get(), ".Trash-" + uid, path);
    if (!held)
        return Prefixed("no trash can be made on its file system (" + reached.topPath + "): ", held.Error());
    return held;
}

Result<Chosen> ChooseTrash(const Reached& reached) {
    Chosen chosen;
    VELMORA_TRY(const Fd trash, TrashOf(reached, chosen));
    Result<Fd> files = OwnDirectory(trash.get(), "files", chosen.path + "/files");
    Result<Fd> info = OwnDirectory(trash.get(), "info", chosen.path + "/info");
    if (!files || !info)
        return Prefixed("no trash can be made: ", files ? info.Error() : files.Error());
    chosen.files = std::move(*files);
    chosen.info = std::move(*info);
    return chosen;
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

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char stamp[32] = "";
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    return stamp;
}

bool Same(const struct statx& st, std::uint64_t device, std::uint64_t inode) {
    return DeviceOf(st) == device && st.stx_ino == inode;
}

} // namespace

Result<TrashCheck> CheckForTrash(const TrashItem& item) {
    const Reached reached = Reach(item);
    if (reached.changed)
        return Changed(item.path);
    if (!reached.why.empty())
        return Cannot(item.path, reached.why);
    if (S_ISDIR(reached.item.stx_mode) != item.isDirectory)
        return Cannot(item.path, item.isDirectory ? "it is no longer a directory" : "it is a directory now");
    VELMORA_CHECK(Refusal(item, reached));
    return TrashCheck { DeviceOf(reached.item), reached.item.stx_ino, DeviceOf(reached.above), reached.above.stx_ino };
}

namespace {

// The item reached again as it was when the user was asked; why not, else.
Result<void> Resolve(const TrashItem& item, const TrashCheck& asked, const Reached& reached) {
    if (reached.changed)
        return Changed(item.path);
    if (!reached.why.empty())
        return Cannot(item.path, reached.why);
    if (!Same(reached.item, asked.device, asked.inode) || !Same(reached.above, asked.parentDevice, asked.parentInode))
        return Changed(item.path);
    return Refusal(item, reached);
}

// The item's info file in the trash, open, and the name both take.
struct InfoFile {
    Fd fd;
    std::string name;
    std::string itemName;
};

// The info file first, created exclusively: its name is ours, and so is
// the same name in files/.
Result<void> ReserveInfo(const TrashItem& item, const Reached& reached, const Chosen& chosen, InfoFile& info) {
    std::string name = reached.name;
    // Room for ".trashinfo" and a number within a name's 255 bytes.
    if (name.size() > 230)
        name.resize(230);
    for (int n = 1; !info.fd; ++n) {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        info.name = candidate + ".trashinfo";
        info.fd = Fd(
            openat(chosen.info.get(), info.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.fd && errno != EEXIST)
            return Cannot(item.path, chosen.path + "/info/" + info.name + ": " + Reason(errno));
        struct stat taken { };
        if (info.fd && fstatat(chosen.files.get(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            // An item left in files/ without its info: its name stays taken.
            info.fd = Fd();
            unlinkat(chosen.info.get(), info.name.c_str(), 0);
            continue;
        }
        if (info.fd)
            info.itemName = candidate;
    }
    return {};
}

// Written to the disk and closed; gone again when it could not be.
Result<void> WriteInfo(const TrashItem& item, const Chosen& chosen, InfoFile& info) {
    const std::string text = "[Trash Info]\nPath=" + Escaped(chosen.infoPath) + "\nDeletionDate=" + Now() + "\n";
    const bool written = WriteAll(info.fd.get(), text) && fsync(info.fd.get()) == 0;
    const int writeError = errno;
    if (close(info.fd.release()) != 0 || !written) {
        const int error = written ? errno : writeError;
        unlinkat(chosen.info.get(), info.name.c_str(), 0);
        return Cannot(item.path, chosen.path + "/info/" + info.name + ": " + Reason(error));
    }
    return {};
}

// Into files/ under the info file's name; the info file goes when it fails.
Result<void> Rename(const TrashItem& item, const Reached& reached, const Chosen& chosen, const InfoFile& info) {
    const int parent = reached.parent.get();
    const int files = chosen.files.get();
    const char* target = info.itemName.c_str();
    int moved = renameat2(parent, reached.name.c_str(), files, target, RENAME_NOREPLACE);
    struct stat taken { };
    // A file system without the flag: the name is ours by the info file.
    if (moved != 0 && errno == EINVAL && fstatat(files, target, &taken, AT_SYMLINK_NOFOLLOW) != 0)
        moved = renameat(parent, reached.name.c_str(), files, target);
    if (moved == 0)
        return {};
    const int error = errno;
    unlinkat(chosen.info.get(), info.name.c_str(), 0);
    if (error == EXDEV)
        return Cannot(item.path,
            "it is on another file system than its trash " + chosen.path + ", and Velmora moves but never copies");
    if (error == EINVAL)
        return Cannot(item.path, "it holds its trash " + chosen.path);
    return Cannot(item.path, Reason(error));
}

// Something else put under its name after the check: back where it was,
// unless its name was taken again meanwhile. Without RENAME_NOREPLACE a
// rename back could replace what took it, so there it stays in the trash.
Result<void> PutBackIfReplaced(const TrashItem& item, const TrashCheck& asked, const Reached& reached,
    const Chosen& chosen, const InfoFile& info) {
    const int files = chosen.files.get();
    const char* target = info.itemName.c_str();
    struct statx now { };
    if (statx(files, target, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &now) != 0 || Same(now, asked.device, asked.inode))
        return {};
    if (renameat2(files, target, reached.parent.get(), reached.name.c_str(), RENAME_NOREPLACE) == 0) {
        unlinkat(chosen.info.get(), info.name.c_str(), 0);
        return Changed(item.path);
    }
    const int error = errno;
    const std::string kept = item.path + " changed while it was moved: what took its place is in the trash "
        + chosen.path + " as " + info.itemName;
    if (error == EEXIST)
        return Failure::Said(kept + ".");
    if (error == EINVAL)
        return Failure::Said(kept + "; its file system cannot put it back without the risk of replacing a file.");
    return Failure::Said(kept + "; it could not be put back: " + Reason(error) + ".");
}

} // namespace

Result<Trashed> RenameIntoTrash(const TrashItem& item, const TrashCheck& asked) {
    const Reached reached = Reach(item);
    VELMORA_CHECK(Resolve(item, asked, reached));
    Result<Chosen> choice = ChooseTrash(reached);
    if (!choice)
        return Cannot(item.path, Words(choice.Error()));
    const Chosen& chosen = *choice;
    InfoFile info;
    VELMORA_CHECK(ReserveInfo(item, reached, chosen, info));
    VELMORA_CHECK(WriteInfo(item, chosen, info));
    Step(MoveStep::BeforeRename);
    VELMORA_CHECK(Rename(item, reached, chosen, info));
    Step(MoveStep::AfterRename);
    VELMORA_CHECK(PutBackIfReplaced(item, asked, reached, chosen, info));
    return Trashed { chosen.path, info.itemName, asked.device, asked.inode, reached.item.stx_nlink };
}

void OnMoveStep(std::function<void(MoveStep)> hook) {
    Hook() = std::move(hook);
}

} // namespace velmora

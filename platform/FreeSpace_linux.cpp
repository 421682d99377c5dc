/*
 * Turns the mount table into drive letters and reads free space through them. Text from
 * /proc/self/mountinfo is parsed line by line into Mount records, filtered down to visible mounts
 * that hold data, sorted by mount point and lettered from D on, while C is fixed to "/". Nothing
 * is cached: a lookup of a letter other than C reads the table again, so a letter may name another
 * mount point once mounts have changed.
 */
#include "platform/FreeSpace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <unordered_map>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora {

namespace {

// Checked before the source, so these types get no letter even with a source under /dev/. The root
// is exempt: it is C whatever its type.
constexpr std::array<std::string_view, 25> kPseudoTypes = {
    "proc",
    "sysfs",
    "cgroup",
    "cgroup2",
    "debugfs",
    "tracefs",
    "securityfs",
    "pstore",
    "bpf",
    "configfs",
    "efivarfs",
    "devpts",
    "binfmt_misc",
    "selinuxfs",
    "fusectl",
    "mqueue",
    "nsfs",
    "autofs",
    "hugetlbfs",
    "tmpfs",
    "ramfs",
    "devtmpfs",
    "overlay",
    "rpc_pipefs",
    "nfsd",
};

constexpr std::array<std::string_view, 10> kNetworkTypes = {
    "nfs",
    "nfs4",
    "cifs",
    "smb3",
    "smbfs",
    "ceph",
    "glusterfs",
    "fuse.sshfs",
    "afs",
    "9p",
};

bool IsOneOf(std::string_view value, const auto& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2])
            && IsOctal(text[i + 3])) {
            // For \040 this gives 0 << 6 | 4 << 3 | 0 = 32, a space. A backslash without three
            // octal digits after it is copied as it stands.
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The views point into the mount table's text, which must outlive the record; the two strings own
// their data because unescaping changes it.
struct Mount {
    std::string_view id;
    std::string_view parent;
    std::string_view device; // major:minor
    std::string mountPoint;
    std::string_view type;
    std::string source;
};

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

std::optional<Mount> ParseLine(std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    // Six fixed fields, any number of optional ones, "-", then type and source.
    if (fields.size() < 9)
        return std::nullopt;
    // Index 6 is the first optional field, or the "-" itself when there are none.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // Also catches a line without "-", where dash has run up to the number of fields.
    if (dash + 2 >= fields.size())
        return std::nullopt;
    return Mount { fields[0], fields[1], fields[2], Unescape(fields[4]), fields[dash + 1], Unescape(fields[dash + 2]) };
}

bool IsNetwork(const Mount& mount) {
    return IsOneOf(mount.type, kNetworkTypes);
}

// Bind mounts and subvolumes share the device number; network mounts have
// made-up ones, so what they were mounted from tells them apart.
std::string DeviceKey(const Mount& mount) {
    // The prefixes keep sources and device numbers apart in the one set that holds both.
    if (IsNetwork(mount))
        return "net " + mount.source;
    return "dev " + std::string(mount.device);
}

bool HoldsData(const Mount& mount) {
    if (IsOneOf(mount.type, kPseudoTypes))
        return false;
    return IsNetwork(mount) || mount.source.starts_with("/dev/");
}

bool IsDriveLetter(std::string_view letter) {
    if (letter.size() != 1)
        return false;
    const char c = letter[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads until end of file, as files under /proc report no usable size. A read error discards what
// came before, so a partial table is never parsed.
std::optional<std::string> ReadWholeFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

} // namespace

std::vector<Drive> DrivesFromMountInfo(std::string_view mountInfo) {
    std::vector<Mount> mounts;
    for (std::size_t at = 0; at < mountInfo.size();) {
        std::size_t end = mountInfo.find('\n', at);
        if (end == std::string_view::npos)
            end = mountInfo.size();
        if (std::optional<Mount> mount = ParseLine(mountInfo.substr(at, end - at)))
            mounts.push_back(std::move(*mount));
        at = end + 1;
    }

    // Mounting over a mount point hides what was there before; the later line
    // is the one on top.
    std::unordered_map<std::string_view, std::size_t> onTop;
    std::unordered_map<std::string_view, std::size_t> byId;
    // The keys view strings inside mounts, so that vector must not change from here on. A later
    // line overwrites an earlier one with the same mount point.
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        onTop[mounts[i].mountPoint] = i;
        byId[mounts[i].id] = i;
    }
    const auto covered = [&](std::size_t i) { return onTop.at(mounts[i].mountPoint) != i; };
    // Whatever was mounted inside a covered mount went out of sight with it.
    const auto insideCovered = [&](std::size_t i) {
        // Climbs from parent to parent; the step limit ends the walk should the ids form a loop.
        for (std::size_t step = 0; step < mounts.size(); ++step) {
            const auto parent = byId.find(mounts[i].parent);
            if (parent == byId.end() || parent->second == i)
                return false;
            const std::size_t p = parent->second;
            // A parent at the same mount point is merely what this mount lies on: of two mounts on
            // /mnt, the second has the covered first as parent and is still visible.
            if (mounts[p].mountPoint != mounts[i].mountPoint && covered(p))
                return true;
            i = p;
        }
        return false;
    };

    std::set<std::string> taken;
    // The root's file system is C already, so its keys are taken first and a bind mount of it gets
    // no second letter.
    if (const auto root = onTop.find(std::string_view("/")); root != onTop.end()) {
        const Mount& mount = mounts[root->second];
        taken.insert(DeviceKey(mount));
        taken.insert("dev " + std::string(mount.device));
    }

    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        if (mounts[i].mountPoint != "/" && !covered(i) && HoldsData(mounts[i]) && !insideCovered(i))
            candidates.push_back(i);
    }
    // Sorting comes before duplicates are dropped, so a device mounted on both /a and /b is listed
    // as /a. No two candidates share a mount point, since covered ones are out.
    std::sort(candidates.begin(), candidates.end(),
        [&](std::size_t a, std::size_t b) { return mounts[a].mountPoint < mounts[b].mountPoint; });

    std::vector<Drive> drives { { 'C', "/" } };
    for (std::size_t i : candidates) {
        if (drives.back().letter == 'Z')
            break;
        // A device already taken uses up no letter: the next new one still follows the last drive
        // added.
        if (taken.insert(DeviceKey(mounts[i])).second)
            drives.push_back({ static_cast<char>(drives.back().letter + 1), mounts[i].mountPoint });
    }
    return drives;
}

std::vector<Drive> ListDrives() {
    if (std::optional<std::string> text = ReadWholeFile("/proc/self/mountinfo"))
        return DrivesFromMountInfo(*text);
    return { { 'C', "/" } };
}

std::optional<std::string> DriveMountPoint(std::string_view letter) {
    if (!IsDriveLetter(letter))
        return std::nullopt;
    // Lower case letters come after upper case ones in ASCII, so this one comparison suffices once
    // IsDriveLetter has passed; 'd' becomes 'D'.
    const char upper = letter[0] >= 'a' ? static_cast<char>(letter[0] - 'a' + 'A') : letter[0];
    // "/" is always C, whether or not the mount table can be read.
    if (upper == 'C')
        return "/";
    for (Drive& drive : ListDrives()) {
        if (drive.letter == upper)
            return std::move(drive.mountPoint);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> FreeBytesOfDrive(std::string_view letter) {
    const std::optional<std::string> mountPoint = DriveMountPoint(letter);
    if (!mountPoint)
        return std::nullopt;
    struct statvfs info { };
    int result;
    do
        result = statvfs(mountPoint->c_str(), &info);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes. Widening before the multiplication keeps it from overflowing a
    // narrower type.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

} // namespace velmora

/*
 * Makes the file names of snapshots, recognises them again and deletes the oldest in a folder.
 * Making and testing a name both start from the string SnapshotPrefix gives, so the two must be
 * handed the same one. PruneSnapshots lists the folder, keeps the regular files of that form and
 * root, and lets SnapshotsBeyond choose by name alone which go. Age is read from the name, not
 * from the file's own times.
 */
#include "cli/SnapshotName.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::string_view kSuffix = ".json.zst";
constexpr std::size_t kStampLength = 15; // YYYYMMDD-HHMMSS

std::string Underscored(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

} // namespace

std::string SnapshotPrefix(std::string_view host, std::string_view root) {
    return Underscored(host) + "-" + Underscored(root) + "-";
}

std::string SnapshotName(std::string_view prefix, std::time_t began) {
    std::tm utc {};
    gmtime_r(&began, &utc);
    // 2 January 2024, 03:04:05 gives "20240102-030405", the 15 characters IsSnapshotOf looks for.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(prefix) + stamp + std::string(kSuffix);
}

bool IsSnapshotOf(std::string_view name, std::string_view prefix) {
    // With the exact length settled first, prefix and suffix cannot overlap and the cut below is
    // 15 characters long.
    if (name.size() != prefix.size() + kStampLength + kSuffix.size() || !name.starts_with(prefix)
        || !name.ends_with(kSuffix))
        return false;
    const std::string_view stamp = name.substr(prefix.size(), kStampLength);
    for (std::size_t i = 0; i < stamp.size(); ++i)
        if (i == 8 ? stamp[i] != '-' : (stamp[i] < '0' || stamp[i] > '9'))
            return false;
    return true;
}

std::vector<std::string> SnapshotsBeyond(
    std::vector<std::string> names, std::string_view prefix, std::size_t keep, std::string_view written) {
    std::erase_if(names, [&](const std::string& name) { return name == written || !IsSnapshotOf(name, prefix); });
    // The prefix is the same for all: the names sort by their times.
    std::sort(names.begin(), names.end());
    // The written one fills one place: with keep 3 and five others, two others stay and the three
    // oldest are returned.
    const std::size_t others = keep > 0 ? keep - 1 : 0;
    names.resize(names.size() > others ? names.size() - others : 0);
    return names;
}

std::vector<Failure> PruneSnapshots(int directoryFd, const std::string& directory, std::string_view prefix,
    std::size_t keep, std::string_view written, const std::function<bool(const std::string& path)>& ofRoot) {
    const auto pathOf
        = [&](const std::string& name) { return directory + (directory.ends_with('/') ? "" : "/") + name; };
    // A descriptor of its own that reads, as directoryFd need not: closedir
    // closes it.
    const int listed = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto closeDir = [](DIR* open) { closedir(open); };
    std::unique_ptr<DIR, decltype(closeDir)> dir(listed >= 0 ? fdopendir(listed) : nullptr, closeDir);
    if (!dir) {
        // Saved before close, which may change errno. A failed fdopendir leaves the descriptor
        // with us.
        const int error = errno;
        if (listed >= 0)
            close(listed);
        return { Failure::System(error, directory) };
    }
    std::vector<std::string> names;
    // readdir returns null at the end and on an error alike; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        struct stat st { };
        if (IsSnapshotOf(entry->d_name, prefix) && fstatat(directoryFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && (entry->d_name == written || ofRoot(pathOf(entry->d_name))))
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    // A listing that broke off removes nothing.
    if (errno != 0)
        return { Failure::System(errno, directory) };
    std::vector<Failure> failures;
    for (const std::string& name : SnapshotsBeyond(std::move(names), prefix, keep, written))
        if (unlinkat(directoryFd, name.c_str(), 0) != 0 && errno != ENOENT)
            failures.push_back(Failure::System(errno, pathOf(name)));
    return failures;
}

std::string HostName() {
    // The zeros and the byte held back end the string even where gethostname cuts a long name
    // without ending it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace velmora

/*
 * Recognizes a mount's top directory by comparing its stat result with that of its "..", then
 * works out the used inodes from statvfs.
 */
#include "platform/FileSystemTop.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora {

std::optional<std::uint64_t> UsedInodesOfTop(const std::string& path) {
    struct stat self { };
    struct stat parent { };
    // ".." of a mount's top is the directory it is mounted on.
    if (stat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode) || stat((path + "/..").c_str(), &parent) != 0)
        return std::nullopt;
    const bool top = self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
    struct statvfs fs { };
    // Free above total would wrap the unsigned subtraction, so it counts as unreadable.
    if (!top || statvfs(path.c_str(), &fs) != 0 || fs.f_files == 0 || fs.f_ffree > fs.f_files)
        return std::nullopt;
    return static_cast<std::uint64_t>(fs.f_files - fs.f_ffree);
}

} // namespace velmora

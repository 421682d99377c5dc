#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Drive letters on a system without them: "C" is the file system of "/"; D,
// E, ... are the other mounted file systems that hold data (on a device or
// over the network; not kernel pseudo file systems, not tmpfs), one per
// device, in the order of their mount points.

struct Drive {
    char letter; // upper case
    std::string mountPoint;
};

// The drives as the mount table of this process shows them now.
std::vector<Drive> ListDrives();
// Mount point of the drive with that letter (either case), nullopt for none.
std::optional<std::string> DriveMountPoint(std::string_view letter);
// Bytes available to the user on the drive with that letter; nullopt when
// there is no such drive or its free space cannot be read.
std::optional<std::uint64_t> FreeBytesOfDrive(std::string_view letter);

// Drives from the text of a mountinfo file (/proc/self/mountinfo format).
std::vector<Drive> DrivesFromMountInfo(std::string_view mountInfo);

} // namespace velmora

/*
 * Checks how mounted file systems become drive letters and how a letter leads back to a mount
 * point and its free bytes. A table of mountinfo texts is run through DrivesFromMountInfo, so its
 * results do not depend on the machine. The other tests ask the running system, where the mounts
 * are unknown beforehand: they compare with statvfs on "/" or check the functions against each
 * other, with ListDrives telling which letters are in use.
 */
#include "platform/FreeSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/statvfs.h>

namespace velmora {

namespace {

using Letters = std::vector<std::pair<char, std::string>>;

// Pairs in a vector compare with ==, order included, and gtest can print them when a case fails.
Letters LettersOf(const std::vector<Drive>& drives) {
    Letters letters;
    for (const Drive& drive : drives)
        letters.emplace_back(drive.letter, drive.mountPoint);
    return letters;
}

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// or underscores.
struct MountInfoCase {
    std::string name;
    std::string mountInfo;
    Letters expected;
};

// gtest prints a parameter through this operator; without it a failure would show the struct's raw
// bytes instead of the case's name.
std::ostream& operator<<(std::ostream& out, const MountInfoCase& c) {
    return out << c.name;
}

// Lines as a desktop system shows them: optional fields, super options and all.
const char kRootOnly[] = "1 0 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n";

// Gives the root line and count more disks, each with a device number of its own so that none
// shares a letter with another.
std::string ManyDisks(int count) {
    std::string text = kRootOnly;
    for (int i = 0; i < count; ++i) {
        // Two digits keep byte order and number order the same: without the zero "d10" would sort
        // before "d2", and the letters would not follow i.
        const std::string n = std::string(i < 10 ? "0" : "").append(std::to_string(i));
        // For i = 7 this is mount 107 of device 65:7 at /mnt/d07, from /dev/sdx07.
        text += std::to_string(100 + i) + " 1 65:" + std::to_string(i) + " / /mnt/d" + n
            + " rw,relatime shared:9 - ext4 /dev/sdx" + n + " rw\n";
    }
    return text;
}

// D to Z are 23 letters, so they go to /mnt/d00 up to /mnt/d22. Of the 30 disks in the case that
// uses this, d23 to d29 get none.
Letters ManyDisksExpected() {
    Letters letters { { 'C', "/" } };
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        // D gives 0 and M gives 9, both padded; N gives 10 and needs no zero.
        const int i = letter - 'D';
        letters.emplace_back(letter, std::string("/mnt/d") + (i < 10 ? "0" : "") + std::to_string(i));
    }
    return letters;
}

// Together the cases fix the rules. "/" is C even where no line shows it; the others follow from D
// in byte order of their unescaped mount points, which is why /mnt/Z comes before /mnt/a. A local
// device gets one letter however often it is mounted: 8:17 shows at /srv/www, /data and
// /opt/ann/data, and only /data is listed. Network mounts go by their source instead: nas.lan:/old
// has the numbers 0:53 and 0:54 but one letter. A last line without a newline still counts, and a
// malformed line costs only itself.
std::vector<MountInfoCase> MountInfoCases() {
    return {
        { "RootOnly", kRootOnly, { { 'C', "/" } } },
        { "SecondDiskAndUsbStickWithSpace",
            std::string(kRootOnly)
                + "30 1 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
                  "80 1 8:17 / /media/ann/My\\040Stick rw,nosuid,nodev shared:40 - vfat /dev/sdb1 "
                  "rw,fmask=0022,dmask=0022,codepage=437,iocharset=ascii\n",
            { { 'C', "/" }, { 'D', "/home" }, { 'E', "/media/ann/My Stick" } } },
        { "EveryEscapeUndone",
            std::string(kRootOnly)
                + "40 1 8:33 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sdc1 rw\n"
                  "41 1 8:49 / /mnt/new\\012line rw - ext4 /dev/sdd1 rw\n"
                  // Not one of the kernel's escapes: left as written.
                  "42 1 8:65 / /mnt/x\\9y rw - ext4 /dev/sde1 rw\n",
            { { 'C', "/" }, { 'D', "/mnt/new\nline" }, { 'E', "/mnt/tab\tand\\slash" }, { 'F', "/mnt/x\\9y" } } },
        { "PseudoAndMemoryFileSystemsDropped",
            "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
            "23 28 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
            "24 28 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8000000k,mode=755\n"
            "25 24 0:23 / /dev/pts rw,nosuid,noexec,relatime shared:9 - devpts devpts rw,gid=5,mode=620\n"
            "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:10 - tmpfs tmpfs rw,size=1600000k\n"
            "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
            "29 23 0:6 / /sys/kernel/security rw,nosuid shared:3 - securityfs securityfs rw\n"
            "30 24 0:25 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs /dev/shm rw\n"
            "32 23 0:27 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:5 - cgroup2 cgroup2 rw\n"
            "33 23 0:28 / /sys/fs/pstore rw,relatime shared:6 - pstore pstore rw\n"
            "34 23 0:29 / /sys/firmware/efi/efivars rw,relatime shared:7 - efivarfs efivarfs rw\n"
            "35 23 0:30 / /sys/fs/bpf rw,relatime shared:11 - bpf bpf rw,mode=700\n"
            "36 22 0:31 / /proc/sys/fs/binfmt_misc rw,relatime shared:13 - autofs systemd-1 rw,fd=29\n"
            "37 24 0:20 / /dev/mqueue rw,relatime shared:14 - mqueue mqueue rw\n"
            "38 24 0:32 / /dev/hugepages rw,relatime shared:15 - hugetlbfs hugetlbfs rw,pagesize=2M\n"
            "39 23 0:7 / /sys/kernel/debug rw,relatime shared:16 - debugfs debugfs rw\n"
            "40 23 0:12 / /sys/kernel/tracing rw,relatime shared:17 - tracefs tracefs rw\n"
            "41 23 0:33 / /sys/fs/fuse/connections rw,relatime shared:18 - fusectl fusectl rw\n"
            "42 23 0:34 / /sys/kernel/config rw,relatime shared:19 - configfs configfs rw\n"
            "43 28 0:35 / /var/lib/docker/overlay2/abc/merged rw,relatime - overlay overlay rw,lowerdir=/x\n"
            "44 28 0:36 / /mnt/ram rw,relatime - ramfs /dev/ram0 rw\n"
            "45 26 0:50 / /run/user/1000/doc rw,nosuid,nodev,relatime - fuse.portal portal rw\n"
            "46 28 7:3 / /snap/core22/1234 ro,nodev,relatime shared:30 - squashfs /dev/loop3 ro\n"
            "47 28 259:1 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p1 rw\n",
            { { 'C', "/" }, { 'D', "/boot/efi" }, { 'E', "/snap/core22/1234" } } },
        { "BindMountsOfOneDiskShareALetter",
            std::string(kRootOnly)
                + "50 1 8:17 /www /srv/www rw,relatime shared:20 - ext4 /dev/sdb1 rw\n"
                  "51 1 8:17 / /data rw,relatime shared:20 - ext4 /dev/sdb1 rw\n"
                  "52 1 8:17 /ann /opt/ann/data rw,relatime shared:20 - ext4 /dev/sdb1 rw\n"
                  "53 1 8:33 / /mnt/other rw,relatime shared:21 - ext4 /dev/sdc1 rw\n",
            { { 'C', "/" }, { 'D', "/data" }, { 'E', "/mnt/other" } } },
        { "RootDeviceMountedAgainGetsNoLetter",
            "1 0 0:30 /@ / rw,relatime shared:1 - btrfs /dev/nvme0n1p2 rw,ssd,subvol=/@\n"
            "60 1 0:30 /@home /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 rw,ssd,subvol=/@home\n"
            "61 1 0:30 /@snapshots /.snapshots rw,relatime shared:3 - btrfs /dev/nvme0n1p2 rw,subvol=/@snapshots\n"
            "62 1 0:30 /@/etc/hosts /var/lib/box/hosts rw,relatime - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
            "63 1 8:1 / /mnt/backup rw,relatime shared:4 - ext4 /dev/sda1 rw\n",
            { { 'C', "/" }, { 'D', "/mnt/backup" } } },
        { "NetworkFileSystems",
            std::string(kRootOnly)
                + "70 1 0:52 / /mnt/nas rw,relatime shared:50 - nfs4 nas.lan:/export rw,vers=4.2,addr=10.0.0.5\n"
                  "71 1 0:60 / /mnt/music rw,relatime shared:51 - cifs //nas.lan/music rw,vers=3.1.1\n"
                  "72 1 0:52 / /mnt/nas-again rw,relatime shared:50 - nfs4 nas.lan:/export rw\n"
                  "73 1 0:53 / /mnt/nas-old rw,relatime shared:52 - nfs nas.lan:/old rw,vers=3\n"
                  "74 1 0:61 / /mnt/box rw,nosuid,nodev,relatime - fuse.sshfs ann@box:/ rw,user_id=1000\n"
                  // Device numbers do not tell network mounts apart: the
                  // server's file system can back several exports, and one
                  // export mounted with other options gets a number of its own.
                  "75 1 0:52 /photos /mnt/photos rw,relatime shared:50 - nfs4 nas.lan:/export/photos rw\n"
                  "76 1 0:54 / /mnt/old-again rw,relatime shared:53 - nfs nas.lan:/old rw,vers=4.2\n",
            { { 'C', "/" }, { 'D', "/mnt/box" }, { 'E', "/mnt/music" }, { 'F', "/mnt/nas" }, { 'G', "/mnt/nas-old" },
                { 'H', "/mnt/photos" } } },
        { "OrderedByMountPointBytes",
            std::string(kRootOnly)
                + "90 1 8:81 / /zeta rw - ext4 /dev/sdf1 rw\n"
                  "91 1 8:82 / /mnt/\xc3\xa9t\xc3\xa9 rw - ext4 /dev/sdf2 rw\n"
                  "92 1 8:83 / /mnt/b rw - ext4 /dev/sdf3 rw\n"
                  "93 1 8:84 / /mnt/a rw - ext4 /dev/sdf4 rw\n"
                  "94 1 8:85 / /mnt/Z rw - ext4 /dev/sdf5 rw\n"
                  "95 1 8:86 / /alpha rw - ext4 /dev/sdf6 rw\n",
            { { 'C', "/" }, { 'D', "/alpha" }, { 'E', "/mnt/Z" }, { 'F', "/mnt/a" }, { 'G', "/mnt/b" },
                { 'H', "/mnt/\xc3\xa9t\xc3\xa9" }, { 'I', "/zeta" } } },
        { "LettersStopAtZ", ManyDisks(30), ManyDisksExpected() },
        { "MountedOverTheLastOneShows",
            std::string(kRootOnly)
                // 8:17 at /mnt/x is hidden, so its bind elsewhere gets a letter,
                // and what was mounted inside it is out of sight.
                + "100 1 8:17 / /mnt/x rw - ext4 /dev/sdb1 rw\n"
                  "101 100 8:49 / /mnt/x/sub rw - ext4 /dev/sdd1 rw\n"
                  "102 100 8:33 / /mnt/x rw - ext4 /dev/sdc1 rw\n"
                  "103 102 8:65 / /mnt/x/inner rw - ext4 /dev/sde1 rw\n"
                  "104 1 8:17 / /zz rw - ext4 /dev/sdb1 rw\n",
            { { 'C', "/" }, { 'D', "/mnt/x" }, { 'E', "/mnt/x/inner" }, { 'F', "/zz" } } },
        { "NoLineForRootAsInAChroot",
            "200 199 0:21 / /proc rw,relatime - proc proc rw\n"
            "201 199 8:17 / /mnt/data rw,relatime - ext4 /dev/sdb1 rw",
            { { 'C', "/" }, { 'D', "/mnt/data" } } },
        { "EmptyText", "", { { 'C', "/" } } },
        { "BrokenLinesSkipped",
            std::string(kRootOnly)
                + "\n"
                  "garbage\n"
                  "110 1 8:17 / /mnt/no-separator rw shared:3 ext4 /dev/sdb1 rw\n"
                  "111 1 8:33 / /mnt/cut-short rw - ext4\n"
                  "112 1 8:49 / /mnt/fine rw - ext4 /dev/sdd1 rw\n",
            { { 'C', "/" }, { 'D', "/mnt/fine" } } },
    };
}

class DrivesFromMountInfoTest : public ::testing::TestWithParam<MountInfoCase> { };

// The whole list is compared, so a drive too many, one missing or two in the wrong order each fail
// the case.
TEST_P(DrivesFromMountInfoTest, LettersAndMountPoints) {
    EXPECT_EQ(LettersOf(DrivesFromMountInfo(GetParam().mountInfo)), GetParam().expected);
}

// The lambda replaces gtest's running numbers with the case names, so one case can be picked by a
// filter.
INSTANTIATE_TEST_SUITE_P(MountInfo, DrivesFromMountInfoTest, ::testing::ValuesIn(MountInfoCases()),
    [](const ::testing::TestParamInfo<MountInfoCase>& info) { return info.param.name; });

// Takes f_bavail, the blocks open to unprivileged users, which statvfs counts in units of
// f_frsize, not f_bsize. If the call fails, the expectation is recorded and the zeroed struct
// gives 0.
std::uint64_t RootFreeBytes() {
    struct statvfs info { };
    EXPECT_EQ(statvfs("/", &info), 0);
    // Widened before multiplying, as the product can pass 32 bits: 2,000,000 blocks of 4,096 bytes
    // are 8,192,000,000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

TEST(FreeBytesOfDrive, CIsTheRootFileSystemInEitherCase) {
    // Other processes write meanwhile: the answer must lie within what "/"
    // showed just before and just after, give or take a little.
    constexpr std::uint64_t kSlack = 8u << 20;
    for (const char* letter : { "C", "c" }) {
        const std::uint64_t before = RootFreeBytes();
        const std::optional<std::uint64_t> free = FreeBytesOfDrive(letter);
        const std::uint64_t after = RootFreeBytes();
        // An ASSERT, because the lines below dereference the value.
        ASSERT_TRUE(free.has_value()) << letter;
        // The slack is added on this side rather than taken from the other: the numbers are
        // unsigned, and with less than 8 MiB free a subtraction would wrap to a huge bound.
        EXPECT_GE(*free + kSlack, std::min(before, after)) << letter;
        EXPECT_LE(*free, std::max(before, after) + kSlack) << letter;
    }
}

TEST(FreeBytesOfDrive, NotALetterOrNoSuchDrive) {
    // "@" and "[" are the ASCII neighbours of "A" and "Z", there to catch a range check that is
    // off by one. "CD" and "C:" begin with a good letter but are not one alone.
    for (const char* letter : { "", "CD", "1", "C:", " ", "@", "[" }) {
        EXPECT_EQ(FreeBytesOfDrive(letter), std::nullopt) << '"' << letter << '"';
        EXPECT_EQ(DriveMountPoint(letter), std::nullopt) << '"' << letter << '"';
    }
    // A NUL byte is not "C" even if code stops reading at it.
    EXPECT_EQ(FreeBytesOfDrive(std::string_view("C\0", 2)), std::nullopt);

    const std::vector<Drive> drives = ListDrives();
    // C to Z are 24 letters. With all of them taken, the next character would be "[", which is no
    // letter and so would not test a missing drive.
    if (drives.size() >= 24)
        GTEST_SKIP() << "every letter up to Z is in use here";
    // Letters run without gaps from C, so the first unused one lies as many places on as there are
    // drives: with C, D and E in use it is F. The array with its NUL makes a C string of the
    // single character.
    const char missing[] = { static_cast<char>('C' + drives.size()), '\0' };
    const char missingLower[] = { static_cast<char>('c' + drives.size()), '\0' };
    EXPECT_EQ(FreeBytesOfDrive(missing), std::nullopt) << missing;
    EXPECT_EQ(FreeBytesOfDrive(missingLower), std::nullopt) << missingLower;
    EXPECT_EQ(DriveMountPoint(missing), std::nullopt) << missing;
}

TEST(ListDrives, StartsAtCWithNoGapsAndEachLetterFindsItsMountPoint) {
    const std::vector<Drive> drives = ListDrives();
    // An ASSERT, since drives[0] is read right after it.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].letter, 'C');
    EXPECT_EQ(drives[0].mountPoint, "/");
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const Drive& drive = drives[i];
        // The place in the list alone decides the letter: index 0 is C, index 1 is D.
        EXPECT_EQ(drive.letter, static_cast<char>('C' + i));
        const char upper[] = { drive.letter, '\0' };
        // Moves the letter by the distance between the two ASCII alphabets, so "D" becomes "d".
        const char lower[] = { static_cast<char>(drive.letter - 'A' + 'a'), '\0' };
        // DriveMountPoint gives an optional, and an empty one never equals a string: a letter it
        // does not find fails here without being dereferenced.
        EXPECT_EQ(DriveMountPoint(upper), drive.mountPoint);
        EXPECT_EQ(DriveMountPoint(lower), drive.mountPoint);
    }
}

} // namespace

} // namespace velmora

/*
 * Runs the system's directory reader on real trees in temporary directories and checks names,
 * types, lengths and errno values. A path is opened with OpenRoot, or with Open and the length of
 * its root part, and then read in batches until an empty one; ReadToEnd gathers these into a
 * Listing for ExpectFile and ExpectDir. Between opens the reader keeps directories and resolved
 * roots until EndRun, and several tests turn on when that state is used or dropped. Others split
 * names from lengths, or compare descriptor counts to find leaks.
 */
#include "platform/DirReader.h"

#include "tests/support/ReaderCalls.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

// What an entry said, kept past the next Read.
struct Seen {
    bool isDir = false;
    std::int64_t length = 0;
    // 0, or the errno that kept the entry's length from being read, such as EACCES in a directory
    // that can be listed but not searched.
    int error = 0;
};

// The map sorts names by their bytes, which the test of a hundred thousand entries relies on to
// walk them in number order. Empty batches are not counted.
struct Listing {
    std::map<std::string, Seen> entries;
    std::size_t batches = 0;
};

// Reads the open directory to its end; a name that comes twice, "." or ".."
// fails the test.
Listing ReadToEnd(DirReader& reader) {
    Listing listing;
    for (;;) {
        // Starting from -1 shows that the read itself set the 0 expected below.
        int error = -1;
        std::span<const DirEntry> batch = ReadOf(reader, error);
        EXPECT_EQ(error, 0) << std::strerror(error);
        // An error ends the loop too; a directory that kept failing would otherwise be read for
        // ever.
        if (batch.empty() || error != 0)
            break;
        ++listing.batches;
        for (const DirEntry& entry : batch) {
            std::string name(entry.name);
            EXPECT_NE(name, ".");
            EXPECT_NE(name, "..");
            // For a name already there emplace changes nothing and gives false, so the first entry
            // is the one kept.
            const bool fresh = listing.entries.emplace(name, Seen { entry.isDir, entry.length, entry.error }).second;
            EXPECT_TRUE(fresh) << "returned twice: " << name;
        }
    }
    return listing;
}

// RAII for a raw descriptor, so a failed ASSERT does not leak it.
struct Fd {
    int fd = -1;
    explicit Fd(int value)
        : fd(value) { }
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
    // Copying is ruled out because two owners would close the same number, and by the second close
    // it might belong to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void MakeFile(const std::string& path, std::int64_t length) {
    // O_EXCL makes a name that already exists an error, so no test quietly reuses a file.
    Fd file(open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_GE(file.fd, 0) << path << ": " << std::strerror(errno);
    // Real bytes: a hole would not show a reader that takes the allocated size.
    const std::string bytes(static_cast<std::size_t>(length), 'x');
    ASSERT_EQ(write(file.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A failed ASSERT in this and the other helpers leaves only the helper; the test is marked failed
// and goes on.
void MakeDir(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
}

void MakeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
}

// -1 when /proc is not there to ask.
long OpenFdCount() {
    // The count includes the descriptor that the iteration itself holds on /proc/self/fd. Each
    // call has that same extra one, so compare counts with each other and don't take one as
    // absolute.
    std::error_code ec;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return ec ? -1 : count;
}

class DirReaderLinuxTest : public ::testing::Test {
protected:
    // Opens the path as a root of its own on the fixture's reader, so calls in one test share what
    // that reader holds. A failed open is reported and gives an empty listing.
    Listing List(const std::string& path) {
        const int error = ErrorOf(reader->OpenRoot(path));
        EXPECT_EQ(error, 0) << path << ": " << std::strerror(error);
        if (error != 0)
            return {};
        return ReadToEnd(*reader);
    }

    static void ExpectFile(const Listing& listing, const std::string& name, std::int64_t length) {
        auto it = listing.entries.find(name);
        ASSERT_NE(it, listing.entries.end()) << "missing: " << name;
        EXPECT_FALSE(it->second.isDir) << name;
        EXPECT_EQ(it->second.length, length) << name;
        EXPECT_EQ(it->second.error, 0) << name;
    }

    static void ExpectDir(const Listing& listing, const std::string& name) {
        auto it = listing.entries.find(name);
        ASSERT_NE(it, listing.entries.end()) << "missing: " << name;
        EXPECT_TRUE(it->second.isDir) << name;
        EXPECT_EQ(it->second.error, 0) << name;
    }

    // Members are destroyed in reverse order: the reader lets go of its directories before the
    // tree is removed.
    TempDir tmp;
    std::unique_ptr<SharedDirReader> reader = MakeSystemDirReader();
};

TEST_F(DirReaderLinuxTest, ListsEveryEntryWithTypeAndLength) {
    // NAME_MAX is the longest name Linux allows, 255 bytes, so this entry takes the most room one
    // can.
    const std::string longest(NAME_MAX, 'z');
    const std::vector<std::pair<std::string, std::int64_t>> files = {
        { "empty", 0 },
        { "one", 1 },
        { "page-and-one", 4097 },
        { ".x", 3 },
        { longest, 2 },
    };
    for (const auto& [name, length] : files)
        MakeFile(tmp / name, length);
    MakeDir(tmp / "sub");
    MakeFile(tmp / "sub/inside", 10);

    const Listing listing = List(tmp.path());

    // The one more is "sub". Its file "inside" must not show, as a listing covers one level.
    EXPECT_EQ(listing.entries.size(), files.size() + 1);
    for (const auto& [name, length] : files)
        ExpectFile(listing, name, length);
    ExpectDir(listing, "sub");
}

TEST_F(DirReaderLinuxTest, SymbolicLinksAreFilesOfTheirTargetLength) {
    MakeDir(tmp / "sub");
    MakeFile(tmp / "sub/inside", 100);
    struct LinkCase {
        std::string name;
        std::string target;
    };
    // A link's length is the number of bytes in its target text, not the size of what it leads to:
    // "up" has length 2 and "dangling" 14. The pair "a" and "b" and the link "self" lead in
    // circles, so following them would end in an error.
    const std::vector<LinkCase> links = {
        { "to-dir", tmp / "sub" },
        { "to-dir-relative", "sub" },
        { "a", "b" },
        { "b", "a" },
        { "up", ".." },
        { "self", "self" },
        // Followed, this would vanish as an entry deleted during the read.
        { "dangling", "nowhere/at/all" },
    };
    for (const LinkCase& link : links)
        MakeLink(link.target, tmp / link.name);

    const Listing listing = List(tmp.path());

    EXPECT_EQ(listing.entries.size(), links.size() + 1);
    for (const LinkCase& link : links)
        ExpectFile(listing, link.name, static_cast<std::int64_t>(link.target.size()));
}

TEST_F(DirReaderLinuxTest, OddNamesComeBackByteExact) {
    // Linux allows any byte in a name but "/" and NUL. The first two are not valid UTF-8, so a
    // reader that converted names on the way would not give them back unchanged.
    const std::vector<std::string> names = {
        "bad\xff\xfe",
        "\xc3\x28"
        "x",
        "line\nbreak",
        " leading space",
        "trailing space ",
        "back\\slash",
    };
    for (const std::string& name : names)
        MakeFile(tmp / name, 5);
    const std::string badDir = "dir\xff";
    MakeDir(tmp / badDir);
    MakeFile(tmp / badDir + "/inner", 4);

    const Listing listing = List(tmp.path());

    EXPECT_EQ(listing.entries.size(), names.size() + 1);
    for (const std::string& name : names)
        ExpectFile(listing, name, 5);
    ExpectDir(listing, badDir);

    // The odd bytes must also survive in a path handed to the reader, not just in the names it
    // returns.
    const Listing inner = List(tmp / badDir);
    EXPECT_EQ(inner.entries.size(), 1u);
    ExpectFile(inner, "inner", 4);
}

TEST_F(DirReaderLinuxTest, LengthsBeyondThirtyTwoBitsAreExact) {
    // Cut to 32 bits, each length would turn into something else: 2147483649 becomes negative,
    // 4294967296 becomes 0 and 5368709123 becomes 1073741827.
    const std::vector<std::pair<std::string, std::int64_t>> files = {
        { "over-int32", (std::int64_t { 1 } << 31) + 1 },
        { "four-gib", std::int64_t { 1 } << 32 },
        { "five-gib-and-three", (std::int64_t { 5 } << 30) + 3 },
    };
    for (const auto& [name, length] : files) {
        Fd file(open((tmp / name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_GE(file.fd, 0) << std::strerror(errno);
        // ftruncate sets the length without writing data, so gigabytes need hardly any disk space.
        // A file system whose limit is lower skips the test.
        if (ftruncate(file.fd, length) != 0) {
            if (errno == EFBIG || errno == EINVAL)
                GTEST_SKIP() << "the temporary file system cannot hold a " << length << " byte file";
            FAIL() << std::strerror(errno);
        }
    }

    const Listing listing = List(tmp.path());

    EXPECT_EQ(listing.entries.size(), files.size());
    for (const auto& [name, length] : files)
        ExpectFile(listing, name, length);
}

TEST_F(DirReaderLinuxTest, OpensPathLongerThanPathMax) {
    // Its own root, so the test can see the chain go away with it.
    std::string rootPath;
    {
        TempDir root;
        rootPath = root.path();
        const std::string component(200, 'n');
        std::string parent;
        std::string deep = root.path();
        {
            // The chain is built through a descriptor on the directory reached so far, because one
            // call takes no path longer than PATH_MAX.
            Fd dir(open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ASSERT_GE(dir.fd, 0);
            // Each round adds 201 bytes, a slash and 200 letters. Stopping two components past
            // PATH_MAX leaves even the parent, one component shorter, over the limit.
            while (deep.size() <= PATH_MAX + 2 * component.size()) {
                ASSERT_EQ(mkdirat(dir.fd, component.c_str(), 0755), 0) << std::strerror(errno);
                const int next = openat(dir.fd, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(next, 0) << std::strerror(errno);
                // The old descriptor is closed before the new one takes its place, so the loop
                // holds one for the chain and Fd closes the last.
                close(dir.fd);
                dir.fd = next;
                parent = deep;
                deep += "/" + component;
            }
            Fd leaf(openat(dir.fd, "leaf", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
            ASSERT_GE(leaf.fd, 0) << std::strerror(errno);
            ASSERT_EQ(write(leaf.fd, "1234567", 7), 7);
        }
        ASSERT_GT(parent.size(), static_cast<std::size_t>(PATH_MAX));
        // Otherwise the test would not reach past the plain open.
        ASSERT_LT(open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
        // errno is looked at straight after the open that failed, before another call can change
        // it.
        ASSERT_EQ(errno, ENAMETOOLONG);

        // Taken after the descriptors used for building are closed and before this test's reader
        // opens anything.
        const long fdsBefore = OpenFdCount();

        // One directory in five spellings. The last goes up from the deepest directory and down
        // again, so ".." has to work beyond the limit too.
        const std::vector<std::string> spellings = {
            deep,
            deep + "/",
            deep + "/.",
            parent + "//" + component,
            deep + "/../" + component,
        };
        for (const std::string& path : spellings) {
            // Only the tail is traced; the part before it is the same for each spelling and
            // thousands of bytes long.
            SCOPED_TRACE(path.substr(parent.size()));
            const Listing listing = List(path);
            EXPECT_EQ(listing.entries.size(), 1u);
            ExpectFile(listing, "leaf", 7);
        }

        const Listing above = List(parent);
        EXPECT_EQ(above.entries.size(), 1u);
        ExpectDir(above, component);

        // The errno values must match those for short paths: a missing name differs from a file
        // used as a directory, whether the file comes last or in the middle.
        EXPECT_EQ(ErrorOf(reader->OpenRoot(deep + "/missing")), ENOENT);
        EXPECT_EQ(ErrorOf(reader->OpenRoot(deep + "/leaf")), ENOTDIR);
        EXPECT_EQ(ErrorOf(reader->OpenRoot(deep + "/leaf/below")), ENOTDIR);

        // The reader keeps a bounded number of ancestors open; all go with it.
        reader->Close();
        reader.reset();
        if (fdsBefore >= 0) {
            EXPECT_EQ(OpenFdCount(), fdsBefore) << "descriptors left open on the way down";
        }
    }
    // The root's destructor has run by here, and it had to remove a tree whose paths are too long
    // for a single call.
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(rootPath, ec)) << "the deep chain was not removed";
}

// A directory swapped for a link to another tree after its parent was read
// (atomically, as a hostile process would) is refused however the reader
// reaches it: from the root, from a held ancestor, by a path too long for one
// call. The root's own link is followed, as typed.
TEST_F(DirReaderLinuxTest, DirectorySwappedForALinkIsRefusedBelowTheRoot) {
    MakeDir(tmp / "other");
    MakeDir(tmp / "other/t");
    MakeFile(tmp / "other/t/g", 2);
    const std::string root = tmp / "r";
    MakeDir(root);
    MakeDir(root + "/a");
    MakeLink(root, tmp / "alias");
    // With 22 components the path gains 22 * 201 = 4422 bytes and passes PATH_MAX, 4096; with none
    // it stays short and can be opened in one call.
    for (int components : { 0, 22 }) {
        SCOPED_TRACE(std::to_string(components) + " long components above");
        // a/<components long names>/s/t, made through descriptors: the path
        // may be longer than one call takes.
        std::string above = root + "/a";
        Fd dir(open(above.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(dir.fd, 0);
        const std::string name(200, static_cast<char>('a' + components % 26));
        for (int i = 0; i < components; ++i) {
            ASSERT_EQ(mkdirat(dir.fd, name.c_str(), 0755), 0);
            Fd next(openat(dir.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ASSERT_GE(next.fd, 0);
            // After the swap, next holds the old parent and closes it at the end of the round,
            // while dir goes on with the child.
            std::swap(dir.fd, next.fd);
            above += "/" + name;
        }
        ASSERT_EQ(mkdirat(dir.fd, "s", 0755), 0);
        ASSERT_EQ(mkdirat(dir.fd, "s/t", 0755), 0);
        ASSERT_EQ(symlinkat((tmp / "other").c_str(), dir.fd, "swap"), 0);
        // The exchange trades the two names in one step, so "s" exists throughout. Afterwards "s"
        // is the link to the other tree and "swap" is the real directory.
        ASSERT_EQ(syscall(SYS_renameat2, dir.fd, "swap", dir.fd, "s", RENAME_EXCHANGE), 0) << std::strerror(errno);

        const std::string s = above + "/s";
        // What the reader has opened before it is asked for the swapped path: nothing, the root,
        // or the root and "a" below it.
        const std::vector<std::vector<std::string>> ways = { {}, { root }, { root, root + "/a" } };
        for (const std::vector<std::string>& held : ways) {
            SCOPED_TRACE(std::to_string(held.size()) + " held");
            // A new reader for each way, so that it holds nothing but what this way opened.
            auto fresh = MakeSystemDirReader();
            for (const std::string& path : held)
                ASSERT_EQ(ErrorOf(fresh->Open(path, root.size(), kNotTold)), 0) << path;
            // The link is tried as the last component and, with "/t", in the middle of the path.
            // Which of the two errno values comes depends on how the path was opened, so both are
            // accepted.
            for (const std::string& path : { s, s + "/t" }) {
                const int error = ErrorOf(fresh->Open(path, root.size(), kNotTold));
                EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
            }
            // The same path with the root spelled as its alias. The length passed below works out
            // to that of the alias: viaAlias is as long as s with the root's length replaced by
            // the alias's.
            const std::string viaAlias = (tmp / "alias") + s.substr(root.size());
            EXPECT_NE(ErrorOf(fresh->Open(viaAlias + "/t", viaAlias.size() - s.size() + root.size(), kNotTold)), 0);
        }
        // The other tree is whole: the link, not its target, was refused.
        EXPECT_EQ(List(s + "/t").entries.count("g"), 1u);
        const std::size_t inA = List(root + "/a").entries.size();
        ASSERT_EQ(ErrorOf(reader->Open(tmp / "alias/a", (tmp / "alias").size(), kNotTold)), 0);
        EXPECT_EQ(ReadToEnd(*reader).entries.size(), inA);
    }
}

// A root that is a link is resolved once a run: turned to another tree
// meanwhile, the run still reads the first, even below a chain deeper than
// the directories held; the next run reads the new one.
TEST_F(DirReaderLinuxTest, RootIsResolvedOnceARun) {
    // Both trees have the same shape; only the file in "side" differs, bearing the tree's name,
    // which tells later which one was read.
    std::string deep;
    for (const char* tree : { "v1", "v2" }) {
        deep = tmp / tree;
        MakeDir(deep);
        MakeDir(deep + "/side");
        MakeFile(deep + "/side/" + tree, 1);
        for (int level = 0; level < 20; ++level)
            MakeDir(deep += "/d");
    }
    const std::string root = tmp / "cur";
    MakeLink(tmp / "v1", root);
    // Opens the 20 levels one after the other through the link, so the directories last used lie
    // far below "side".
    std::string path = root;
    for (int level = 0; level < 20; ++level)
        ASSERT_EQ(ErrorOf(reader->Open(path += "/d", root.size(), kNotTold)), 0) << path;
    // The new link is made beside the old one and renamed over it. rename replaces the link
    // itself, not the tree it points to, and "cur" is never missing.
    MakeLink(tmp / "v2", tmp / "cur.new");
    ASSERT_EQ(rename((tmp / "cur.new").c_str(), root.c_str()), 0);
    // Gives the name of the first file in "side", "v1" or "v2", or an empty string when nothing
    // was listed.
    auto side = [&] {
        EXPECT_EQ(ErrorOf(reader->Open(root + "/side", root.size(), kNotTold)), 0);
        const Listing listing = ReadToEnd(*reader);
        return listing.entries.empty() ? std::string() : listing.entries.begin()->first;
    };
    EXPECT_EQ(side(), "v1");
    // Ending the run drops the resolved root, so the next open follows the link again and arrives
    // in v2.
    reader->EndRun();
    EXPECT_EQ(side(), "v2");
}

// Directories held open for the next ones may have been renamed and replaced
// by the next run: a new run reads the paths as they are then.
TEST_F(DirReaderLinuxTest, NewRunReadsThePathsAfresh) {
    std::filesystem::create_directories(tmp / "a/b");
    MakeFile(tmp / "a/b/old", 1);
    // Both directories are listed first so that the reader may hold them. A held descriptor
    // follows a directory through a rename, and would lead to "a.old/b" with its single file.
    ASSERT_FALSE(List(tmp / "a").entries.empty());
    ASSERT_EQ(List(tmp / "a/b").entries.size(), 1u);
    std::filesystem::rename(tmp / "a", tmp / "a.old");
    std::filesystem::create_directories(tmp / "a/b");
    MakeFile(tmp / "a/b/new1", 1);
    MakeFile(tmp / "a/b/new2", 1);
    reader->EndRun();
    const Listing now = List(tmp / "a/b");
    // Two files mean the new directory was read; the old one had one.
    EXPECT_EQ(now.entries.size(), 2u);
    ExpectFile(now, "new1", 1);
}

struct PseudoCase {
    const char* path;
    unsigned long magic;
};

std::ostream& operator<<(std::ostream& out, const PseudoCase& c) {
    return out << c.path;
}

class PseudoFileSystemTest : public ::testing::TestWithParam<PseudoCase> { };

TEST_P(PseudoFileSystemTest, EnumeratesAsEmpty) {
    const PseudoCase& c = GetParam();
    // statfs tells which file system is really at the path. Where it is not the expected one, as
    // in some containers, the case is skipped.
    struct statfs fs { };
    if (statfs(c.path, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != c.magic)
        GTEST_SKIP() << c.path << " is not mounted here";

    std::unique_ptr<SharedDirReader> reader = MakeSystemDirReader();
    ASSERT_EQ(ErrorOf(reader->OpenRoot(c.path)), 0);
    int error = -1;
    // Opening succeeds and the first read is already the end, without an error; a further read
    // stays at the end.
    EXPECT_TRUE(ReadOf(*reader, error).empty());
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(ReadOf(*reader, error).empty());

    // Reached from its parent, as a scan gets there: the mount is crossed
    // relative to the parent still held open. A link is never reached so.
    std::string path(c.path);
    struct stat st { };
    // "/proc/self" is a link, so its case stops here; as a root it was followed above.
    if (lstat(c.path, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // The parent is the text before the last slash, but at least one character: "/dev/pts" gives
    // "/dev" and "/proc" gives "/", not an empty string.
    const std::string parent = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    ASSERT_EQ(ErrorOf(reader->OpenRoot(parent)), 0);
    // The parent is read to its end first, the order in which a scan would come to the child.
    while (!ReadOf(*reader, error).empty()) { }
    ASSERT_EQ(ErrorOf(reader->Open(path, parent.size(), kNotTold)), 0);
    EXPECT_TRUE(ReadOf(*reader, error).empty());
    EXPECT_EQ(error, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernel, PseudoFileSystemTest,
    ::testing::Values(PseudoCase { "/proc", PROC_SUPER_MAGIC }, PseudoCase { "/proc/self", PROC_SUPER_MAGIC },
        PseudoCase { "/sys", SYSFS_MAGIC }, PseudoCase { "/dev/pts", DEVPTS_SUPER_MAGIC }));

TEST_F(DirReaderLinuxTest, OpenFailuresGiveTheErrno) {
    MakeFile(tmp / "file", 1);
    MakeLink("nowhere", tmp / "dangling");
    MakeLink("file", tmp / "to-file");
    struct FailCase {
        std::string relative;
        int error;
    };
    // Links are followed here because each path is opened as a root: "dangling" fails as its
    // missing target does, and "to-file" fails as the file does.
    const std::vector<FailCase> cases = {
        { "missing", ENOENT },
        { "missing/below", ENOENT },
        { "file", ENOTDIR },
        { "file/below", ENOTDIR },
        { "dangling", ENOENT },
        { "to-file", ENOTDIR },
    };
    for (const FailCase& c : cases)
        EXPECT_EQ(ErrorOf(reader->OpenRoot(tmp / c.relative)), c.error) << c.relative;
    EXPECT_EQ(ErrorOf(reader->OpenRoot("")), ENOENT);
}

TEST_F(DirReaderLinuxTest, PermissionsAreReported) {
    // Root passes permission checks that these cases need to fail, so the test is run again as an
    // ordinary user. The string is this test's own name and has to change along with it.
    if (geteuid() == 0)
        return RunAsNobody("DirReaderLinuxTest.PermissionsAreReported");
    // A file nobody may read still has its length: it comes from the directory.
    MakeFile(tmp / "unreadable", 5);
    ASSERT_EQ(chmod((tmp / "unreadable").c_str(), 0), 0);
    ExpectFile(List(tmp.path()), "unreadable", 5);

    MakeDir(tmp / "locked");
    ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);
    EXPECT_EQ(ErrorOf(reader->OpenRoot(tmp / "locked")), EACCES);

    // Readable but not searchable: the names come, their lengths cannot.
    MakeDir(tmp / "no-search");
    MakeFile(tmp / "no-search/file", 3);
    // 0400 grants reading, which gives the names, but not search, which is needed to look up an
    // entry's length.
    ASSERT_EQ(chmod((tmp / "no-search").c_str(), 0400), 0);
    const Listing listing = List(tmp / "no-search");
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries.begin()->first, "file");
    EXPECT_EQ(listing.entries.begin()->second.error, EACCES);
}

TEST_F(DirReaderLinuxTest, CountsHundredThousandEntriesOnce) {
    constexpr int kCount = 100000;
    MakeDir(tmp / "many");
    {
        // Files are created relative to one open directory, so the kernel need not walk the whole
        // path a hundred thousand times.
        Fd dir(open((tmp / "many").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(dir.fd, 0);
        char name[16];
        for (int i = 0; i < kCount; ++i) {
            std::snprintf(name, sizeof name, "f%06d", i);
            const int file = openat(dir.fd, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0) << name << ": " << std::strerror(errno);
            // Closed at once; keeping them all would run into the limit on open files.
            close(file);
        }
    }

    const Listing listing = List(tmp / "many");

    // More than one batch is needed, or the joins between batches would go untested.
    EXPECT_GT(listing.batches, 1u);
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kCount));
    // Six digits with leading zeros make byte order the same as number order, so the map must give
    // f000000 to f099999 in turn. The first missing name shows as a mismatch at its place.
    int i = 0;
    char expected[16];
    for (const auto& [name, seen] : listing.entries) {
        std::snprintf(expected, sizeof expected, "f%06d", i++);
        ASSERT_EQ(name, expected);
        ASSERT_FALSE(seen.isDir) << name;
        ASSERT_EQ(seen.length, 0) << name;
        ASSERT_EQ(seen.error, 0) << name;
    }
}

// Names first, lengths later and from any reader, as the read-ahead splits a
// large directory between threads.
TEST_F(DirReaderLinuxTest, LengthsReadAfterTheNamesByAnyReader) {
    MakeDir(tmp / "d");
    MakeDir(tmp / "d/sub");
    MakeFile(tmp / "d/big", 5000);
    MakeFile(tmp / "d/gone", 7);
    MakeLink("sub", tmp / "d/link");
    // Entries keep views into these strings. A deque leaves its elements where they are when it
    // grows at the end; a vector would move them, and short strings carry their bytes along.
    std::deque<std::string> names;
    std::vector<DirEntry> entries;
    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "d")), 0);
    int error = -1;
    for (auto batch = NamesOf(*reader, error); !batch.empty(); batch = NamesOf(*reader, error)) {
        for (DirEntry entry : batch) {
            entry.name = names.emplace_back(entry.name);
            // The first pass marks each entry that is not a directory as having its length still
            // to read, links included.
            EXPECT_EQ(entry.lengthUnread, !entry.isDir) << entry.name;
            entries.push_back(entry);
        }
    }
    ASSERT_EQ(error, 0);
    ASSERT_EQ(entries.size(), 4u);
    // Removed between the two passes, so its name is known but its length can no longer be had.
    std::filesystem::remove(tmp / "d/gone");

    // Renamed meanwhile: the reader that has it open, and any reader given
    // the path it names for that, still reach it.
    std::filesystem::rename(tmp / "d", tmp / "renamed");
    const std::string forLengths = reader->PathForLengths();
    ASSERT_FALSE(forLengths.empty());
    for (bool sameReader : { true, false }) {
        SCOPED_TRACE(sameReader ? "the reader that read the names" : "another reader");
        // Works on a copy, since ReadLengths fills in lengths and takes out entries, and the next
        // round needs the list as it was.
        std::vector<DirEntry> read = entries;
        auto other = MakeSystemDirReader();
        if (sameReader)
            reader->ReadLengths(tmp / "d", read);
        else
            other->ReadLengths(forLengths, read);
        std::map<std::string, DirEntry> byName;
        for (const DirEntry& entry : read)
            byName.emplace(entry.name, entry);
        ASSERT_EQ(byName.size(), 3u) << "the removed file is taken out";
        EXPECT_TRUE(byName["sub"].isDir);
        EXPECT_EQ(byName["big"].length, 5000);
        EXPECT_FALSE(byName["link"].isDir);
        // The length of the link's target text, "sub".
        EXPECT_EQ(byName["link"].length, 3);
        for (const DirEntry& entry : read) {
            EXPECT_FALSE(entry.lengthUnread) << entry.name;
            EXPECT_EQ(entry.error, 0) << entry.name;
        }
    }

    // By a path, old or new, another reader does not go: it could lead
    // through a link since put in place. The lengths stay for the reader
    // that has it open.
    for (const std::string& path : { tmp / "d", tmp / "renamed" }) {
        std::vector<DirEntry> read = entries;
        MakeSystemDirReader()->ReadLengths(path, read);
        // Nothing was read or taken out: even "gone" is still in the list, with its length marked
        // unread.
        ASSERT_EQ(read.size(), entries.size());
        for (const DirEntry& entry : read)
            EXPECT_EQ(entry.lengthUnread, !entry.isDir) << entry.name;
    }
    reader->Close();
}

TEST_F(DirReaderLinuxTest, OneReaderServesDirectoryAfterDirectory) {
    // Long names so that this takes several batches.
    constexpr int kMany = 3000;
    MakeDir(tmp / "many");
    for (int i = 0; i < kMany; ++i)
        MakeFile(tmp / "many/" + std::string(100, 'm') + std::to_string(i), 0);
    MakeDir(tmp / "few");
    MakeFile(tmp / "few/only", 2);
    // Taken before the first open, so that what the reader holds later can be counted against it.
    const long fdsBefore = OpenFdCount();

    auto expectFew = [&] {
        const Listing few = ReadToEnd(*reader);
        EXPECT_EQ(few.entries.size(), 1u);
        ExpectFile(few, "only", 2);
    };
    int error = -1;

    // Closed part way: nothing more comes.
    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "many")), 0);
    EXPECT_FALSE(ReadOf(*reader, error).empty());
    // A read after Close gives an empty batch and error 0, not a failure, and a second Close does
    // no harm.
    reader->Close();
    EXPECT_TRUE(ReadOf(*reader, error).empty());
    EXPECT_EQ(error, 0);
    reader->Close();

    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "few")), 0);
    expectFew();

    // Opened over a directory still part way through.
    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "many")), 0);
    EXPECT_FALSE(ReadOf(*reader, error).empty());
    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "few")), 0);
    expectFew();

    // A failed Open leaves no earlier directory behind.
    ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "many")), 0);
    EXPECT_FALSE(ReadOf(*reader, error).empty());
    EXPECT_EQ(ErrorOf(reader->OpenRoot(tmp / "missing")), ENOENT);
    // The failed open must have dropped "many", or its remaining names would come here under the
    // wrong path.
    EXPECT_TRUE(ReadOf(*reader, error).empty());

    // Again from the start.
    const Listing many = List(tmp / "many");
    // Had the earlier reads, which stopped part way, left their position behind, names would be
    // missing from this count.
    EXPECT_GT(many.batches, 1u);
    EXPECT_EQ(many.entries.size(), static_cast<std::size_t>(kMany));

    // Opened over and over without a Close between, so one descriptor lost per open would stand
    // out as a thousand.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ErrorOf(reader->OpenRoot(tmp / "few")), 0);
    reader->Close();
    if (fdsBefore >= 0) {
        // The two roots, resolved once a run, and the last directory, held.
        EXPECT_LE(OpenFdCount(), fdsBefore + 3);
        // Close gives up the current directory but may leave roots and held directories open;
        // ending the run has to bring the count back to where it began.
        reader->EndRun();
        EXPECT_EQ(OpenFdCount(), fdsBefore);
        reader.reset();
        EXPECT_EQ(OpenFdCount(), fdsBefore);
    }
}

} // namespace

} // namespace velmora

#include "platform/Trash.h"

#include "platform/TrashReach.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// The info file's lines: Path= and whether DeletionDate= looks like one.
struct Info {
    std::string path;
    bool dated = false;
};

Info ReadInfo(const std::string& file) {
    std::istringstream lines(ReadAll(file));
    std::string line;
    Info info;
    std::getline(lines, line);
    EXPECT_EQ(line, "[Trash Info]") << file;
    while (std::getline(lines, line)) {
        if (line.rfind("Path=", 0) == 0)
            info.path = line.substr(5);
        if (line.rfind("DeletionDate=", 0) == 0)
            info.dated = line.size() == 13 + 19 && line[13 + 10] == 'T';
    }
    return info;
}

// The item as a scan of root gives it: the root opened by its path, a link
// there followed.
TrashItem Scanned(const std::string& root, const std::string& path, bool isDirectory) {
    struct stat st { };
    EXPECT_EQ(stat(root.c_str(), &st), 0) << root;
    return { root, path, isDirectory, { root, st.st_dev, st.st_ino } };
}

// Directories below at, made where missing, opened one name at a time: a
// path this long the kernel does not take whole. The last one's descriptor.
int OpenChain(int at, const std::vector<std::string>& names) {
    int fd = fcntl(at, F_DUPFD_CLOEXEC, 0);
    for (const std::string& name : names) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    EXPECT_GE(fd, 0);
    return fd;
}

void WriteAt(int at, const std::string& name, std::string_view bytes) {
    const int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
    close(fd);
}

std::string ReadAt(int at, const std::string& name) {
    const int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(64, '\0');
    const ssize_t n = fd < 0 ? 0 : read(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return bytes;
}

// Removes name in at and everything below it, by descriptors, however deep.
void RemoveAt(int at, const std::string& name) {
    const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(at, name.c_str(), 0);
        return;
    }
    DIR* dir = fdopendir(fd);
    std::vector<std::string> names;
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    }
    for (const std::string& below : names)
        RemoveAt(fd, below);
    dir ? closedir(dir) : close(fd);
    unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

// A top directory on another file system than dir's, writable and with no
// trash yet, held for this test alone: tests running at once take turns on it.
struct SecondTop {
    SecondTop(const std::string& top, const std::string& dir)
        : lock(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        struct stat there { };
        struct stat here { };
        usable = lock >= 0 && flock(lock, LOCK_EX) == 0 && stat(top.c_str(), &there) == 0
            && stat(dir.c_str(), &here) == 0 && there.st_dev != here.st_dev && access(top.c_str(), W_OK) == 0
            && !fs::exists(top + "/.Trash-" + std::to_string(geteuid())) && !fs::exists(top + "/.Trash");
    }
    ~SecondTop() {
        if (lock >= 0)
            close(lock);
    }
    SecondTop(const SecondTop&) = delete;
    SecondTop& operator=(const SecondTop&) = delete;
    int lock;
    bool usable = false;
};

// The home trash in a directory of the test's own.
class TrashTest : public testing::Test {
protected:
    TrashTest() {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data)
            m_data = data;
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    }
    ~TrashTest() override {
        if (m_data)
            setenv("XDG_DATA_HOME", m_data->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string Home() { return tmp / "data/Trash"; }
    // Checked as before the question, then moved.
    static Result<Trashed> Move(const std::string& root, const std::string& path, bool isDirectory) {
        const TrashItem item = Scanned(root, path, isDirectory);
        const Result<TrashCheck> check = CheckForTrash(item);
        if (!check)
            return check.Error();
        return RenameIntoTrash(item, *check);
    }
    // What a failure says; empty on success.
    template <typename T> static std::string Why(const Result<T>& result) {
        return result ? std::string() : result.Error().Message();
    }
    TempDir tmp;

private:
    std::optional<std::string> m_data;
};

TEST_F(TrashTest, MovesWholeToTheHomeTrashUnderNamesOfTheirOwn) {
    fs::create_directories(tmp / "tree/videos/deep");
    Write(tmp / "tree/videos/deep/clip", "frames");
    Write(tmp / "tree/videos/list", "one");
    const Result<Trashed> directory = Move(tmp / "tree", tmp / "tree/videos", true);
    ASSERT_TRUE(directory.Ok()) << Why(directory);
    EXPECT_EQ(directory->trash, Home());
    EXPECT_EQ(directory->name, "videos");
    EXPECT_FALSE(fs::exists(tmp / "tree/videos"));
    EXPECT_EQ(ReadAll(Home() + "/files/videos/deep/clip"), "frames");
    EXPECT_EQ(ReadAll(Home() + "/files/videos/list"), "one");
    const Info info = ReadInfo(Home() + "/info/videos.trashinfo");
    const std::string real = fs::canonical(tmp.path()).string();
    EXPECT_EQ(info.path, real + "/tree/videos");
    EXPECT_TRUE(info.dated);
    EXPECT_EQ(fs::status(Home()).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same name again, and a name to escape: none overwrites another.
    const std::string odd = "a b%\xff";
    for (const std::string& name : { std::string("videos"), std::string("videos"), odd }) {
        Write(tmp / "tree" + "/" + name, name);
        const Result<Trashed> file = Move(tmp / "tree", tmp / "tree" + "/" + name, false);
        ASSERT_TRUE(file.Ok()) << Why(file);
    }
    EXPECT_EQ(ReadAll(Home() + "/files/videos.2"), "videos");
    EXPECT_EQ(ReadAll(Home() + "/files/videos.3"), "videos");
    EXPECT_EQ(ReadInfo(Home() + "/info/videos.3.trashinfo").path, real + "/tree/videos");
    EXPECT_EQ(ReadInfo(Home() + "/info/" + odd + ".trashinfo").path, real + "/tree/a%20b%25%FF");
    EXPECT_TRUE(fs::is_directory(Home() + "/files/videos")) << "the first stays as it was";
}

// Each failure says why, with the path, and leaves the item and the trash as
// they were.
TEST_F(TrashTest, FailuresLoseNothing) {
    fs::create_directories(tmp / "tree/dir");
    fs::create_directories(tmp / "data/Trash/info");
    Write(tmp / "tree/file", "kept");
    Write(tmp / "notadir", "");
    const struct {
        const char* name;
        std::string path;
        bool isDirectory;
        std::string dataHome;
        const char* says;
    } cases[] = {
        { "gone", tmp / "tree/none", true, tmp / "data", "No such file or directory" },
        { "no longer a directory", tmp / "tree/file", true, tmp / "data", "it is no longer a directory" },
        { "a directory now", tmp / "tree/dir", false, tmp / "data", "it is a directory now" },
        { "no trash possible", tmp / "tree/file", false, tmp / "notadir", "no trash can be made" },
    };
    for (const auto& c : cases) {
        setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        const Result<Trashed> trashed = Move(tmp.path(), c.path, c.isDirectory);
        EXPECT_FALSE(trashed.Ok()) << c.name;
        EXPECT_NE(Why(trashed).find("Cannot move " + c.path + " to the trash: "), std::string::npos) << c.name;
        EXPECT_NE(Why(trashed).find(c.says), std::string::npos) << c.name << ": " << Why(trashed);
    }
    EXPECT_EQ(ReadAll(tmp / "tree/file"), "kept");
    EXPECT_TRUE(fs::is_directory(tmp / "tree/dir"));
    EXPECT_FALSE(fs::exists(tmp / "data/Trash/files/file"));
    if (fs::exists(tmp / "data/Trash/info")) {
        EXPECT_TRUE(fs::is_empty(tmp / "data/Trash/info"));
    }
}

TEST_F(TrashTest, NoPermissionToMoveOutOfADirectory) {
    if (geteuid() == 0)
        return RunAsNobody("TrashTest.NoPermissionToMoveOutOfADirectory");
    fs::create_directories(tmp / "locked");
    Write(tmp / "locked/file", "kept");
    chmod((tmp / "locked").c_str(), 0555);
    const Result<Trashed> trashed = Move(tmp.path(), tmp / "locked/file", false);
    chmod((tmp / "locked").c_str(), 0755);
    EXPECT_FALSE(trashed.Ok());
    EXPECT_NE(Why(trashed).find("Permission denied"), std::string::npos) << Why(trashed);
    EXPECT_EQ(ReadAll(tmp / "locked/file"), "kept");
    EXPECT_TRUE(fs::is_empty(tmp / "data/Trash/info"));
}

// An item on another file system than the home trash's goes to the trash of
// that file system's top directory, its info file's path relative to it.
// /dev/shm is a file system of its own on Linux: the test uses it where it is.
TEST_F(TrashTest, AnotherFileSystemHasATrashOfItsOwn) {
    const std::string top = "/dev/shm";
    const SecondTop second(top, tmp.path());
    if (!second.usable)
        GTEST_SKIP() << "no second writable file system without a trash at " << top;
    const std::string uid = std::to_string(geteuid());
    const std::string own = top + "/.Trash-" + uid;
    const std::string shared = top + "/.Trash";
    const std::string work = top + "/velmora-trash-test-" + std::to_string(getpid());
    fs::create_directories(work + "/d");
    Write(work + "/d/f", "far");

    Result<Trashed> trashed = Move(work, work + "/d", true);
    ASSERT_TRUE(trashed.Ok()) << Why(trashed);
    EXPECT_EQ(trashed->trash, own);
    EXPECT_EQ(ReadAll(own + "/files/d/f"), "far");
    EXPECT_EQ(ReadInfo(own + "/info/d.trashinfo").path, work.substr(top.size() + 1) + "/d");

    // Reached through a link from the home trash's file system: still the
    // trash at the top of the item's own.
    fs::create_directories(work + "/e");
    fs::create_directory_symlink(work, tmp / "link");
    trashed = Move(tmp / "link", tmp / "link/e", true);
    ASSERT_TRUE(trashed.Ok()) << Why(trashed);
    EXPECT_EQ(trashed->trash, own);
    EXPECT_EQ(ReadInfo(own + "/info/e.trashinfo").path, work.substr(top.size() + 1) + "/e");

    // A sticky shared trash is used before one's own, with a directory per user.
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    Write(work + "/g", "shared");
    trashed = Move(work, work + "/g", false);
    EXPECT_TRUE(trashed.Ok()) << Why(trashed);
    EXPECT_EQ(trashed->trash, shared + "/" + uid);
    EXPECT_EQ(ReadAll(shared + "/" + uid + "/files/g"), "shared");
    fs::remove_all(shared);

    // A home trash that is a link, here on the item's file system: the trash
    // of the item's top directory takes it, and the link's target nothing.
    fs::create_directories(work + "/theirs/files");
    fs::create_directories(work + "/theirs/info");
    fs::create_directories(work + "/data");
    fs::create_directory_symlink(work + "/theirs", work + "/data/Trash");
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    Write(work + "/i", "linked home");
    trashed = Move(work, work + "/i", false);
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    EXPECT_TRUE(trashed.Ok()) << Why(trashed);
    EXPECT_EQ(trashed->trash, own);
    EXPECT_EQ(ReadAll(own + "/files/i"), "linked home");
    EXPECT_TRUE(fs::is_empty(work + "/theirs/files"));
    EXPECT_TRUE(fs::is_empty(work + "/theirs/info"));

    // Where no trash can be made there, nothing moves: never to the home trash by copying.
    fs::remove_all(own);
    Write(own, "in the way");
    Write(work + "/h", "stays");
    trashed = Move(work, work + "/h", false);
    EXPECT_FALSE(trashed.Ok());
    EXPECT_NE(Why(trashed).find("no trash can be made on its file system (" + top + ")"), std::string::npos)
        << Why(trashed);
    EXPECT_EQ(ReadAll(work + "/h"), "stays");
    EXPECT_FALSE(fs::exists(Home() + "/files/h"));
    fs::remove(own);
    fs::remove_all(work);
}

// Refused before the question, each by a message of its own; nothing moves.
TEST_F(TrashTest, MountPointsAndTheTrashAreRefusedByTheCheck) {
    fs::create_directories(tmp / "data/Trash/files/old");
    fs::create_directories(tmp / "data/Trash/info");
    const std::string trash = fs::canonical(Home()).string();
    const struct {
        std::string root;
        std::string path;
        std::string says;
    } cases[] = {
        { "/", "/proc", "/proc is a mount point: it cannot be moved to the trash." },
        { tmp / "data", Home(), Home() + " belongs to the trash " + trash + ": it cannot be moved to the trash." },
        { tmp / "data", Home() + "/files/old",
            Home() + "/files/old belongs to the trash " + trash + ": it cannot be moved to the trash." },
        { tmp.path(), tmp / "data", tmp / "data holds the trash " + trash + ": it cannot be moved to the trash." },
    };
    for (const auto& c : cases) {
        const Result<TrashCheck> check = CheckForTrash(Scanned(c.root, c.path, true));
        ASSERT_FALSE(check) << c.path;
        EXPECT_TRUE(check.Error().refused) << c.path;
        EXPECT_EQ(Why(check), c.says);
    }
    EXPECT_TRUE(fs::is_directory(Home() + "/files/old"));
}

// What the question named is what moves: a link, a file or a directory put
// in its place or its parent's after the check, or another root, is refused
// and nothing changes; a link where the scan found a directory is refused by
// the check already. The item is reached by openat2 and, as where the
// kernel has none or a filter refuses it, a name at a time; a few names below
// the root and more than 4,096 bytes below it, too long for one openat2.
TEST_F(TrashTest, WhatChangedAfterTheCheckIsNotMoved) {
    fs::create_directories(tmp / "elsewhere");
    Write(tmp / "elsewhere/victim", "not scanned");
    const std::string root = tmp / "root";
    // The victim's directory, held, and its name in the one above it.
    struct Where {
        int above;
        std::string name;
        int parent;
    };
    const struct {
        const char* name;
        std::function<void(const Where&)> swap;
        const char* left; // in the victim's directory as it was
        bool beforeCheck = false;
    } cases[] = {
        { "parent swapped for a link",
            [&](const Where& w) {
                renameat(w.above, w.name.c_str(), w.above, (w.name + ".orig").c_str());
                symlinkat((tmp / "elsewhere").c_str(), w.above, w.name.c_str());
            },
            "scanned" },
        { "parent a link at the check",
            [&](const Where& w) {
                renameat(w.above, w.name.c_str(), w.above, (w.name + ".orig").c_str());
                symlinkat((tmp / "elsewhere").c_str(), w.above, w.name.c_str());
            },
            "scanned", true },
        { "file replaced under its name",
            [&](const Where& w) {
                WriteAt(w.parent, "victim.new", "new");
                renameat(w.parent, "victim.new", w.parent, "victim");
            },
            "new" },
        { "parent replaced, the same file linked in it",
            [&](const Where& w) {
                renameat(w.above, w.name.c_str(), w.above, (w.name + ".orig").c_str());
                mkdirat(w.above, w.name.c_str(), 0755);
                linkat(w.above, (w.name + ".orig/victim").c_str(), w.above, (w.name + "/victim").c_str(), 0);
            },
            "scanned" },
        { "root replaced",
            [&](const Where&) {
                fs::rename(root, root + ".orig");
                fs::create_directory(root);
            },
            "scanned" },
    };
    const std::vector<std::string> near { "a", "b" };
    const std::vector<std::string> far(20, std::string(250, 'n'));
    // The tree of the chain with the victim in its last directory.
    const auto make = [&](const std::vector<std::string>& chain) {
        fs::create_directory(root);
        const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const Where where { OpenChain(top, { chain.begin(), chain.end() - 1 }), chain.back(), -1 };
        close(top);
        const Where made { where.above, where.name, OpenChain(where.above, { chain.back() }) };
        WriteAt(made.parent, "victim", "scanned");
        return made;
    };
    for (const ReachWay way : { ReachWay::Kernel, ReachWay::NameByName }) {
        ReachBelowRootBy(way);
        for (const std::vector<std::string>* chain : { &near, &far }) {
            std::string path = root;
            for (const std::string& name : *chain)
                path += "/" + name;
            path += "/victim";
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (way == ReachWay::Kernel ? ", openat2, " : ", name by name, ")
                    + std::to_string(path.size()) + " bytes");
                const Where where = make(*chain);
                const TrashItem item = Scanned(root, path, false);
                if (c.beforeCheck)
                    c.swap(where);
                const Result<TrashCheck> check = CheckForTrash(item);
                std::string error = Why(check);
                if (!c.beforeCheck) {
                    ASSERT_EQ(error, "");
                    c.swap(where);
                    const Result<Trashed> trashed = RenameIntoTrash(item, *check);
                    EXPECT_FALSE(trashed.Ok());
                    error = Why(trashed);
                }
                EXPECT_EQ(error, item.path + " changed since the scan: it was not moved.");
                EXPECT_EQ(ReadAt(where.parent, "victim"), c.left);
                EXPECT_EQ(ReadAll(tmp / "elsewhere/victim"), "not scanned");
                EXPECT_FALSE(fs::exists(Home() + "/files/victim"));
                if (fs::exists(Home() + "/info")) {
                    EXPECT_TRUE(fs::is_empty(Home() + "/info"));
                }
                close(where.above);
                close(where.parent);
                RemoveAt(AT_FDCWD, root);
                RemoveAt(AT_FDCWD, root + ".orig");
            }
            // Unchanged, it moves.
            const Where where = make(*chain);
            close(where.above);
            close(where.parent);
            const Result<Trashed> trashed = Move(root, path, false);
            EXPECT_TRUE(trashed.Ok()) << Why(trashed);
            EXPECT_EQ(ReadAll(Home() + "/files/victim"), "scanned");
            EXPECT_EQ(ReadInfo(Home() + "/info/victim.trashinfo").path,
                fs::canonical(tmp.path()).string() + path.substr(tmp.path().size()));
            RemoveAt(AT_FDCWD, root);
            fs::remove(Home() + "/files/victim");
            fs::remove(Home() + "/info/victim.trashinfo");
        }
    }
    ReachBelowRootBy(ReachWay::Kernel);
}

// Something put in the item's place after the last check, right before the
// rename, is what the rename takes: it is put back and the move refused.
// Should its name be taken again before that, it stays in the trash with its
// info file, and the message says where.
TEST_F(TrashTest, WhatTookItsPlaceAtTheRenameIsPutBack) {
    fs::create_directories(tmp / "tree");
    const std::string victim = tmp / "tree/victim";
    const struct {
        const char* name;
        bool taken;
        std::string says;
    } cases[] = {
        { "put back", false, victim + " changed since the scan: it was not moved." },
        { "its name taken again", true,
            victim + " changed while it was moved: what took its place is in the trash " + Home() + " as victim." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(victim, "scanned");
        const TrashItem item = Scanned(tmp / "tree", victim, false);
        const Result<TrashCheck> check = CheckForTrash(item);
        ASSERT_TRUE(check) << Why(check);
        OnMoveStep([&](MoveStep step) {
            if (step == MoveStep::BeforeRename) {
                fs::rename(victim, victim + ".orig");
                Write(victim, "stand-in");
            }
            if (step == MoveStep::AfterRename && c.taken)
                Write(victim, "taken");
        });
        const Result<Trashed> trashed = RenameIntoTrash(item, *check);
        OnMoveStep(nullptr);
        EXPECT_FALSE(trashed.Ok());
        EXPECT_EQ(Why(trashed), c.says);
        EXPECT_EQ(ReadAll(victim + ".orig"), "scanned");
        EXPECT_EQ(ReadAll(victim), c.taken ? "taken" : "stand-in");
        if (c.taken) {
            EXPECT_EQ(ReadAll(Home() + "/files/victim"), "stand-in");
            EXPECT_EQ(ReadInfo(Home() + "/info/victim.trashinfo").path, fs::canonical(victim).string());
        } else {
            EXPECT_TRUE(fs::is_empty(Home() + "/files"));
            EXPECT_TRUE(fs::is_empty(Home() + "/info"));
        }
        fs::remove(victim + ".orig");
    }
}

// While another thread keeps swapping the trash directory for a link to a
// directory of its own, every item lands, with its info file, in the trash
// that was checked or in the one a home trash found to be a link leaves it
// to, or stays where it was: none goes where the link points. Run where
// /dev/shm is a file system of its own: on a home trash there, whose
// items then may go to the top directory's .Trash-$uid, and on that one.
void RaceTheTrash(const std::string& trash, const std::string& work, const std::string& instead) {
    SCOPED_TRACE(trash);
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    fs::permissions(trash, fs::perms::owner_all);
    fs::create_directories(work + "/tree");
    fs::create_directories(work + "/theirs/files");
    fs::create_directories(work + "/theirs/info");
    fs::create_directory_symlink(work + "/theirs", work + "/swap");
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) {
            for (int i = 0; i < 2; ++i)
                renameat2(AT_FDCWD, trash.c_str(), AT_FDCWD, (work + "/swap").c_str(), RENAME_EXCHANGE);
        }
    });
    constexpr int kMoves = 200;
    int moved = 0;
    for (int i = 0; i < kMoves; ++i) {
        // Appended: g++ 12 at -O3 warns of a false overlap in a joined one.
        const std::string name = std::string("f").append(std::to_string(i));
        Write(work + "/tree/" + name, name);
        const TrashItem item = Scanned(work + "/tree", work + "/tree/" + name, false);
        const Result<TrashCheck> check = CheckForTrash(item);
        moved += check && RenameIntoTrash(item, *check).Ok();
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(work + "/theirs/files"));
    EXPECT_TRUE(fs::is_empty(work + "/theirs/info"));
    int inTrash = 0;
    for (int i = 0; i < kMoves; ++i) {
        const std::string name = std::string("f").append(std::to_string(i));
        const bool there = fs::exists(trash + "/files/" + name);
        const bool there2 = fs::exists(instead + "/files/" + name);
        EXPECT_NE(there || there2, fs::exists(work + "/tree/" + name)) << name;
        EXPECT_EQ(there, fs::exists(trash + "/info/" + name + ".trashinfo")) << name;
        EXPECT_EQ(there2, fs::exists(instead + "/info/" + name + ".trashinfo")) << name;
        inTrash += there + there2;
    }
    EXPECT_EQ(inTrash, moved);
}

TEST_F(TrashTest, ATrashSwappedForALinkAfterItsCheckTakesNothing) {
    const std::string top = "/dev/shm";
    const SecondTop second(top, tmp.path());
    if (!second.usable)
        GTEST_SKIP() << "no second writable file system without a trash at " << top;
    const std::string own = top + "/.Trash-" + std::to_string(geteuid());
    const std::string work = top + "/velmora-trash-race-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    RaceTheTrash(work + "/data/Trash", work + "/home", own);
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    fs::remove_all(own);
    RaceTheTrash(own, work + "/top", work + "/none");
    fs::remove_all(own);
    fs::remove_all(work);
}

// A folder of the trash that is a link is not used.
TEST_F(TrashTest, ATrashFolderThatIsALinkIsNotUsed) {
    fs::create_directories(tmp / "theirs/files");
    fs::create_directories(tmp / "tree");
    Write(tmp / "tree/f", "kept");
    fs::create_directories(Home());
    fs::create_directory_symlink(tmp / "theirs/files", Home() + "/files");
    const Result<Trashed> trashed = Move(tmp / "tree", tmp / "tree/f", false);
    EXPECT_EQ(Why(trashed),
        "Cannot move " + tmp / "tree/f to the trash: no trash can be made: " + Home() + "/files is not a directory.");
    EXPECT_EQ(ReadAll(tmp / "tree/f"), "kept");
    EXPECT_TRUE(fs::is_empty(tmp / "theirs/files"));
}

} // namespace

} // namespace velmora

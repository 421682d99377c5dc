#include "platform/Trash.h"

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Joined by append: g++ 12 at -O3 takes "f" + std::to_string(i) for an overlap.
std::string Numbered(std::string prefix, int i) {
    return prefix.append(std::to_string(i));
}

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
    static Trashed Move(const std::string& root, const std::string& path, bool isDirectory) {
        const TrashItem item { root, path, isDirectory };
        const TrashCheck check = CheckForTrash(item);
        if (!check.error.empty()) {
            Trashed refused;
            refused.error = check.error;
            return refused;
        }
        return MoveToTrash(item, check);
    }
    TempDir tmp;

private:
    std::optional<std::string> m_data;
};

TEST_F(TrashTest, MovesWholeToTheHomeTrashUnderNamesOfTheirOwn) {
    fs::create_directories(tmp / "tree/videos/deep");
    Write(tmp / "tree/videos/deep/clip", "frames");
    Write(tmp / "tree/videos/list", "one");
    const Trashed directory = Move(tmp / "tree", tmp / "tree/videos", true);
    ASSERT_TRUE(directory.moved) << directory.error;
    EXPECT_EQ(directory.trash, Home());
    EXPECT_EQ(directory.name, "videos");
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
        const Trashed file = Move(tmp / "tree", tmp / "tree" + "/" + name, false);
        ASSERT_TRUE(file.moved) << file.error;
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
        const Trashed trashed = Move(tmp.path(), c.path, c.isDirectory);
        EXPECT_FALSE(trashed.moved) << c.name;
        EXPECT_NE(trashed.error.find("Cannot move " + c.path + " to the trash: "), std::string::npos) << c.name;
        EXPECT_NE(trashed.error.find(c.says), std::string::npos) << c.name << ": " << trashed.error;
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
    const Trashed trashed = Move(tmp.path(), tmp / "locked/file", false);
    chmod((tmp / "locked").c_str(), 0755);
    EXPECT_FALSE(trashed.moved);
    EXPECT_NE(trashed.error.find("Permission denied"), std::string::npos) << trashed.error;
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

    Trashed trashed = Move(work, work + "/d", true);
    ASSERT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, own);
    EXPECT_EQ(ReadAll(own + "/files/d/f"), "far");
    EXPECT_EQ(ReadInfo(own + "/info/d.trashinfo").path, work.substr(top.size() + 1) + "/d");

    // Reached through a link from the home trash's file system: still the
    // trash at the top of the item's own.
    fs::create_directories(work + "/e");
    fs::create_directory_symlink(work, tmp / "link");
    trashed = Move(tmp / "link", tmp / "link/e", true);
    ASSERT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, own);
    EXPECT_EQ(ReadInfo(own + "/info/e.trashinfo").path, work.substr(top.size() + 1) + "/e");

    // A sticky shared trash is used before one's own, with a directory per user.
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    Write(work + "/g", "shared");
    trashed = Move(work, work + "/g", false);
    EXPECT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, shared + "/" + uid);
    EXPECT_EQ(ReadAll(shared + "/" + uid + "/files/g"), "shared");
    fs::remove_all(shared);

    // Where no trash can be made there, nothing moves: never to the home trash by copying.
    fs::remove_all(own);
    Write(own, "in the way");
    Write(work + "/h", "stays");
    trashed = Move(work, work + "/h", false);
    EXPECT_FALSE(trashed.moved);
    EXPECT_NE(trashed.error.find("no trash can be made on its file system (" + top + ")"), std::string::npos)
        << trashed.error;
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
        const TrashCheck check = CheckForTrash({ c.root, c.path, true });
        EXPECT_TRUE(check.refused) << c.path;
        EXPECT_EQ(check.error, c.says);
    }
    EXPECT_TRUE(fs::is_directory(Home() + "/files/old"));
}

// What the question named is what moves: a link, a file or a directory put
// in its place or its parent's after the check is refused, and nothing
// changes, also on a path longer than one call of the kernel takes.
TEST_F(TrashTest, WhatChangedAfterTheCheckIsNotMoved) {
    fs::create_directories(tmp / "elsewhere");
    Write(tmp / "elsewhere/victim", "not scanned");
    const std::string deep = "d/" + std::string(200, 'n') + "/" + std::string(200, 'n');
    const struct {
        const char* name;
        std::string below; // the item's parent below the root
        std::function<void(const std::string& parent)> swap;
    } cases[] = {
        { "parent swapped for a link", "a/b",
            [&](const std::string& parent) {
                fs::rename(parent, parent + ".orig");
                fs::create_directory_symlink(tmp / "elsewhere", parent);
            } },
        { "file replaced under its name", "a/b",
            [&](const std::string& parent) {
                Write(parent + "/victim.new", "new");
                fs::rename(parent + "/victim.new", parent + "/victim");
            } },
        { "parent replaced, the same file linked in it", "a/b",
            [&](const std::string& parent) {
                fs::rename(parent, parent + ".orig");
                fs::create_directory(parent);
                fs::create_hard_link(parent + ".orig/victim", parent + "/victim");
            } },
        { "a link far down a long path", deep,
            [&](const std::string&) {
                fs::rename(tmp / "root/d", tmp / "root/d.orig");
                fs::create_directory_symlink(tmp / "elsewhere", tmp / "root/d");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp / "root");
        std::string parent = tmp / "root";
        for (std::size_t begin = 0; begin < c.below.size();) {
            const std::size_t end = std::min(c.below.find('/', begin), c.below.size());
            parent.append("/").append(c.below, begin, end - begin);
            fs::create_directories(parent);
            begin = end + 1;
        }
        Write(parent + "/victim", "scanned");
        const TrashItem item { tmp / "root", parent + "/victim", false };
        const TrashCheck check = CheckForTrash(item);
        ASSERT_EQ(check.error, "");
        c.swap(parent);
        const Trashed trashed = MoveToTrash(item, check);
        EXPECT_FALSE(trashed.moved);
        EXPECT_EQ(trashed.error, item.path + " changed since the scan: it was not moved.");
        EXPECT_EQ(ReadAll(tmp / "elsewhere/victim"), "not scanned");
        EXPECT_FALSE(fs::exists(Home() + "/files/victim"));
        if (fs::exists(Home() + "/info")) {
            EXPECT_TRUE(fs::is_empty(Home() + "/info"));
        }
    }
    // Unchanged, the long path moves.
    fs::remove(tmp / "root/d");
    fs::rename(tmp / "root/d.orig", tmp / "root/d");
    const Trashed trashed = Move(tmp / "root", tmp / "root/" + deep + "/victim", false);
    ASSERT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(ReadAll(Home() + "/files/victim"), "scanned");
    EXPECT_EQ(ReadInfo(Home() + "/info/victim.trashinfo").path,
        fs::canonical(tmp.path()).string() + "/root/" + deep + "/victim");
}

// While another thread keeps swapping the trash directory for a link to a
// directory of its own, every item lands in the trash that was checked, with
// its info file, or stays where it was: none goes where the link points.
// Run on the home trash and, where /dev/shm is a file system of its own, on
// its top directory's .Trash-$uid.
void RaceTheTrash(const std::string& trash, const std::string& work) {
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
        const std::string name = Numbered("f", i);
        Write(work + "/tree/" + name, name);
        const TrashItem item { work + "/tree", work + "/tree/" + name, false };
        const TrashCheck check = CheckForTrash(item);
        moved += MoveToTrash(item, check).moved;
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(work + "/theirs/files"));
    EXPECT_TRUE(fs::is_empty(work + "/theirs/info"));
    int inTrash = 0;
    for (int i = 0; i < kMoves; ++i) {
        const std::string name = Numbered("f", i);
        const bool there = fs::exists(trash + "/files/" + name);
        EXPECT_NE(there, fs::exists(work + "/tree/" + name)) << name;
        EXPECT_EQ(there, fs::exists(trash + "/info/" + name + ".trashinfo")) << name;
        inTrash += there;
    }
    EXPECT_EQ(inTrash, moved);
}

TEST_F(TrashTest, ATrashSwappedForALinkAfterItsCheckTakesNothing) {
    RaceTheTrash(Home(), tmp / "home");
    const std::string top = "/dev/shm";
    const SecondTop second(top, tmp.path());
    if (!second.usable)
        return;
    const std::string own = top + "/.Trash-" + std::to_string(geteuid());
    const std::string work = top + "/velmora-trash-race-" + std::to_string(getpid());
    RaceTheTrash(own, work);
    fs::remove_all(own);
    fs::remove_all(work);
}

// A trash folder that is a link (or not ours) is not used.
TEST_F(TrashTest, ATrashThatIsALinkIsNotUsed) {
    fs::create_directories(tmp / "theirs/files");
    fs::create_directories(tmp / "theirs/info");
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "tree");
    Write(tmp / "tree/f", "kept");
    fs::create_directory_symlink(tmp / "theirs", Home());
    Trashed trashed = Move(tmp / "tree", tmp / "tree/f", false);
    EXPECT_EQ(trashed.error,
        "Cannot move " + tmp / "tree/f to the trash: no trash can be made: " + Home() + " is not a directory.");
    fs::remove(Home());
    fs::create_directories(Home());
    fs::create_directory_symlink(tmp / "theirs/files", Home() + "/files");
    trashed = Move(tmp / "tree", tmp / "tree/f", false);
    EXPECT_EQ(trashed.error,
        "Cannot move " + tmp / "tree/f to the trash: no trash can be made: " + Home() + "/files is not a directory.");
    EXPECT_EQ(ReadAll(tmp / "tree/f"), "kept");
    EXPECT_TRUE(fs::is_empty(tmp / "theirs/files"));
    EXPECT_TRUE(fs::is_empty(tmp / "theirs/info"));
}

} // namespace

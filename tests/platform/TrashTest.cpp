#include "platform/Trash.h"

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
    TempDir tmp;

private:
    std::optional<std::string> m_data;
};

TEST_F(TrashTest, MovesWholeToTheHomeTrashUnderNamesOfTheirOwn) {
    fs::create_directories(tmp / "tree/videos/deep");
    Write(tmp / "tree/videos/deep/clip", "frames");
    Write(tmp / "tree/videos/list", "one");
    const Trashed directory = MoveToTrash(tmp / "tree/videos", true);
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
        const Trashed file = MoveToTrash(tmp / "tree" + "/" + name, false);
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
        { "the trash itself", tmp / "data/Trash/info", true, tmp / "data", "it is in the trash" },
    };
    for (const auto& c : cases) {
        setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        const Trashed trashed = MoveToTrash(c.path, c.isDirectory);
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
    const Trashed trashed = MoveToTrash(tmp / "locked/file", false);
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
    struct stat shm { };
    struct stat here { };
    const std::string top = "/dev/shm";
    if (stat(top.c_str(), &shm) != 0 || stat(tmp.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev
        || access(top.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at " << top;
    const std::string uid = std::to_string(geteuid());
    const std::string own = top + "/.Trash-" + uid;
    const std::string shared = top + "/.Trash";
    if (fs::exists(own) || fs::exists(shared))
        GTEST_SKIP() << "a trash is already on " << top << "; left alone";
    const std::string work = top + "/velmora-trash-test-" + std::to_string(getpid());
    fs::create_directories(work + "/d");
    Write(work + "/d/f", "far");

    Trashed trashed = MoveToTrash(work + "/d", true);
    ASSERT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, own);
    EXPECT_EQ(ReadAll(own + "/files/d/f"), "far");
    EXPECT_EQ(ReadInfo(own + "/info/d.trashinfo").path, work.substr(top.size() + 1) + "/d");

    // Reached through a link from the home trash's file system: still the
    // trash at the top of the item's own.
    fs::create_directories(work + "/e");
    fs::create_directory_symlink(work, tmp / "link");
    trashed = MoveToTrash(tmp / "link/e", true);
    ASSERT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, own);
    EXPECT_EQ(ReadInfo(own + "/info/e.trashinfo").path, work.substr(top.size() + 1) + "/e");

    // A sticky shared trash is used before one's own, with a directory per user.
    fs::create_directory(shared);
    chmod(shared.c_str(), 01777);
    Write(work + "/g", "shared");
    trashed = MoveToTrash(work + "/g", false);
    EXPECT_TRUE(trashed.moved) << trashed.error;
    EXPECT_EQ(trashed.trash, shared + "/" + uid);
    EXPECT_EQ(ReadAll(shared + "/" + uid + "/files/g"), "shared");
    fs::remove_all(shared);

    // Where no trash can be made there, nothing moves: never to the home trash by copying.
    fs::remove_all(own);
    Write(own, "in the way");
    Write(work + "/h", "stays");
    trashed = MoveToTrash(work + "/h", false);
    EXPECT_FALSE(trashed.moved);
    EXPECT_NE(trashed.error.find("no trash can be made on its file system (" + top + ")"), std::string::npos)
        << trashed.error;
    EXPECT_EQ(ReadAll(work + "/h"), "stays");
    EXPECT_FALSE(fs::exists(Home() + "/files/h"));
    fs::remove(own);
    fs::remove_all(work);
}

} // namespace

/*
 * Checks against a real temporary tree and the kernel's inotify that a DirWatch reports changes
 * under the keys its directories were added by, falls silent on those forgotten, and holds one
 * kernel watch a directory. The fixture makes the directories and one watch; readers given that
 * watch add to it as they open paths. Each test then changes files and compares the lines of Seen
 * with those due. Taking the changes empties the queue, so every Seen call is also the starting
 * point of the next step.
 */
#include "platform/DirWatch.h"

#include "platform/DirReader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/stat.h>

namespace velmora {

namespace {

// Sorted and without repeats, because one file operation can raise several inotify events and the
// tests ask only which names changed. A file made in /r/sub gives "/r/sub : made", a lost stretch
// of events just "overflow".
std::vector<std::string> Seen(DirWatch& watch) {
    std::vector<std::string> seen;
    for (const WatchChange& change : watch.Take())
        seen.push_back(change.overflow ? "overflow" : change.directory + " : " + change.name);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
}

// The zero timeout makes poll answer at once, so this can also prove that nothing is waiting. That
// works without a sleep because inotify queues an event before the call that caused it returns.
bool Readable(const DirWatch& watch) {
    pollfd ready { watch.Descriptor(), POLLIN, 0 };
    return poll(&ready, 1, 0) == 1;
}

// An empty batch marks the end. A failed ASSERT leaves only this helper, not the test that called
// it.
void ReadWhole(DirReader& reader) {
    while (true) {
        const auto batch = reader.Read();
        ASSERT_TRUE(batch);
        if (batch->empty())
            break;
    }
}

class DirWatchTest : public ::testing::Test {
protected:
    DirWatchTest() {
        mkdir((tmp / "root").c_str(), 0755);
        mkdir((tmp / "root/sub").c_str(), 0755);
        root = tmp / "root";
    }
    // Declared before the watch, so it is made first and destroyed last.
    TempDir tmp;
    std::string root;
    std::unique_ptr<DirWatch> watch = MakeDirWatch();
};

// The system reader adds each directory once open, and whatever a change is,
// it comes under the directory's key, also where a reader reached it
// through another reader's descriptor.
TEST_F(DirWatchTest, ChangesComeUnderTheKeysTheReadersWatchedBy) {
    const std::unique_ptr<SharedDirReader> reader = MakeSystemDirReader();
    reader->SetWatch(watch.get());
    ASSERT_TRUE(reader->OpenRoot(root));
    ReadWhole(*reader);
    const std::string alias = reader->PathForRoot(root);
    ASSERT_FALSE(alias.empty());
    const std::unique_ptr<SharedDirReader> worker = MakeSystemDirReader();
    ASSERT_TRUE(worker->Open(alias + "/sub", alias.size(), kNotTold));
    // The path opened runs through the other reader's descriptor, while the key handed over is the
    // plain one; the changes expected below bear the plain one.
    EXPECT_TRUE(worker->WatchOpen(*watch, root + "/sub"));
    EXPECT_EQ(watch->Watched(), 2u);
    EXPECT_FALSE(Readable(*watch));

    Write(root + "/sub/made", "x");
    EXPECT_TRUE(Readable(*watch));
    EXPECT_EQ(Seen(*watch), std::vector<std::string> { root + "/sub : made" });
    EXPECT_FALSE(Readable(*watch));
    // A rename between two watched directories is a change in both: the name left sub and another
    // arrived in root.
    ASSERT_EQ(std::rename((root + "/sub/made").c_str(), (root + "/moved").c_str()), 0);
    EXPECT_EQ(Seen(*watch), (std::vector<std::string> { root + " : moved", root + "/sub : made" }));
    // Grows the file to a size beyond 32 bits without writing any data: a change of size alone
    // must be reported too.
    ASSERT_EQ(truncate((root + "/moved").c_str(), 5'000'000'000), 0);
    EXPECT_EQ(Seen(*watch), std::vector<std::string> { root + " : moved" });
    ASSERT_EQ(std::remove((root + "/moved").c_str()), 0);
    // Held open, a directory removed is not gone yet.
    worker->EndRun();
    reader->EndRun();
    ASSERT_EQ(rmdir((root + "/sub").c_str()), 0);
    const std::vector<std::string> gone = Seen(*watch);
    // Counted rather than compared whole, since the removal of "moved" above has not been taken
    // yet and may stand in the same list.
    EXPECT_TRUE(std::count(gone.begin(), gone.end(), root + " : sub")) << ::testing::PrintToString(gone);
    // The kernel dropped the watch of the directory gone.
    EXPECT_EQ(watch->Watched(), 1u);
}

TEST_F(DirWatchTest, ForgottenDirectoriesSayNothingMore) {
    const std::unique_ptr<SharedDirReader> reader = MakeSystemDirReader();
    reader->SetWatch(watch.get());
    for (const std::string& path : { root, root + "/sub" }) {
        ASSERT_TRUE(reader->Open(path, root.size(), kNotTold));
        ReadWhole(*reader);
    }
    // Forgetting takes the directory itself as well as what is below it: of root and root/sub only
    // root stays.
    watch->ForgetBelow(root + "/sub");
    EXPECT_EQ(watch->Watched(), 1u);
    Write(root + "/sub/quiet", "x");
    EXPECT_EQ(Seen(*watch), std::vector<std::string>());
    // Added again, as a recalculation reads it: heard again.
    ASSERT_TRUE(reader->Open(root + "/sub", root.size(), kNotTold));
    Write(root + "/sub/heard", "x");
    EXPECT_EQ(Seen(*watch), std::vector<std::string> { root + "/sub : heard" });
    // From root down both go, the one added again included, so the count falls from 2 to 0.
    watch->ForgetBelow(root);
    EXPECT_EQ(watch->Watched(), 0u);
    Write(root + "/also-quiet", "x");
    EXPECT_EQ(Seen(*watch), std::vector<std::string>());
    EXPECT_FALSE(watch->LimitReached());
    EXPECT_EQ(watch->Unwatched(), std::vector<std::string>());
}

// The process's watches in the kernel, over all its inotify queues.
std::size_t KernelWatches() {
    std::size_t count = 0;
    // An inotify descriptor's fdinfo file has one "inotify wd:" line for each watch. A descriptor
    // closed meanwhile gives a stream that does not open and adds nothing.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);)
            count += line.starts_with("inotify wd:");
    }
    return count;
}

// A directory's siblings that sort between "a" and "a/" do not keep what is
// below "a" from being forgotten; read again by another thread, as a
// recount's workers do, each directory keeps its one watch in the kernel.
TEST_F(DirWatchTest, RecountsKeepOneWatchADirectoryAndForgetWhatIsBelow) {
    // In byte order space, "-" and "." come before "/", so "a b", "a-2" and "a.old" all stand
    // between "a" and "a/x". A walk that stopped at the first name not below "a" would miss "a/x".
    for (const char* made : { "a", "a/x", "a.old", "a b", "a-2" })
        ASSERT_EQ(mkdir((root + "/" + made).c_str(), 0755), 0);
    const std::vector<std::string> below { root + "/a", root + "/a/x" };
    const auto readAll = [&](const std::vector<std::string>& paths) {
        const std::unique_ptr<SharedDirReader> reader = MakeSystemDirReader();
        reader->SetWatch(watch.get());
        for (const std::string& path : paths) {
            ASSERT_TRUE(reader->Open(path, root.size(), kNotTold));
            ReadWhole(*reader);
        }
        reader->EndRun();
    };
    readAll({ root, root + "/sub", below[0], below[1], root + "/a.old", root + "/a b", root + "/a-2" });
    ASSERT_EQ(watch->Watched(), 7u);
    const std::size_t before = KernelWatches();

    watch->ForgetBelow(root + "/a");
    EXPECT_EQ(watch->Watched(), 5u);
    Write(root + "/a/x/quiet", "x");
    EXPECT_EQ(Seen(*watch), std::vector<std::string>());
    // Joined at once, so the checks that follow see the finished reading; what matters is only
    // that another thread added the watches.
    std::thread([&] { readAll(below); }).join();
    EXPECT_EQ(watch->Watched(), 7u);
    EXPECT_EQ(KernelWatches(), before) << "the same watches again, none doubled";
    EXPECT_EQ(Seen(*watch), std::vector<std::string>());
    Write(root + "/a/x/heard", "x");
    EXPECT_EQ(Seen(*watch), std::vector<std::string> { root + "/a/x : heard" });
    EXPECT_EQ(KernelWatches(), before);
}

} // namespace

} // namespace velmora

#include "scan/MoveToTrash.h"

#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "scan/Recalculate.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Runs a step of a test's when the question is up, before it is answered.
class AskingHost : public TestHost {
public:
    Answer Ask(const Prompt& prompt) override {
        if (std::holds_alternative<ConfirmTrash>(prompt) && atQuestion)
            std::exchange(atQuestion, {})();
        return TestHost::Ask(prompt);
    }
    std::function<void()> atQuestion;
};

// The working directory, put back when it goes.
class KeptDirectory {
public:
    KeptDirectory()
        : m_kept(fs::current_path()) { }
    ~KeptDirectory() { fs::current_path(m_kept); }
    KeptDirectory(const KeptDirectory&) = delete;
    KeptDirectory& operator=(const KeptDirectory&) = delete;

private:
    fs::path m_kept;
};

// A tree scanned by the real reader, its trash in a directory of its own.
class TrashCommandTest : public SnapshotTest {
protected:
    TrashCommandTest() {
        Global::FileThreshold = 10000;
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            m_data = data;
        setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        fs::create_directories(tmp / "t/videos/2024/raw");
        fs::create_directories(tmp / "t/docs");
        MakeFile(tmp / "t/videos/2024/raw/a.mov", 3 << 20);
        MakeFile(tmp / "t/videos/2024/b.mov", 20000);
        MakeFile(tmp / "t/videos/small", 10);
        MakeFile(tmp / "t/docs/big.pdf", 50000);
        MakeFile(tmp / "t/docs/note", 100);
        MakeFile(tmp / "t/top", 5);
        Scan();
    }
    ~TrashCommandTest() override {
        if (m_data)
            setenv("XDG_DATA_HOME", m_data->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // As the window scans: reading ahead, through the system's reader.
    static std::unique_ptr<DirReader> Reader() { return MakeReadAheadReader(MakeSystemDirReader, 4); }
    void Scan(const std::string& startText) { ScanStartText(items, host, *Reader(), startText); }
    void Scan() { Scan(root); }
    TrashOutcome Trash(const std::string& key, Answer answer = Answer::Yes) {
        host.answers = { answer };
        return MoveToTrashCommand(items, host, key, TrashMover {});
    }
    const std::string root = tmp / "t";
    ItemStore items;
    AskingHost host;

private:
    std::optional<std::string> m_data;
};

// After each move every figure is what a fresh scan of what is left gives,
// and the list shows the parent's view.
TEST_F(TrashCommandTest, MovesAndTakesOutAsAFreshScanCounts) {
    const struct {
        std::string key;
        std::string question;
    } moves[] = {
        { root + "/videos/2024", "Move " + root + "/videos/2024 to the trash?\r3,166,208 bytes in 2 files." },
        { root + "/docs/big.pdf", "Move " + root + "/docs/big.pdf to the trash?\r53,248 bytes in 1 file." },
        { root + "/videos", "Move " + root + "/videos to the trash?\r4,096 bytes in 1 file." },
    };
    for (const auto& move : moves) {
        host.prompts.clear();
        EXPECT_EQ(Trash(move.key), TrashOutcome::Moved) << move.key;
        ASSERT_EQ(host.prompts.size(), 1u);
        EXPECT_EQ(host.prompts[0].text, move.question);
        EXPECT_EQ(host.prompts[0].buttons, Buttons::YesNo);
        EXPECT_EQ(host.prompts[0].defaultButton, DefaultButton::Second) << "No is the default";
        EXPECT_EQ(SortedDump(items), ScanDump(root)) << move.key;
        EXPECT_EQ(StatsDump(items), ScanStatsDump(root)) << move.key;
        EXPECT_EQ(host.list.back(), move.key.substr(0, move.key.find_last_of('/')));
        EXPECT_TRUE(fs::exists(tmp / "data/Trash/files" + move.key.substr(move.key.find_last_of('/'))));
    }
}

// A file of two links counted once: after one link goes, a Recalculate
// where the other is counts it there, as a fresh scan does.
TEST_F(TrashCommandTest, HardLinkLeftCountsAgainAfterARecalculate) {
    Global::HardLinksOnce = true;
    fs::create_hard_link(root + "/docs/big.pdf", root + "/linked.pdf");
    items.Clear();
    Scan();
    EXPECT_EQ(Trash(root + "/linked.pdf"), TrashOutcome::Moved);
    auto reader = MakeSystemDirReader();
    Recalculate(items, host, *reader, root + "/docs");
    EXPECT_EQ(SortedDump(items), ScanDump(root));
    EXPECT_EQ(StatsDump(items), ScanStatsDump(root));
}

// A directory changed since the scan and recalculated: its statistics and
// those below it are a fresh scan's, those elsewhere as they were.
TEST_F(TrashCommandTest, RecalculatedStatisticsAreAFreshScans) {
    fs::remove(root + "/docs/note");
    fs::create_directory(root + "/docs/new");
    MakeFile(root + "/docs/new/photo.PNG", 70000);
    MakeFile(root + "/docs/old.tar.gz", 900);
    const timespec times[2] = { { 0, UTIME_OMIT }, { -400000000, 0 } }; // 1957
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/docs/old.tar.gz").c_str(), times, 0), 0);
    for (const bool diskUsage : { false, true }) {
        Global::DiskUsage = diskUsage;
        if (diskUsage) {
            items.Clear();
            Scan();
        }
        Recalculate(items, host, *Reader(), root + "/docs");
        EXPECT_EQ(SortedDump(items), ScanDump(root)) << diskUsage;
        EXPECT_EQ(StatsDump(items), ScanStatsDump(root)) << diskUsage;
        EXPECT_NE(StatsDump(items).find(root + "/docs\ttype\ttar.gz\t0\t1\t"), std::string::npos);
    }
}

TEST_F(TrashCommandTest, RefusedDeclinedAndFailedLeaveEverything) {
    const std::string before = SortedDump(items);
    EXPECT_EQ(Trash(root + "/typo"), TrashOutcome::Refused);
    EXPECT_EQ(host.prompts.back().text, root + "/typo is not an item of the scan: it cannot be moved to the trash.");
    EXPECT_EQ(Trash(root), TrashOutcome::Refused);
    EXPECT_EQ(host.prompts.back().text, root + " is a root of the scan: it cannot be moved to the trash.");
    EXPECT_EQ(Trash(root + "/docs", Answer::No), TrashOutcome::Declined);
    EXPECT_TRUE(fs::exists(root + "/docs"));
    // Gone meanwhile: the system's reason, and the store as it was.
    fs::rename(root + "/docs", tmp / "elsewhere");
    EXPECT_EQ(Trash(root + "/docs"), TrashOutcome::Failed);
    EXPECT_EQ(host.prompts.back().text, "Cannot move " + root + "/docs to the trash: No such file or directory.");
    EXPECT_EQ(host.prompts.back().icon, Icon::Warning);
    EXPECT_EQ(SortedDump(items), before);

    // Several roots: "Entire System" holds them and is refused too.
    items.Clear();
    fs::create_directories(tmp / "u");
    auto reader = MakeSystemDirReader();
    ScanStartText(items, host, *reader, root + ";" + (tmp / "u"));
    EXPECT_EQ(Trash(kEntireSystem), TrashOutcome::Refused);
    EXPECT_EQ(host.prompts.back().text, "\"Entire System\" cannot be moved to the trash.");
    EXPECT_EQ(Trash(tmp / "u"), TrashOutcome::Refused);
    EXPECT_TRUE(fs::exists(tmp / "u"));
}

// Between the question and the move, a parent swapped for a link to a tree
// of the same names, or the file replaced under its name: the move is
// refused, the item named stays, and so does what the link leads to.
TEST_F(TrashCommandTest, ChangedBetweenTheQuestionAndTheMoveIsNotMoved) {
    fs::create_directories(tmp / "elsewhere");
    MakeFile(tmp / "elsewhere/b.mov", 7);
    const struct {
        const char* name;
        std::function<void()> swap;
    } cases[] = {
        { "parent swapped for a link",
            [&] {
                fs::rename(root + "/videos/2024", root + "/videos/2024.orig");
                fs::create_directory_symlink(tmp / "elsewhere", root + "/videos/2024");
            } },
        { "file replaced under its name",
            [&] {
                MakeFile(root + "/videos/2024/b.new", 20000);
                fs::rename(root + "/videos/2024/b.new", root + "/videos/2024/b.mov");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = SortedDump(items);
        host.atQuestion = c.swap;
        EXPECT_EQ(Trash(root + "/videos/2024/b.mov"), TrashOutcome::Failed);
        EXPECT_EQ(host.prompts.back().text, root + "/videos/2024/b.mov changed since the scan: it was not moved.");
        EXPECT_EQ(SortedDump(items), before);
        if (fs::is_symlink(root + "/videos/2024")) {
            fs::remove(root + "/videos/2024");
            fs::rename(root + "/videos/2024.orig", root + "/videos/2024");
        }
        EXPECT_TRUE(fs::exists(tmp / "elsewhere/b.mov"));
        EXPECT_TRUE(fs::exists(root + "/videos/2024/b.mov"));
        EXPECT_FALSE(fs::exists(tmp / "data/Trash/files/b.mov"));
    }
}

// The question's line on files linked outside the item, or "" for none.
std::string LinksNote(const MessageBoxRequest& question) {
    const std::size_t first = question.text.find('\r');
    const std::size_t second = question.text.find('\r', first + 1);
    return second == std::string::npos ? std::string() : question.text.substr(second + 1);
}

// Only files with links outside the item keep space used after it goes, each
// once, by the counting in force; a directory that cannot be read leaves the
// count a lower bound.
TEST_F(TrashCommandTest, TheQuestionTellsOfFilesLinkedOutside) {
    // Root reads every directory: the unreadable one is read by nobody.
    if (geteuid() == 0)
        RunAsNobody("TrashCommandTest.TheQuestionTellsOfFilesLinkedOutside");
    fs::create_directories(tmp / "out");
    MakeFile(root + "/docs/full", 30000, 30000);
    // Its disk usage, as the question writes it.
    const auto used = [](const std::string& path) {
        struct stat st { };
        stat(path.c_str(), &st);
        const std::string digits = std::to_string(static_cast<long long>(st.st_blocks) * 512);
        std::string grouped;
        for (std::size_t at = 0; at < digits.size(); ++at) {
            if (at > 0 && (digits.size() - at) % 3 == 0)
                grouped += ',';
            grouped += digits[at];
        }
        return grouped;
    };
    const std::string raw = root + "/videos/2024/raw";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string key;
        std::function<std::string()> note;
        bool diskUsage = false;
        bool unreadable = false;
    } cases[] = {
        { "a file with a second link outside", [&] { fs::create_hard_link(root + "/docs/big.pdf", tmp / "out/1"); },
            root + "/docs/big.pdf", [] { return "It has other links: about 53,248 bytes stay used."; } },
        { "a file without", [] {}, root + "/docs/big.pdf", [] { return ""; } },
        { "a directory whose files' links are all inside",
            [&] {
                fs::create_hard_link(root + "/videos/2024/b.mov", root + "/videos/b2.mov");
                fs::create_hard_link(raw + "/a.mov", raw + "/a2.mov");
            },
            root + "/videos", [] { return ""; } },
        { "a directory with two files linked outside, one of three links of which two inside",
            [&] {
                fs::create_hard_link(root + "/videos/2024/b.mov", tmp / "out/b");
                fs::create_hard_link(raw + "/a.mov", root + "/videos/a2.mov");
                fs::create_hard_link(raw + "/a.mov", tmp / "out/a");
                fs::create_hard_link(root + "/videos/small", root + "/videos/2024/small");
            },
            root + "/videos", [] { return "2 of its files have other links: about 3,166,208 bytes stay used."; } },
        { "by disk usage", [&] { fs::create_hard_link(root + "/docs/full", tmp / "out/full"); }, root + "/docs",
            [&] { return "1 of its files has other links: about " + used(root + "/docs/full") + " bytes stay used."; },
            true },
        { "an unreadable directory skipped",
            [&] {
                fs::create_hard_link(root + "/videos/2024/b.mov", tmp / "out/b");
                fs::create_hard_link(raw + "/a.mov", tmp / "out/a");
            },
            root + "/videos",
            [] { return "At least 1 of its files has other links: about 20,480 bytes or more stay used."; }, false,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && geteuid() == 0)
            continue;
        Global::DiskUsage = c.diskUsage;
        c.make();
        items.Clear();
        Scan();
        if (c.unreadable)
            fs::permissions(raw, fs::perms::none);
        host.prompts.clear();
        EXPECT_EQ(Trash(c.key, Answer::No), TrashOutcome::Declined);
        fs::permissions(raw, fs::perms::owner_all);
        ASSERT_EQ(host.prompts.size(), 1u);
        EXPECT_EQ(LinksNote(host.prompts[0]), c.note());
        for (const std::string& link : { tmp / "out/1", tmp / "out/a", tmp / "out/b", tmp / "out/full",
                 root + "/videos/b2.mov", raw + "/a2.mov", root + "/videos/a2.mov", root + "/videos/2024/small" })
            fs::remove(link);
    }
}

// The walk before the question lets the window answer after every entry, in
// a wide and deep directory alike, and Stop ends it: nothing is asked, and
// nothing moves.
TEST_F(TrashCommandTest, TheWalkForLinksPumpsAndStops) {
    std::string deep = root + "/many";
    for (int i = 0; i < 300; ++i)
        deep += "/d";
    fs::create_directories(deep);
    for (int i = 0; i < 3000; ++i)
        MakeFile(root + "/many/" + std::to_string(i), 1);
    fs::create_hard_link(root + "/many/7", deep + "/inside");
    fs::create_hard_link(root + "/many/8", tmp / "outside");
    fs::create_hard_link(deep + "/inside", tmp / "outside2");
    items.Clear();
    Scan();

    host.pumps = 0;
    host.prompts.clear();
    EXPECT_EQ(Trash(root + "/many", Answer::No), TrashOutcome::Declined);
    EXPECT_GE(host.pumps, 3000 + 300);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(LinksNote(host.prompts[0]), "2 of its files have other links: about 8,192 bytes stay used.");

    host.pumps = 0;
    host.prompts.clear();
    host.onPump = [&](int pump) {
        if (pump == 1000)
            host.iStop = 1;
    };
    EXPECT_EQ(Trash(root + "/many"), TrashOutcome::Stopped);
    EXPECT_EQ(host.pumps, 1000);
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(fs::exists(root + "/many/7"));
    EXPECT_NE(items.Find(root + "/many"), nullptr);
}

// A relative root is reached by the path from "/" it had when scanned, so
// after the working directory changed (Command Prompt changes it) the item
// moved is still the one scanned, not one of the same name below the new
// working directory. Read partly from there by a Recalculate, the root's
// items come from two trees and none moves until the root is read again.
TEST_F(TrashCommandTest, ARelativeRootStaysTheTreeScanned) {
    const KeptDirectory kept;
    fs::current_path(root);
    Scan(".");
    fs::create_directories(root + "/videos/docs");
    MakeFile(root + "/videos/docs/big.pdf", 50000);
    fs::current_path(root + "/videos");

    EXPECT_EQ(Trash("./docs/big.pdf"), TrashOutcome::Moved);
    EXPECT_FALSE(fs::exists(root + "/docs/big.pdf"));
    EXPECT_TRUE(fs::exists(root + "/videos/docs/big.pdf"));
    EXPECT_TRUE(fs::exists(tmp / "data/Trash/files/big.pdf"));

    const auto reader = Reader();
    Recalculate(items, host, *reader, "./docs");
    ASSERT_NE(items.Find("./docs/big.pdf"), nullptr);
    EXPECT_EQ(Trash("./docs/big.pdf"), TrashOutcome::Failed);
    EXPECT_EQ(host.prompts.back().text, "./docs/big.pdf changed since the scan: it was not moved.");
    EXPECT_TRUE(fs::exists(root + "/videos/docs/big.pdf"));

    Recalculate(items, host, *reader, ".");
    EXPECT_EQ(Trash("./docs/big.pdf"), TrashOutcome::Moved);
    EXPECT_FALSE(fs::exists(root + "/videos/docs/big.pdf"));
}

// A root replaced by another directory after the scan, by its own name or
// the working directory's it was read against: nothing moves from either.
TEST_F(TrashCommandTest, ARootReplacedSinceTheScanMovesNothing) {
    const KeptDirectory kept;
    fs::current_path(root);
    for (const std::string& typed : { root, std::string(".") }) {
        SCOPED_TRACE(typed);
        Scan(typed);
        fs::rename(root, tmp / "t.orig");
        fs::create_directories(root + "/docs");
        MakeFile(root + "/docs/big.pdf", 50000);
        const std::string before = SortedDump(items);
        EXPECT_EQ(Trash(typed + "/docs/big.pdf"), TrashOutcome::Failed);
        EXPECT_EQ(host.prompts.back().text, typed + "/docs/big.pdf changed since the scan: it was not moved.");
        EXPECT_EQ(SortedDump(items), before);
        EXPECT_TRUE(fs::exists(root + "/docs/big.pdf"));
        EXPECT_TRUE(fs::exists(tmp / "t.orig/docs/big.pdf"));
        EXPECT_FALSE(fs::exists(tmp / "data/Trash/files/big.pdf"));
        fs::remove_all(root);
        fs::rename(tmp / "t.orig", root);
        fs::current_path(root);
    }
}

} // namespace

} // namespace velmora

/*
 * Tests what happens between typing the start text and seeing a result. ScanStartText splits the
 * text at semicolons, shortens each path, leaves out paths covered by others with a warning, and
 * scans the rest into the store. The tests then read the outcome from three places: the items in
 * the store, the prompts, status texts and view recorded by the host, and the directories the
 * reader opened.
 */
#include "scan/Go.h"
#include "tests/scan/ScanFixture.h"

namespace velmora {

namespace {

class GoTest : public ScanFixture {
protected:
    // The three files have sizes 1, 10 and 100, so a total tells which of them were counted: 110
    // is all of /usr, 111 the whole tree, and 10 is /usr without share.
    GoTest() {
        reader.AddDir("/", { Sub("tmp"), Sub("usr") });
        reader.AddDir("/tmp", { File("t", 1) });
        reader.AddDir("/usr", { Sub("share"), File("u", 10) });
        reader.AddDir("/usr/share", { File("s", 100) });
    }
    // Keys of the roots and of "Entire System", in store order.
    std::vector<std::string> Tops() const {
        std::vector<std::string> tops;
        for (const ItemPtr& item : items) {
            // A root scanned alone has no parent. Roots given as a list hang below "Entire
            // System", which has no parent itself and so is listed as well.
            if (item->sParent.empty() || item->sParent == kEntireSystem)
                tops.push_back(item->sPath.str());
        }
        return tops;
    }
};

struct StartRow {
    const char* name;
    const char* text;
    // Expected from Tops(); the first of them is also the key the view must show at the end.
    std::vector<std::string> tops;
    double firstSize; // nSize of the store's first item
    std::vector<std::string> promptTexts;
};

class GoStartText : public GoTest, public testing::WithParamInterface<StartRow> { };

TEST_P(GoStartText, MakesRootsAndShowsTheFirst) {
    const StartRow& row = GetParam();
    ScanStartText(items, host, reader, row.text);
    EXPECT_EQ(Tops(), row.tops);
    ASSERT_GT(items.Count(), 0u);
    // Items are numbered from 1. The first one is the root itself, or "Entire System" with the sum
    // of all roots.
    EXPECT_EQ(items.Item(1)->nSize, row.firstSize);
    EXPECT_EQ(host.list, std::vector<std::string> { row.tops.front() });
    std::vector<std::string> texts;
    for (const MessageBoxRequest& prompt : host.prompts)
        texts.push_back(prompt.text);
    EXPECT_EQ(texts, row.promptTexts);
    // Nothing may be left pending once the call returns.
    EXPECT_EQ(items.LastPending(), 0u);
}

// Shared by two rows, because the message names the inner path first and the outer one second
// whichever was typed first.
const char* const kInsideUsr = "Skipped /usr/share: it lies inside /usr, which is part of this scan.";

// A semicolon in the text is enough for "Entire System" to be made, even where one path remains,
// as in "/tmp;". All skipped paths go into one prompt, a line for each. Whole names are compared,
// so /usr/sh does not cover /usr/share. The relative roots sum to 0 because the script holds
// absolute paths only.
INSTANTIATE_TEST_SUITE_P(Texts, GoStartText,
    testing::Values(StartRow { "slash", "/", { "/" }, 111, {} }, StartRow { "trailing", "/usr/", { "/usr" }, 110, {} },
        StartRow { "twoTrailing", "/tmp//", { "/tmp" }, 1, {} },
        StartRow { "redundant", "//usr/./share/", { "/usr/share" }, 100, {} },
        StartRow { "relative", "usr", { "usr" }, 0, {} },
        StartRow { "two", "/tmp;/usr", { "Entire System", "/tmp", "/usr" }, 111, {} },
        StartRow { "twoFinalSeparator", "/tmp;/usr;", { "Entire System", "/tmp", "/usr" }, 111, {} },
        StartRow { "emptyParts", ";/tmp;;/usr;", { "Entire System", "/tmp", "/usr" }, 111, {} },
        StartRow { "onlyOne", "/tmp;", { "Entire System", "/tmp" }, 1, {} },
        StartRow { "samePathTwice", "/tmp;/tmp/", { "Entire System", "/tmp" }, 1,
            { "Skipped /tmp: it is already part of this scan." } },
        // One inside another, in either order: the outer one covers it.
        StartRow { "belowEarlier", "/usr;/usr/share", { "Entire System", "/usr" }, 110, { kInsideUsr } },
        StartRow { "aboveEarlier", "/usr/share;/usr", { "Entire System", "/usr" }, 110, { kInsideUsr } },
        // Each named once, with the outermost it lies in.
        StartRow { "insideOfSeveral", "/usr/share;/tmp;/usr;/usr//share/;/", { "Entire System", "/" }, 111,
            { "Skipped /usr/share: it lies inside /, which is part of this scan.\r"
              "Skipped /tmp: it lies inside /, which is part of this scan.\r"
              "Skipped /usr: it lies inside /, which is part of this scan." } },
        StartRow { "relativeInside", "usr/./share;usr", { "Entire System", "usr" }, 0,
            { "Skipped usr/share: it lies inside usr, which is part of this scan." } },
        StartRow {
            "samePrefixNotInside", "/usr/share;/usr/sh", { "Entire System", "/usr/share", "/usr/sh" }, 100, {} }),
    [](const auto& info) { return std::string(info.param.name); });

struct RootRow {
    std::string typed;
    std::string root;
};

// Repeated("/tmp", "/.", 2) gives "/tmp/./."; with a count of 0 the path comes back unchanged.
std::string Repeated(std::string path, std::string_view part, int times) {
    while (times-- > 0)
        path += part;
    return path;
}

class RootSpelling : public testing::TestWithParam<RootRow> { };

// Only what cannot change the meaning is dropped: doubled and trailing slashes and "." parts. A
// ".." stays, since "a/.." need not lead back to where a stands if a is a link. A path made of
// nothing else still leaves "/" or ".", not an empty text.
TEST_P(RootSpelling, IsTheShortFormTheKernelResolves) {
    EXPECT_EQ(RootPath(GetParam().typed), GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(Paths, RootSpelling,
    testing::Values(RootRow { "/", "/" }, RootRow { "//", "/" }, RootRow { "/.", "/" }, RootRow { "///usr", "/usr" },
        RootRow { "/usr/", "/usr" }, RootRow { "/usr//share/", "/usr/share" },
        RootRow { "/usr/./share/.", "/usr/share" }, RootRow { ".", "." }, RootRow { "./", "." },
        RootRow { "././.", "." }, RootRow { "./a", "a" }, RootRow { "a/./", "a" }, RootRow { "a/..", "a/.." },
        RootRow { "../x/./y", "../x/y" }, RootRow { "/a/../b//", "/a/../b" }, RootRow { ".hidden/...", ".hidden/..." },
        RootRow { std::string(120000, '/'), "/" }, RootRow { Repeated("/tmp", "/.", 50000), "/tmp" }));

// A root is read as typed, a link included; below it a directory that has
// become a link since its parent was read is given up.
TEST_F(GoTest, LinksAreFollowedInTheRootOnly) {
    reader.SetLink("/here", "/usr");
    reader.SetLink("/var", "/");
    // Replaces the real directory of that name, so the file of 100 bytes is out of reach in all
    // rows below.
    reader.SetLink("/usr/share", "/tmp");
    const std::string error = "Error accessing directory /usr/share:\rSuppress further error messages?";
    struct LinkRow {
        const char* text;
        const char* key;
        double size;
        std::vector<std::string> prompts;
    };
    // Scanning /usr gives 10, as share is now a link and is given up with a prompt. Typed as the
    // root, /usr/share is followed to /tmp and gives 1. Links in the middle of a typed path are
    // followed too: /var/usr/share goes by way of / to the same place.
    for (const LinkRow& row : { LinkRow { "/usr", "/usr", 10, { error } },
             LinkRow {
                 "/here", "/here", 10, { "Error accessing directory /here/share:\rSuppress further error messages?" } },
             LinkRow { "/usr/share", "/usr/share", 1, {} }, LinkRow { "/var/usr/share", "/var/usr/share", 1, {} },
             LinkRow { "/tmp;/usr", kEntireSystem, 11, { error } } }) {
        SCOPED_TRACE(row.text);
        // The host serves all rows, so its old prompts have to go or they would be counted for the
        // next row.
        host.prompts.clear();
        ScanStartText(items, host, reader, row.text);
        // The result is stored under the path as typed, not under the target of the link.
        EXPECT_EQ(At(row.key).nSize, row.size);
        std::vector<std::string> texts;
        for (const MessageBoxRequest& prompt : host.prompts)
            texts.push_back(prompt.text);
        EXPECT_EQ(texts, row.prompts);
    }
}

TEST_F(GoTest, WarningsAreOkBoxesWithTheWarningIcon) {
    ScanStartText(items, host, reader, "/tmp;/tmp");
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].buttons, Buttons::OK);
    EXPECT_EQ(host.prompts[0].icon, Icon::Warning);
    EXPECT_TRUE(host.prompts[0].title.empty()); // the application's title
}

// Directories that lie inside others are named before anything is read,
// and nothing is read twice nor met as a duplicate.
TEST_F(GoTest, StartPathsInsideOthersAreSaidBeforeScanning) {
    std::size_t promptsAtFirstOpen = 0;
    // The hook runs before the path is added to Opened(), so an empty list marks the very first
    // opening, and the number of prompts is noted at that moment.
    reader.onOpen = [&](const std::string&) {
        if (reader.Opened().empty())
            promptsAtFirstOpen = host.prompts.size();
    };
    ScanStartText(items, host, reader, "/usr/share;/tmp/;/usr");
    EXPECT_EQ(promptsAtFirstOpen, 1u);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].buttons, Buttons::OK);
    EXPECT_EQ(host.prompts[0].icon, Icon::Warning);
    // /usr/share is read once, as a part of /usr, although it was typed first.
    EXPECT_EQ(reader.Opened(), (std::vector<std::string> { "/tmp", "/usr", "/usr/share" }));
    EXPECT_EQ(At(kEntireSystem).nSize, 111);
}

TEST_F(GoTest, TextWithoutPathScansNothingAndKeepsTheLastResult) {
    ScanStartText(items, host, reader, "/usr");
    // Taken after a real scan, so the loop can show that a text without any path leaves the store
    // and the view alone.
    const std::size_t count = items.Count();
    for (const char* text : { "", ";", ";;" }) {
        SCOPED_TRACE(text);
        host.prompts.clear();
        ScanStartText(items, host, reader, text);
        ASSERT_EQ(host.prompts.size(), 1u);
        EXPECT_EQ(host.prompts[0].text, "Please type the directory to scan, or several separated by semicolons.");
        EXPECT_EQ(items.Count(), count);
        EXPECT_EQ(host.list, std::vector<std::string> { "/usr" });
    }
}

TEST_F(GoTest, NewGoEmptiesTheStore) {
    ScanStartText(items, host, reader, "/usr");
    ScanStartText(items, host, reader, "/tmp");
    EXPECT_EQ(Tops(), std::vector<std::string> { "/tmp" });
    // The file in /tmp gets no item of its own here, so the directory is the only one left.
    EXPECT_EQ(items.Count(), 1u);
}

// Stop ends only the run in progress; the next path's run takes up what it
// left pending, and the view comes at the end all the same.
TEST_F(GoTest, StopEndsOnlyTheRunInProgress) {
    bool stopped = false;
    host.onPump = [&](int) {
        // Once /usr/share is in the store, /usr has been read at least in part while share may
        // still wait, so the stop leaves work behind. The flag makes sure it is asked for once
        // only.
        if (!stopped && items.Find("/usr/share")) {
            stopped = true;
            host.iStop = 1;
        }
    };
    ScanStartText(items, host, reader, "/usr;/tmp");
    EXPECT_TRUE(stopped);
    // The first run ends as cancelled and the second as done, and the full 111 shows that nothing
    // of the first was lost.
    EXPECT_EQ(std::count(host.statusTexts.begin(), host.statusTexts.end(), "Cancelled"), 1);
    EXPECT_EQ(host.statusTexts.back(), "Done");
    EXPECT_EQ(At(kEntireSystem).nSize, 111);
    EXPECT_EQ(At(kEntireSystem).iFiles, 3);
    EXPECT_EQ(At("/usr").nSize, 110);
    EXPECT_EQ(host.list, std::vector<std::string> { kEntireSystem });
}

TEST_F(GoTest, EntireSystemIsDoneFromTheStartAndNeverEnumerated) {
    ScanStartText(items, host, reader, "/tmp;/usr");
    const tItem& system = At(kEntireSystem);
    // Being done from the start keeps the runs from trying to read it as a directory. Its local
    // size is 0 because it holds no files itself; its figures come from the roots below it.
    EXPECT_EQ(system.bDone, kTrue);
    EXPECT_TRUE(system.sType.empty());
    EXPECT_EQ(system.iFiles, 3);
    EXPECT_EQ(system.nLocalSize, 0);
    EXPECT_EQ(std::count(reader.Opened().begin(), reader.Opened().end(), kEntireSystem), 0);
    EXPECT_EQ(reader.Opened().front(), "/tmp");
}

} // namespace

} // namespace velmora

/*
 * Checks the open, explore and command prompt commands, first against a desktop that only records
 * requests and gives scripted answers. A test sets those answers, calls a command with a selected
 * item or none, and compares the recorded starts, shown URLs and directory changes, or the message
 * of the failure returned. The suites cover the encoding of paths as URLs, the order in which a
 * terminal is chosen and the words for a missing program. The last two tests use the system's
 * desktop; the final one changes the process's TERMINAL and current directory and puts both back.
 */
#include "shell/ItemCommands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include <unistd.h>

namespace velmora {

namespace {

// Records what the commands ask of the desktop and answers from a script.
class RecordingDesktop : public Desktop {
public:
    // The request is recorded before the outcome is decided, so a start that fails is in the list
    // too.
    Result<void> Start(const std::string& program, const std::vector<std::string>& arguments) override {
        started.push_back({ program, arguments });
        if (!startWorks)
            return Failure::System(ENOENT, program);
        return {};
    }
    bool ShowInFileManager(const std::string& url) override {
        shown.push_back(url);
        return fileManager;
    }
    Result<void> ChangeDirectory(const std::string& path) override {
        changedTo.push_back(path);
        if (changeError)
            return Failure::System(changeError, path);
        return {};
    }
    std::string CurrentDirectory() override { return "/users/me"; }
    // Indexing the map adds an empty entry for an unknown name, so a variable that was not set
    // reads as an empty string.
    std::string Environment(const char* name) override { return environment[name]; }
    bool HasProgram(const std::string& name) override { return programs.count(name) != 0; }

    struct Started {
        std::string program;
        std::vector<std::string> arguments;
        // Lets the tests compare whole lists of starts, programs and arguments alike, in one
        // check.
        bool operator==(const Started&) const = default;
    };
    std::vector<Started> started;
    std::vector<std::string> shown;
    std::vector<std::string> changedTo;
    std::map<std::string, std::string> environment;
    std::set<std::string> programs;
    bool fileManager = true;
    bool startWorks = true;
    // An errno for ChangeDirectory to fail with; 0 lets it succeed.
    int changeError = 0;
};

using Started = RecordingDesktop::Started;

struct UrlRow {
    const char* path;
    const char* url;
};

class FileUrlTest : public testing::TestWithParam<UrlRow> { };

// Whatever the name holds, it reaches the program as one argument that means
// exactly that path.
TEST_P(FileUrlTest, EncodesEveryPath) {
    RecordingDesktop desktop;
    (void)OpenItem(desktop, SelectedItem { GetParam().path, "Dir" });
    EXPECT_EQ(desktop.started, (std::vector<Started> { { "xdg-open", { GetParam().url } } }));
}

// A relative path is put below the fake's current directory, /users/me, so "-x" cannot be taken
// for an option. The percent sign is itself encoded, as %25, or "100%/" would be read as the start
// of an escape. Bytes that are not valid UTF-8 are encoded one by one, as \xff to %FF.
INSTANTIATE_TEST_SUITE_P(Paths, FileUrlTest,
    testing::Values(UrlRow { "/data/photos", "file:///data/photos" }, UrlRow { "/", "file:///" },
        UrlRow { "/tmp/-rf", "file:///tmp/-rf" }, UrlRow { "-x", "file:///users/me/-x" },
        UrlRow { "/a b/it's \"q\";rm", "file:///a%20b/it%27s%20%22q%22%3Brm" },
        UrlRow { "/100%/#?", "file:///100%25/%23%3F" }, UrlRow { "/bad\xff", "file:///bad%FF" },
        UrlRow { "Entire System", "file:///users/me/Entire%20System" }));

TEST(ItemCommands, OpenPassesAListedFile) {
    RecordingDesktop desktop;
    (void)OpenItem(desktop, SelectedItem { "/data/big.iso", "File" });
    EXPECT_EQ(desktop.started, (std::vector<Started> { { "xdg-open", { "file:///data/big.iso" } } }));
}

TEST(ItemCommands, NothingWithoutASelectedRow) {
    RecordingDesktop desktop;
    (void)OpenItem(desktop, std::nullopt);
    (void)ExploreItem(desktop, std::nullopt);
    (void)CommandPrompt(desktop, std::nullopt);
    EXPECT_TRUE(desktop.started.empty());
    EXPECT_TRUE(desktop.shown.empty());
    EXPECT_TRUE(desktop.changedTo.empty());
}

TEST(ItemCommands, ExploreShowsTheItemInItsFolderOrOpensTheFolder) {
    RecordingDesktop desktop;
    (void)ExploreItem(desktop, SelectedItem { "/data/a b", "Dir" });
    EXPECT_EQ(desktop.shown, std::vector<std::string> { "file:///data/a%20b" });
    EXPECT_TRUE(desktop.started.empty());

    // With no file manager the folder around the item is opened instead, without the item picked
    // out. For "/top" that folder is "/" and must not come out as an empty path.
    desktop.fileManager = false;
    (void)ExploreItem(desktop, SelectedItem { "/data/a b", "Dir" });
    (void)ExploreItem(desktop, SelectedItem { "/top", "Dir" });
    EXPECT_EQ(
        desktop.started, (std::vector<Started> { { "xdg-open", { "file:///data" } }, { "xdg-open", { "file:///" } } }));
}

TEST(ItemCommands, CommandPromptOpensATerminalInTheDirectory) {
    RecordingDesktop desktop;
    (void)CommandPrompt(desktop, SelectedItem { "/data/big.iso", "File" });
    // A file is no directory to open a terminal in, so the desktop is not even asked to change
    // directory.
    EXPECT_TRUE(desktop.started.empty());
    EXPECT_TRUE(desktop.changedTo.empty());

    // $TERMINAL first, then the system's choice, then the first common one found.
    desktop.programs = { "xterm", "konsole" };
    (void)CommandPrompt(desktop, SelectedItem { "/data/-odd; dir", "Dir" });
    // konsole and xterm are still present, so this shows that x-terminal-emulator goes before
    // them. The item's empty type, as a directory that could not be opened has, does not keep it
    // from getting a terminal.
    desktop.programs.insert("x-terminal-emulator");
    (void)CommandPrompt(desktop, SelectedItem { "/data", "" });
    // The value is taken whole as the program's name, space included, although it is not among the
    // programs found.
    desktop.environment["TERMINAL"] = "my term";
    (void)CommandPrompt(desktop, SelectedItem { "/data", "Dir" });
    desktop.environment.clear();
    desktop.programs.clear();
    (void)CommandPrompt(desktop, SelectedItem { "/data", "Dir" }); // none to be found: nothing started
    // The directory is changed even when no terminal is found, which makes four changes but three
    // starts. A terminal gets its directory this way and not as an argument, so a name like "-odd;
    // dir" never stands on its command line.
    EXPECT_EQ(desktop.changedTo, (std::vector<std::string> { "/data/-odd; dir", "/data", "/data", "/data" }));
    EXPECT_EQ(desktop.started,
        (std::vector<Started> { { "konsole", {} }, { "x-terminal-emulator", {} }, { "my term", {} } }));
}

// What a command says: nothing, or its failure's words.
std::optional<std::string> Said(const Result<void>& done) {
    if (done)
        return std::nullopt;
    return done.Error().Message();
}

struct MissingRow {
    const char* name;
    // The three commands share this signature, so one test body can run them all.
    std::function<Result<void>(Desktop&, const std::optional<SelectedItem>&)> command;
    SelectedItem item;
    std::set<std::string> programs; // found on the PATH; starting any program fails
    const char* terminal; // $TERMINAL
    bool fileManager;
    // Empty where the command must say nothing, either because it succeeded without a start or
    // because it had nothing to do.
    std::optional<std::string> message;
};

void PrintTo(const MissingRow& row, std::ostream* out) {
    *out << row.name;
}

class MissingProgram : public testing::TestWithParam<MissingRow> { };

// With no program to start, a command says what was missing, and only then.
TEST_P(MissingProgram, IsNamed) {
    const MissingRow& row = GetParam();
    RecordingDesktop desktop;
    desktop.programs = row.programs;
    // An empty value counts as TERMINAL not being set, as the message in promptWithoutTerminal
    // shows.
    desktop.environment["TERMINAL"] = row.terminal;
    desktop.fileManager = row.fileManager;
    // Starts fail with ENOENT even for a program that was found, which is how promptTerminalFound
    // gets its message.
    desktop.startWorks = false;
    EXPECT_EQ(Said(row.command(desktop, row.item)), row.message);
}

// The shared ending of the messages for Open and Explore. It stands above the suite because
// objects in one source file are initialised in the order they are defined.
const std::string kNoOpener
    = "xdg-open, the desktop's opener, could not be started: No such file or directory (it comes with xdg-utils).";

INSTANTIATE_TEST_SUITE_P(Commands, MissingProgram,
    testing::Values(MissingRow { "openWithoutOpener", OpenItem, { "/data/a b", "Dir" }, {}, "", true,
                        "Open found no program to open \"/data/a b\" with: " + kNoOpener },
        MissingRow { "exploreWithoutFileManagerNorOpener", ExploreItem, { "/data", "Dir" }, {}, "", false,
            "Explore found no file manager to show \"/data\", and " + kNoOpener },
        MissingRow { "exploreByTheFileManager", ExploreItem, { "/data", "Dir" }, {}, "", true, std::nullopt },
        MissingRow { "promptWithoutTerminal", CommandPrompt, { "/data", "Dir" }, {}, "", true,
            "Command Prompt found no terminal: TERMINAL is not set, and none of x-terminal-emulator, "
            "gnome-terminal, konsole, xfce4-terminal, mate-terminal, lxterminal, qterminal, terminator, "
            "alacritty, kitty, xterm is installed." },
        MissingRow { "promptTerminalFromTheEnvironment", CommandPrompt, { "/data", "Dir" }, {}, "my term", true,
            "Command Prompt could not start the terminal \"my term\" named by TERMINAL: No such file or directory." },
        MissingRow { "promptTerminalFound", CommandPrompt, { "/data", "Dir" }, { "konsole" }, "", true,
            "Command Prompt could not start the terminal \"konsole\": No such file or directory." },
        MissingRow { "promptOnAFile", CommandPrompt, { "/data/big.iso", "File" }, {}, "", true, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemCommands, SayNothingWhenTheyStartAProgram) {
    RecordingDesktop desktop;
    desktop.programs = { "xterm" };
    const SelectedItem item { "/data", "Dir" };
    EXPECT_EQ(Said(OpenItem(desktop, item)), std::nullopt);
    EXPECT_EQ(Said(ExploreItem(desktop, item)), std::nullopt);
    EXPECT_EQ(Said(CommandPrompt(desktop, item)), std::nullopt);
    EXPECT_EQ(Said(OpenItem(desktop, std::nullopt)), std::nullopt);
}

// A terminal opened elsewhere than asked would mislead: none starts.
TEST(ItemCommands, CommandPromptInADirectoryItCannotEnterSaysWhy) {
    RecordingDesktop desktop;
    desktop.programs = { "xterm" };
    // xterm is there and could start, so only the failed change of directory can keep it from
    // doing so.
    desktop.changeError = ENOENT;
    EXPECT_EQ(Said(CommandPrompt(desktop, SelectedItem { "/data/gone", "Dir" })),
        "Command Prompt could not open a terminal in \"/data/gone\": No such file or directory.");
    EXPECT_TRUE(desktop.started.empty());
}

// The real desktop: a program it cannot start comes back with the system's
// reason.
TEST(ItemCommands, TheSystemsDesktopGivesTheReason) {
    auto desktop = MakeSystemDesktop();
    const Result<void> started = desktop->Start("/nonexistent/velmora-no-such-program", {});
    // Error() is asked for only after a failure. Had the start worked, the empty reason would fail
    // the check below.
    const std::string reason = started ? std::string() : started.Error().Reason();
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    const Result<void> entered = desktop->ChangeDirectory("/nonexistent/velmora-no-such-dir");
    EXPECT_EQ(entered ? 0 : entered.Error().error, ENOENT);
}

// The real desktop: the program's own current directory stays changed.
TEST(ItemCommands, CommandPromptLeavesTheCurrentDirectoryChanged) {
    char before[4096];
    // Stops the test before it changes anything, since without this path the directory could not
    // be put back.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const char* saved = getenv("TERMINAL");
    // Copied at once, because the text getenv points to may not outlive the setenv below.
    std::string savedTerminal = saved ? saved : "";
    setenv("TERMINAL", "true", 1); // a terminal that exits at once
    auto desktop = MakeSystemDesktop();
    (void)CommandPrompt(*desktop, SelectedItem { "/", "Dir" });
    EXPECT_EQ(desktop->CurrentDirectory(), "/");
    // A variable that was not set before is removed again, not left behind as an empty one.
    if (saved)
        setenv("TERMINAL", savedTerminal.c_str(), 1);
    else
        unsetenv("TERMINAL");
    // The current directory belongs to the whole process, so tests run after this one would
    // otherwise start in "/".
    ASSERT_EQ(chdir(before), 0);
}

} // namespace

} // namespace velmora

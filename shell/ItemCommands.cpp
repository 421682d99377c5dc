/*
 * Turns the selected row's path into something the desktop can act on. Opening and exploring go
 * through a percent-encoded file URL, built from an absolute path; the terminal instead relies on
 * the current directory, so that is changed before the program starts. An empty selection counts
 * as success, and a refused start becomes a message carrying the underlying reason.
 */
#include "shell/ItemCommands.h"

#include "platform/DirReader.h"

#include <array>

namespace velmora {

namespace {

// A path with a leading slash is returned as it is. Anything else, an empty path included, is
// appended to the current directory after a separator.
std::string Absolute(std::string_view path, std::string_view currentDirectory) {
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    std::string absolute(currentDirectory);
    AppendSeparator(absolute);
    absolute.append(path);
    return absolute;
}

// "/home/a.txt" gives "/home"; "/a.txt" has its only slash at 0 and gives "/", where a plain cut
// would leave an empty string.
std::string Folder(const std::string& absolute) {
    const std::size_t slash = absolute.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : absolute.substr(0, slash);
}

std::string NoOpener(const std::string& reason) {
    return "xdg-open, the desktop's opener, could not be started: " + reason + " (it comes with xdg-utils).";
}

// Order is preference: the first one installed wins. The same list is spelled out in the message
// when none is.
constexpr std::array<const char*, 11> kTerminals = { "x-terminal-emulator", "gnome-terminal", "konsole",
    "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "terminator", "alacritty", "kitty", "xterm" };

} // namespace

std::string FileUrl(std::string_view path, std::string_view currentDirectory) {
    static const char* const hex = "0123456789ABCDEF";
    std::string url = "file://";
    // The unsigned type matters: a byte above 127 held in a signed char would be negative and
    // index outside the hex digits. Byte 0xC3 splits into 12 and 3 and becomes "%C3"; a space
    // becomes "%20".
    for (unsigned char c : Absolute(path, currentDirectory)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(hex[c >> 4]);
            url.push_back(hex[c & 15]);
        }
    }
    return url;
}

Result<void> OpenItem(Desktop& desktop, const std::optional<SelectedItem>& item) {
    if (!item)
        return {};
    const Result<void> started = desktop.Start("xdg-open", { FileUrl(item->path, desktop.CurrentDirectory()) });
    if (started)
        return {};
    return Failure::Said(
        "Open found no program to open \"" + item->path + "\" with: " + NoOpener(started.Error().Reason()));
}

Result<void> ExploreItem(Desktop& desktop, const std::optional<SelectedItem>& item) {
    if (!item)
        return {};
    const std::string current = desktop.CurrentDirectory();
    // The file manager gets the item's own URL, so that it can show the item; only when this fails
    // is the containing folder opened through xdg-open.
    if (desktop.ShowInFileManager(FileUrl(item->path, current)))
        return {};
    const Result<void> started = desktop.Start("xdg-open", { FileUrl(Folder(Absolute(item->path, current)), "/") });
    if (started)
        return {};
    return Failure::Said(
        "Explore found no file manager to show \"" + item->path + "\", and " + NoOpener(started.Error().Reason()));
}

Result<void> CommandPrompt(Desktop& desktop, const std::optional<SelectedItem>& item) {
    if (!item || item->type == "File")
        return {};
    // The terminal opens in the current directory it inherits: elsewhere
    // it would mislead.
    if (const Result<void> entered = desktop.ChangeDirectory(item->path); !entered)
        return Failure::Said(
            "Command Prompt could not open a terminal in \"" + item->path + "\": " + entered.Error().Reason() + ".");
    std::string terminal = desktop.Environment("TERMINAL");
    // Remembered because the fallback search fills the same variable, and the failure message
    // mentions TERMINAL only if the name came from there.
    const bool named = !terminal.empty();
    if (!named) {
        for (const char* name : kTerminals) {
            if (desktop.HasProgram(name)) {
                terminal = name;
                break;
            }
        }
    }
    // Still empty only if TERMINAL was empty and the search found no program.
    if (terminal.empty()) {
        std::string tried;
        for (const char* name : kTerminals)
            tried += std::string(tried.empty() ? "" : ", ") + name;
        return Failure::Said(
            "Command Prompt found no terminal: TERMINAL is not set, and none of " + tried + " is installed.");
    }
    const Result<void> started = desktop.Start(terminal, {});
    if (started)
        return {};
    return Failure::Said("Command Prompt could not start the terminal \"" + terminal + "\""
        + (named ? " named by TERMINAL" : "") + ": " + started.Error().Reason() + ".");
}

} // namespace velmora

#pragma once

#include "platform/Desktop.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The selected row as the item commands read it.
struct SelectedItem {
    std::string path;
    std::string type;
};

// Hands the selected path to the desktop: Open to the default handler, Explore
// to the file manager showing it in its folder, Command Prompt to a terminal
// opened in the directory. Fire and forget: what the program then does is its
// own business, and nothing happens without a selected row. Each fails with a
// message for the user naming the program that could not be started and the
// system's reason, and succeeds when it started one or had nothing to do.
Result<void> OpenItem(Desktop& desktop, const std::optional<SelectedItem>& item);
Result<void> ExploreItem(Desktop& desktop, const std::optional<SelectedItem>& item);
// Also leaves the program's current directory there; a directory it cannot
// enter is said so, and no terminal starts. Does nothing for a file.
Result<void> CommandPrompt(Desktop& desktop, const std::optional<SelectedItem>& item);

// file:// URL of a path, relative ones taken from the current directory;
// bytes outside the unreserved set are percent-encoded, so any name survives.
std::string FileUrl(std::string_view path, std::string_view currentDirectory);

} // namespace velmora

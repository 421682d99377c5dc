#pragma once

#include "platform/Desktop.h"

#include <optional>
#include <string>
#include <string_view>

// The selected row as the item commands read it.
struct SelectedItem {
    std::string path;
    std::string type;
};

// Hands the selected path to the desktop: Open to the default handler, Explore
// to the file manager showing it in its folder, Command Prompt to a terminal
// opened in the directory. Fire and forget: every failure is ignored, and
// nothing happens without a selected row.
void OpenItem(Desktop& desktop, const std::optional<SelectedItem>& item);
void ExploreItem(Desktop& desktop, const std::optional<SelectedItem>& item);
// Also leaves the program's current directory there. Does nothing for a file.
void CommandPrompt(Desktop& desktop, const std::optional<SelectedItem>& item);

// file:// URL of a path, relative ones taken from the current directory;
// bytes outside the unreserved set are percent-encoded, so any name survives.
std::string FileUrl(std::string_view path, std::string_view currentDirectory);

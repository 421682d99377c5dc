/*
 * Builds the words of prompts, warnings and watch status texts. MessageFor visits the Prompt
 * variant, and overload resolution picks the Words function for the alternative it holds; Warning
 * and ErrorPrompt are the shared starting points. Nothing is shown here except through Warn, which
 * hands its request to the host's own MessageBox. Paths go in as raw bytes and a lone carriage
 * return marks a line break, both left for the box to convert when it shows the text.
 */
#include "ui/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora {

namespace {

// A count as the list shows it, with thousands apart.
std::string Grouped(double value) {
    // Negative values count as 0, so no minus sign reaches the grouping below. With 0.0 as the
    // first argument, std::max also turns a NaN into 0. Halves round away from zero: 2.5 gives 3.
    const std::string digits = std::to_string(static_cast<long long>(std::llround(std::max(0.0, value))));
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. For "1234567" that is at
        // i = 1 (6 left) and i = 4 (3 left), giving "1,234,567"; the test on i keeps "123" from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The prompt's text stays as it always was; the reason goes with it apart.
MessageBoxRequest ErrorPrompt(const char* what, const std::string& path, const char* title, std::string reason) {
    MessageBoxRequest request;
    request.text.append(what).append(path).append(":\rSuppress further error messages?");
    request.title = title;
    request.buttons = Buttons::YesNoCancel;
    request.icon = Icon::Warning;
    // The second button is No, so Enter alone does not suppress later errors.
    request.defaultButton = DefaultButton::Second;
    request.detail = std::move(reason);
    return request;
}

MessageBoxRequest Warning(std::string text) {
    MessageBoxRequest request;
    request.text = std::move(text);
    request.icon = Icon::Warning;
    return request;
}

MessageBoxRequest Words(const AccessError& error) {
    return error.directory
        ? ErrorPrompt("Error accessing directory ", error.failure.path, "Access error", error.failure.Reason())
        : ErrorPrompt("Error accessing file ", error.failure.path, "File error", error.failure.Reason());
}

MessageBoxRequest Words(const AlreadyListed& listed) {
    // No system call failed here, so a fixed sentence takes the place of the system's reason in
    // the details.
    return ErrorPrompt("Error accessing file ", listed.path, "File error", "It is in the list already.");
}

MessageBoxRequest Words(const ConfirmRecalculateDirectory& ask) {
    MessageBoxRequest request;
    request.text = "Single files can't be recalculated -- you must recalculate the directory containing it.  \r"
                   "Proceed with recalculation of "
        + ask.directory + " ?";
    // The default button stays the first, Yes, unlike the trash prompt, where Enter must not
    // confirm.
    request.buttons = Buttons::YesNo;
    request.icon = Icon::Question;
    return request;
}

// Space the move and the emptying of the trash do not free while other links
// to its files stay; empty when there are none.
std::string OtherLinks(const ConfirmTrash& ask) {
    if (ask.linked <= 0)
        return {};
    const std::string size = "about " + Grouped(ask.linkedSize) + " bytes";
    // For a single file the number of linked files says nothing, so only the size is given.
    if (!ask.directory)
        return "It has other links: " + size + " stay used.";
    const std::string files = Grouped(static_cast<double>(ask.linked)) + " of its files ";
    // The count is a lower bound here, and so is the size. With linked 1 and linkedSize 4096 the
    // text is "At least 1 of its files has other links: about 4,096 bytes or more stay used."
    if (ask.linkedAtLeast)
        return "At least " + files + (ask.linked == 1 ? "has" : "have") + " other links: " + size
            + " or more stay used.";
    return files + (ask.linked == 1 ? "has" : "have") + " other links: " + size + " stay used.";
}

MessageBoxRequest Words(const ConfirmTrash& ask) {
    MessageBoxRequest request;
    request.text = "Move " + ask.path + " to the trash?\r" + Grouped(ask.size) + " bytes in " + Grouped(ask.files)
        + (ask.files == 1 ? " file." : " files.");
    // The links get a line of their own; an empty text adds no line break.
    if (const std::string links = OtherLinks(ask); !links.empty())
        request.text.append("\r").append(links);
    request.buttons = Buttons::YesNo;
    request.icon = Icon::Question;
    // Enter pressed by habit answers No and moves nothing.
    request.defaultButton = DefaultButton::Second;
    return request;
}

MessageBoxRequest Words(const Refused& refused) {
    switch (refused.kind) {
    case Refused::Kind::NoStartPath:
        return Warning("Please type the directory to scan, or several separated by semicolons.");
    case Refused::Kind::RecalculateEntireSystem: {
        MessageBoxRequest request;
        // The icon stays None here, where the other refusals carry the warning icon.
        request.text = "\"Entire System\" can't be recalculated.  "
                       "Please recalculate the directory or drive in which you are interested.";
        return request;
    }
    case Refused::Kind::TrashNotAnItem:
        return Warning(refused.path + " is not an item of the scan: it cannot be moved to the trash.");
    case Refused::Kind::TrashEntireSystem:
        return Warning("\"Entire System\" cannot be moved to the trash.");
    case Refused::Kind::TrashRoot:
        return Warning(refused.path + " is a root of the scan: it cannot be moved to the trash.");
    }
    // Reached when the kind matches no case above; the box then shows the bare path.
    return Warning(refused.path);
}

MessageBoxRequest Words(const StartPathsSkipped& skipped) {
    std::string text;
    for (const auto& [path, outer] : skipped.inside) {
        // The break goes between entries, not after each, so the box does not end in an empty
        // line. All skipped paths share one box.
        if (!text.empty())
            text += '\r';
        text.append("Skipped ").append(path).append(": it lies inside ").append(outer);
        text.append(", which is part of this scan.");
    }
    return Warning(std::move(text));
}

MessageBoxRequest Words(const RootAlreadyScanned& again) {
    return Warning("Skipped " + again.root + ": it is already part of this scan.");
}

MessageBoxRequest Words(const TrashFailed& failed) {
    return Warning(failed.failure.Message());
}

} // namespace

MessageBoxRequest MessageFor(const Prompt& prompt) {
    // An alternative added to Prompt without a Words overload that accepts it fails to compile
    // here.
    return std::visit([](const auto& asked) { return Words(asked); }, prompt);
}

void MessageBoxes::Warn(const std::string& text) {
    MessageBoxRequest request;
    request.text = text;
    request.icon = Icon::Warning;
    // The answer is dropped: the request keeps its default of OK alone, so there is nothing to
    // choose.
    MessageBox(request);
}

std::string WatchingText(std::size_t directories) {
    return "Watching " + Grouped(static_cast<double>(directories)) + (directories == 1 ? " directory" : " directories");
}

std::string UpdatedText(int hours, int minutes, int seconds) {
    // "Updated 09:05:07" takes 16 characters and the terminator. Should larger numbers come in,
    // snprintf cuts the text at the buffer's end.
    char text[32];
    std::snprintf(text, sizeof text, "Updated %02d:%02d:%02d", hours, minutes, seconds);
    return text;
}

MessageBoxRequest WatchLimitReached(std::uint64_t limit) {
    // The trailing space belongs to the number, so an unknown limit leaves no gap: "limit of 8,192
    // inotify watches" or "limit of inotify watches".
    const std::string count = limit ? Grouped(static_cast<double>(limit)) + " " : std::string();
    return Warning("Not every directory can be watched for changes: the system's limit of " + count
        + "inotify watches is reached. The directories left unwatched are recalculated every RefreshTime "
          "seconds instead.\r"
          "To raise the limit, run as root: sysctl fs.inotify.max_user_watches=N (N above the number of "
          "directories scanned), and to keep it after a restart, put the line "
          "fs.inotify.max_user_watches=N in a file in /etc/sysctl.d, such as /etc/sysctl.d/90-inotify.conf.");
}

} // namespace velmora

#pragma once

#include "scan/ScanHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Button sets, icons and default buttons of message boxes.
enum class Buttons { OK, YesNoCancel, YesNo };
enum class Icon { None, Question, Warning };
enum class DefaultButton { First, Second };

// A modal message box. Texts are bytes (paths need not be UTF-8); a lone
// carriage return breaks the line. An empty title means the application's.
// detail is the system's reason for a failure whose text must stay as it
// is, shown as the box's detailed text; empty: none.
struct MessageBoxRequest {
    std::string text;
    std::string title;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    DefaultButton defaultButton = DefaultButton::First;
    std::string detail;
};

// Where the window's own message boxes go: the window, or a test's host.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual Answer MessageBox(const MessageBoxRequest& request) = 0;
    // A warning with OK alone: the form of every refusal the window says.
    void Warn(const std::string& text);
};

// The words of a prompt, the same in the window and the headless programs.
MessageBoxRequest MessageFor(const Prompt& prompt);

// Live updates: the status of the watch, the title's note where part of the
// tree is not watched, and the warning once the system's limit of watches
// is reached (limit 0: not known).
std::string WatchingText(std::size_t directories);
std::string UpdatedText(int hours, int minutes, int seconds);
inline constexpr const char* kNotAllWatched = "not all watched";
MessageBoxRequest WatchLimitReached(std::uint64_t limit);

} // namespace velmora

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Button sets, icons and answers of message boxes, with the window toolkit's
// numbers.
enum class Buttons : int { OK = 0, YesNoCancel = 3, YesNo = 4 };
enum class Icon : int { None = 0, Question = 32, Warning = 48 };
enum class DefaultButton : int { First = 0, Second = 256 };
enum class Answer : int { OK = 1, Cancel = 2, Yes = 6, No = 7 };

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

// The window services the scan needs. The scan talks to the window only
// through this, so it runs the same under a test, the benchmark and the real
// window.
class ScanHost {
public:
    virtual ~ScanHost() = default;

    // Text of status panel 1.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void ClearList() = 0;
    // Adds the view of the item under key to the list: its children, itself
    // and its ancestors; then the free-space report.
    virtual void ShowNode(std::string_view key) = 0;
    // Clears the list and shows the view of the store's first item.
    virtual void Refresh() = 0;
    // Lets the window handle its pending events, then returns. Called after
    // every directory entry, so it must be cheap when nothing is due.
    virtual void Pump() = 0;
    // The window's stop flag: cleared at the start of every run, set by Stop.
    virtual void ClearStop() = 0;
    virtual bool StopRequested() = 0;
    virtual Answer MessageBox(const MessageBoxRequest& request) = 0;
    // Seconds with fractions, never going back.
    virtual double Clock() = 0;
};

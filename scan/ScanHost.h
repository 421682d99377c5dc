#pragma once

#include "scan/Prompt.h"
#include "scan/ScanCounts.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// How the user answered a prompt.
enum class Answer { OK, Cancel, Yes, No };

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
    // Asks or tells the user and waits for the answer (OK for what is only told).
    virtual Answer Ask(const Prompt& prompt) = 0;
    // Seconds with fractions, never going back.
    virtual double Clock() = 0;
    // Where a run adds each directory's figures as it ends; null when the
    // host shows no progress.
    virtual ScanCounts* Counts() { return nullptr; }
};

} // namespace velmora

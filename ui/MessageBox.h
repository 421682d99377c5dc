#pragma once

#include "scan/ScanHost.h"
#include "ui/Messages.h"

class QWidget;

namespace velmora {

// The application's title, used where a message box names none.
inline constexpr const char* kAppTitle = "Velmora";

// A modal message box; returns the button pressed. A lone carriage return in
// the text breaks the line. Closing the box counts as Cancel where there is
// one, else as the last button.
Answer ShowMessageBox(QWidget* parent, const MessageBoxRequest& request);
// The warning that settings could not be kept in the settings store; error
// names its file and the system's reason.
MessageBoxRequest SettingsNotWritten(const std::string& error);

} // namespace velmora

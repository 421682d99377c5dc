#pragma once

#include "ui/Messages.h"

#include <string>

namespace velmora {

// A prompt as one line of a program without a window: its line breaks are
// spaces, the question whether to suppress further messages goes, and the
// system's reason follows.
std::string PromptLine(const MessageBoxRequest& request);

// Flushes standard output: 0 when all of it was written, else 1 after saying
// on standard error why, as "program: cannot write what: reason".
int FlushStandardOutput(const char* program, const char* what);

} // namespace velmora

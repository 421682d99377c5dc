/*
 * Turns prompts into single lines for a terminal and checks that standard output was really
 * written.
 */
#include "cli/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora {

std::string PromptLine(const MessageBoxRequest& request) {
    std::string text = request.text;
    std::replace(text.begin(), text.end(), '\r', ' ');
    // Searched after the line breaks became spaces, since the pattern begins with a space.
    // Everything from the match on is cut, so the detail is appended later.
    const std::size_t question = text.rfind(" Suppress further error messages?");
    if (question != std::string::npos)
        text.erase(question);
    if (!request.detail.empty())
        text.append(" ").append(request.detail);
    return text;
}

int FlushStandardOutput(const char* program, const char* what) {
    // An earlier failed write may leave only the stream's error flag; errno then stays 0 and EIO
    // is reported.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, what, std::strerror(errno ? errno : EIO));
    return 1;
}

} // namespace velmora

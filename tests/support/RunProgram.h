#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora {

// A program's exit status and standard output, run by its argument list
// (never through a shell), its standard input and error on /dev/null.
std::pair<int, std::string> Output(const std::vector<std::string>& args);

// Permissions do not stop root: run as root, this program runs the test
// again as nobody, from a copy any user may start (a failure is the test's;
// no setpriv skips it).
void RunAsNobody(const char* test);

} // namespace velmora

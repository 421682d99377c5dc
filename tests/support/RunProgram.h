#pragma once

#include <string>
#include <utility>
#include <vector>

// A program's exit status and standard output, run by its argument list
// (never through a shell), its standard input and error on /dev/null.
std::pair<int, std::string> Output(const std::vector<std::string>& args);

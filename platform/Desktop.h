#pragma once

#include "base/Result.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

// What the item commands need of the desktop. Programs are started with
// argument lists, never through a shell, and not waited for.
class Desktop {
public:
    virtual ~Desktop() = default;

    // A failure gives the system's reason the program was not started.
    virtual Result<void> Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Asks the desktop's file manager to show the item at url in its folder;
    // false when no file manager answers to that.
    virtual bool ShowInFileManager(const std::string& url) = 0;
    // The process's current directory; a failure carries the errno that kept
    // it as it was.
    virtual Result<void> ChangeDirectory(const std::string& path) = 0;
    virtual std::string CurrentDirectory() = 0;
    // The value of an environment variable, empty when unset.
    virtual std::string Environment(const char* name) = 0;
    // True when a program of that name is on the PATH.
    virtual bool HasProgram(const std::string& name) = 0;
};

std::unique_ptr<Desktop> MakeSystemDesktop();

} // namespace velmora

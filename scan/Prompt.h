#pragma once

#include "base/Result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

// What the engine asks the user or tells them, as facts: the host puts each in
// words. The scan reads only the answer.

// A directory or file that could not be read. Yes: go on and ask no more; No:
// go on; Cancel: stop the run.
struct AccessError {
    Failure failure;
    bool directory = false;
};

// An entry the store refused because its path is an item already; answered as
// an AccessError of a file.
struct AlreadyListed {
    std::string path;
};

// A file was to be recalculated: Yes recalculates the directory holding it.
struct ConfirmRecalculateDirectory {
    std::string directory;
};

// Yes moves path to the trash.
struct ConfirmTrash {
    std::string path;
    double size = 0;
    std::int32_t files = 0;
    bool directory = false;
    // Its files with other links outside it, whose space stays used until
    // those go, and their size; linkedAtLeast: a directory in it could not
    // be read, so there may be more.
    std::int64_t linked = 0;
    double linkedSize = 0;
    bool linkedAtLeast = false;
};

// A command that cannot be done on what it was given.
struct Refused {
    enum class Kind { NoStartPath, RecalculateEntireSystem, TrashNotAnItem, TrashEntireSystem, TrashRoot };
    Kind kind;
    std::string path;
};

// Start paths each inside another start path: (path, the outermost holding it).
struct StartPathsSkipped {
    std::vector<std::pair<std::string, std::string>> inside;
};

// A root given again, or met again in a snapshot.
struct RootAlreadyScanned {
    std::string root;
};

// The trash refused or failed; failure says why.
struct TrashFailed {
    Failure failure;
};

using Prompt = std::variant<AccessError, AlreadyListed, ConfirmRecalculateDirectory, ConfirmTrash, Refused,
    StartPathsSkipped, RootAlreadyScanned, TrashFailed>;

} // namespace velmora

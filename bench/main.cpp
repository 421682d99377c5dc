#include "bench/Args.h"
#include "bench/CompareCommand.h"
#include "bench/MakeTree.h"
#include "bench/ScanCommand.h"
#include "bench/TreemapCommand.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError("no command given");
        const Args rest = Args(args).subspan(1);
        if (args[0] == "make-tree")
            return MakeTreeCommand(rest);
        if (args[0] == "scan")
            return ScanCommand(rest);
        if (args[0] == "treemap")
            return TreemapCommand(rest);
        if (args[0] == "compare")
            return CompareCommand(rest);
        throw UsageError("unknown command " + std::string(args[0]));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "velmora-bench: %s (commands: make-tree, scan, treemap, compare)\n", error.what());
        return 2;
    }
}

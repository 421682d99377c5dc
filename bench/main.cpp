/*
 * Picks a bench command by the first argument and turns its outcome into output and an exit
 * status. main wraps the arguments as string views, Run hands those after the command name to the
 * matching function, and what comes back is either an exit status or a failure. A failure that
 * says nothing is a request for help and sends the usage to standard output. One with a message
 * goes to standard error, followed by the usage.
 */
#include "bench/CompareCommand.h"
#include "bench/FindCommand.h"
#include "bench/HistoryCommand.h"
#include "bench/LargestCommand.h"
#include "bench/MakeTree.h"
#include "bench/ScanCommand.h"
#include "bench/TreemapCommand.h"
#include "bench/TypesCommand.h"
#include "bench/WatchCommand.h"
#include "cli/Args.h"
#include "cli/Console.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace velmora {
namespace {

constexpr const char* kUsage
    = "usage: velmora-bench make-tree [--seed S] [--dirs D] [--files F] [--wide | --chain] DIR\n"
      "       velmora-bench scan [--cluster N] [--threshold N] [--stop-every K] [--quiet] [--disk-usage]\n"
      "                          [--hard-links-once] [--one-file-system] [--threads N] [--no-file-stats]\n"
      "                          [--progress [--progress-from EXPORT]] [--recalc KEY | --trash KEY] START\n"
      "       velmora-bench scan [--cluster N] [--threshold N] [--quiet] ... --import FILE [--import FILE]...\n"
      "       velmora-bench treemap [--width W] [--height H] [--header N] [--cluster N] [--threshold N]\n"
      "                             [--threads N] [--time] [--colour type|age]\n"
      "                             (START | --import FILE [--import FILE]...)\n"
      "       velmora-bench largest [--top N] [--cluster N] [--threshold N] [--disk-usage] [--hard-links-once]\n"
      "                             [--one-file-system] [--threads N] [--time] (START | --import FILE...)\n"
      "       velmora-bench types [--by type|age] [--cluster N] [--threshold N] [--disk-usage]\n"
      "                           [--hard-links-once] [--threads N] (START | --import FILE... [START])\n"
      "                           [ITEM]\n"
      "       velmora-bench compare [--cluster N] [--threshold N] [--threads N] [--import NEW] SNAPSHOT [START]\n"
      "       velmora-bench history [--cluster N] [--threshold N] FOLDER PATH...\n"
      "       velmora-bench find [--name GLOB]... [--regex RE] [--contains TEXT] [--ignore-case]\n"
      "                          [--min-size N] [--max-size N] [--newer YYYY-MM-DD] [--older YYYY-MM-DD]\n"
      "                          [--type f|d] [--cluster N] [--disk-usage] [--hard-links-once]\n"
      "                          [--one-file-system] [--threads N] (START | --import FILE... [START])\n"
      "       velmora-bench watch [--settle MS] [--threads N] [--refresh S] [--cluster N] [--threshold N]\n"
      "                           [--disk-usage] [--hard-links-once] [--one-file-system] START\n"
      "       velmora-bench --help | --version\n";

// An int in the result is the exit status itself, which main returns unchanged. A Failure leaves
// both the printing and the status to main.
Result<int> Run(const std::vector<std::string_view>& args) {
    if (args.empty())
        return UsageError("no command given");
    if (IsHelp(args[0]))
        return HelpWanted();
    if (args[0] == "--version") {
        std::printf("velmora-bench %s\n", VELMORA_VERSION);
        return FlushStandardOutput("velmora-bench", "the output");
    }
    // Drops the command name: of "scan --quiet /srv" the command sees "--quiet" and "/srv". The
    // empty check above has to come first, since subspan(1) needs at least one element.
    const Args rest = Args(args).subspan(1);
    if (args[0] == "make-tree")
        return MakeTreeCommand(rest);
    if (args[0] == "scan")
        return ScanCommand(rest);
    if (args[0] == "treemap")
        return TreemapCommand(rest);
    if (args[0] == "largest")
        return LargestCommand(rest);
    if (args[0] == "types")
        return TypesCommand(rest);
    if (args[0] == "compare")
        return CompareCommand(rest);
    if (args[0] == "history")
        return HistoryCommand(rest);
    if (args[0] == "find")
        return FindCommand(rest);
    if (args[0] == "watch")
        return WatchCommand(rest);
    return UsageError("unknown command " + std::string(args[0]));
}

} // namespace

} // namespace velmora

using namespace velmora;

int main(int argc, char** argv) {
    // The views point into argv, which lives as long as the process. argv[0] is skipped, so
    // args[0] is the command.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        const Result<int> ran = Run(args);
        if (ran)
            return *ran;
        // Asked before any message is printed: help is a failure with error 0 and no text, which
        // would otherwise come out as an empty message and status 2.
        if (WantsHelp(ran.Error())) {
            std::fputs(kUsage, stdout);
            return FlushStandardOutput("velmora-bench", "the output");
        }
        std::fprintf(stderr, "velmora-bench: %s\n%s", ran.Error().what.c_str(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        // Threads or memory the system would not give.
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        // Status 1 and no usage, unlike the failures above, as an exception says nothing about the
        // command line.
        return 1;
    }
}

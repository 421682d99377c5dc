/*
 * Splits a start text at its semicolons, leaves out paths that another given path already covers,
 * and scans what remains into an emptied store. Paths are compared in the form RootPath gives
 * them, both for the scan itself and for the list of roots it would scan. The split paths are
 * views into the start text, which must outlive them.
 */
#include "scan/Go.h"

#include "scan/ScanPending.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velmora {

namespace {

// For each start path that lies inside another, the outermost one it lies
// in; empty for the others. The outer one's scan reaches it and counts it,
// so scanning it too would meet its items twice. Each looks up its own
// ancestors only: a pasted list of thousands costs no pairs.
std::vector<std::string> InnerPaths(const std::vector<std::string_view>& paths) {
    std::vector<std::string> roots;
    for (std::string_view path : paths)
        roots.push_back(RootPath(path));
    // Views into the strings of roots, so it is built only once that vector is complete and must
    // not outlast a change to it.
    const std::unordered_set<std::string_view> given(roots.begin(), roots.end());
    std::vector<std::string> outer(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::string_view root = roots[i];
        // The length of the outermost, shortest first.
        std::size_t length = root.size() > 1 && root.front() == '/' && given.count("/") ? 1 : 0;
        // Tries only what ends before a slash, so /ab is not taken to lie in /a, and a repeated
        // path is not its own outer one. With /a and /a/b both given, /a/b/c stops at /a.
        for (std::size_t slash = root.find('/', 1); length == 0 && slash != std::string_view::npos;
             slash = root.find('/', slash + 1))
            if (given.count(root.substr(0, slash)))
                length = slash;
        outer[i].assign(root.substr(0, length));
    }
    return outer;
}

// The parent is empty for a lone root and the system item's path where there are several.
ItemPtr MakeRoot(std::string_view path, const Text& parent) {
    auto root = MakeItem();
    root->sPath = Text(RootPath(path));
    root->sParent = parent;
    return root;
}

} // namespace

std::vector<std::string_view> StartPaths(std::string_view startText) {
    std::vector<std::string_view> paths;
    for (std::string_view rest = startText; !rest.empty();) {
        const std::size_t end = rest.find(';');
        // An empty part puts the semicolon at 0 and adds nothing: a;;b gives a and b. The last
        // part has no semicolon, and npos then takes all that is left.
        if (end != 0)
            paths.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return paths;
}

std::vector<std::string> ScannedRoots(std::string_view startText) {
    const std::vector<std::string_view> paths = StartPaths(startText);
    if (startText.find(';') == std::string_view::npos)
        return paths.empty() ? std::vector<std::string>() : std::vector<std::string> { RootPath(paths.front()) };
    const std::vector<std::string> inner = InnerPaths(paths);
    std::vector<std::string> roots;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string root = RootPath(paths[i]);
        // A repeated path is not inside its twin, so InnerPaths leaves it empty and the list
        // itself has to be searched.
        if (inner[i].empty() && std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(std::move(root));
    }
    return roots;
}

void ScanStartText(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view startText) {
    // Goes by the semicolon, not by the number of paths: "/a;" still gets the system item, with
    // one root below it.
    const bool several = startText.find(';') != std::string_view::npos;
    const std::vector<std::string_view> paths = StartPaths(startText);
    if (paths.empty()) {
        host.Ask(Refused { Refused::Kind::NoStartPath, {} });
        return;
    }

    host.ClearList();
    items.Clear();
    if (!several) {
        items.Add(MakeRoot(paths.front(), Text()));
        ScanPending(items, host, reader);
    } else {
        // Added before any root, so it is the store's first item, the one shown at the end, and
        // the roots can name it as their parent.
        auto system = MakeItem();
        system->sPath = Text(kEntireSystem);
        system->bDone = kTrue;
        items.Add(system);
        // Said once, before any is scanned; the outer one covers them.
        const std::vector<std::string> inner = InnerPaths(paths);
        StartPathsSkipped skipped;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (inner[i].empty())
                continue;
            std::pair<std::string, std::string> pair(RootPath(paths[i]), inner[i]);
            // The same inner path given twice is named only once in the warning.
            if (std::find(skipped.inside.begin(), skipped.inside.end(), pair) == skipped.inside.end())
                skipped.inside.push_back(std::move(pair));
        }
        if (!skipped.inside.empty())
            host.Ask(skipped);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!inner[i].empty())
                continue;
            ItemPtr root = MakeRoot(paths[i], system->sPath);
            // InnerPaths does not mark repeats, so in /a;/a the second is caught here, by the
            // store turning it down.
            if (items.Add(root) != AddResult::Added) {
                host.Ask(RootAlreadyScanned { root->sPath.str() });
                continue;
            }
            // Runs before the next root is added, so each root is worked through by itself.
            ScanPending(items, host, reader);
        }
    }
    host.ClearList();
    // Items count from 1, and both branches above have added one by now.
    host.ShowNode(items.Item(1)->sPath);
}

} // namespace velmora

#include "scan/Go.h"

#include "scan/ScanPending.h"

#include <algorithm>
#include <vector>

std::string RootPath(std::string_view path) {
    std::string root;
    if (path.starts_with('/'))
        root.push_back('/');
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view component = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (component.empty() || component == ".")
            continue;
        if (!root.empty() && root.back() != '/')
            root.push_back('/');
        root.append(component);
    }
    return root.empty() ? std::string(".") : root;
}

namespace {

void Warn(ScanHost& host, std::string text) {
    MessageBoxRequest request;
    request.text = std::move(text);
    request.buttons = Buttons::OK;
    request.icon = Icon::Warning;
    host.MessageBox(request);
}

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
        if (end != 0)
            paths.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return paths;
}

void Go(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view startText) {
    const bool several = startText.find(';') != std::string_view::npos;
    const std::vector<std::string_view> paths = StartPaths(startText);
    if (paths.empty()) {
        Warn(host, "Please type the directory to scan, or several separated by semicolons.");
        return;
    }

    host.ClearList();
    items.Clear();
    if (!several) {
        items.Add(MakeRoot(paths.front(), Text()));
        ScanPending(items, host, reader);
    } else {
        auto system = MakeItem();
        system->sPath = Text(kEntireSystem);
        system->bDone = kTrue;
        items.Add(system);
        for (std::string_view path : paths) {
            ItemPtr root = MakeRoot(path, system->sPath);
            if (items.Add(root) != AddResult::Added) {
                Warn(host, "Skipped " + root->sPath.str() + ": it is already part of this scan.");
                continue;
            }
            ScanPending(items, host, reader);
        }
    }
    host.ClearList();
    host.ShowNode(items.Item(1)->sPath);
}

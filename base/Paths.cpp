/*
 * Tidies a root path as text alone, without asking the file system: "//a/./b/" becomes "/a/b".
 */
#include "base/Paths.h"

#include <algorithm>

namespace velmora {

std::string RootPath(std::string_view path) {
    std::string root;
    if (path.starts_with('/'))
        root.push_back('/');
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view component = path.substr(0, end);
        // The last component may have no separator after it, so the cut is capped at the length.
        path.remove_prefix(std::min(end + 1, path.size()));
        if (component.empty() || component == ".")
            continue;
        if (!root.empty() && root.back() != '/')
            root.push_back('/');
        root.append(component);
    }
    return root.empty() ? std::string(".") : root;
}

} // namespace velmora

#pragma once

#include <string>
#include <string_view>

namespace velmora {

// An entry's path is its directory's path, a "/" unless that ends in one
// ("/" itself), and its name.
inline bool NeedsSeparator(std::string_view directory) {
    return directory.empty() || directory.back() != '/';
}

// Appends the separator where one is due.
inline void AppendSeparator(std::string& directory) {
    if (NeedsSeparator(directory))
        directory.push_back('/');
}

// An entry's path in directory.
inline std::string ChildPath(std::string_view directory, std::string_view name) {
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path.assign(directory);
    AppendSeparator(path);
    path.append(name);
    return path;
}

// The directory a path names something in, as ChildPath's undoing ("/" for
// "/x"; empty for a path without a separator).
inline std::string DirectoryOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// Whether path names something strictly below directory ("/" holds all).
inline bool IsBelow(std::string_view path, std::string_view directory) {
    if (path.size() <= directory.size() || !path.starts_with(directory))
        return false;
    return directory.ends_with('/') || path[directory.size()] == '/';
}

// A root's path as the kernel reads it without following a link: repeated
// "/" and "." components go, ".." stays; "/" stays "/", and a path of "."
// components only is ".". Every item below a root repeats its path, so a
// redundant spelling would be copied millions of times.
std::string RootPath(std::string_view path);

} // namespace velmora

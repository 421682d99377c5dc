#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
// A file's bytes, written whole and read whole.
void Write(const std::string& path, std::string_view bytes);
std::string ReadAll(const std::string& path);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

} // namespace velmora

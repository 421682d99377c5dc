/*
 * Makes a private scratch directory for a test and clears it away again, beside two helpers that
 * write and read a file's bytes unchanged.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <iterator>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace velmora {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives /tmp; mkdtemp then replaces the six X in place, so it needs a
    // buffer it may write to.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Directories a test made unreadable must become removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The walk enters a directory only at the next increment, after its rights are back. Links
        // are left out because permissions() would change their target, perhaps outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(
                it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace velmora

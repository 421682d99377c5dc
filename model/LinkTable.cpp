#include "model/LinkTable.h"

#include "base/Paths.h"

namespace velmora {

void LinkTable::ForgetBelow(std::string_view directory) {
    std::erase_if(m_counted, [&](const auto& counted) {
        const std::string_view where = counted.second.view();
        return where == directory || IsBelow(where, directory);
    });
}

} // namespace velmora

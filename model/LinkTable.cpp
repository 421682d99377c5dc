#include "model/LinkTable.h"

void LinkTable::ForgetBelow(std::string_view directory) {
    const bool all = directory == "/";
    std::erase_if(m_counted, [&](const auto& counted) {
        const std::string_view where = counted.second.view();
        return all || where == directory
            || (where.size() > directory.size() && where.starts_with(directory) && where[directory.size()] == '/');
    });
}

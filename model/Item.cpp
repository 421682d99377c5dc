#include "model/Item.h"

namespace velmora {

namespace {

// The item as it was before it named its statistics: iStats must fit in padding.
struct ItemWithoutStats {
    Text sPath;
    Text sType;
    double nSize;
    double nLocalSize;
    std::int32_t iFiles;
    std::int32_t iLocalFiles;
    Text sParent;
    std::int16_t bDone;
};
static_assert(sizeof(tItem) == sizeof(ItemWithoutStats), "iStats must not make an item larger");

} // namespace

const Text& TypeDir() {
    static const Text dir = Text::Lasting("Dir");
    return dir;
}

const Text& TypeFile() {
    static const Text file = Text::Lasting("File");
    return file;
}

const Text& TypeMount() {
    static const Text mount = Text::Lasting("Mount");
    return mount;
}

} // namespace velmora

#include "model/Item.h"

namespace velmora {

const Text& TypeDir() {
    static const Text dir("Dir");
    return dir;
}

const Text& TypeFile() {
    static const Text file("File");
    return file;
}

const Text& TypeMount() {
    static const Text mount("Mount");
    return mount;
}

} // namespace velmora

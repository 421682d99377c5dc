#pragma once

#include "ui/Sizes.h"

namespace velmora {

// Puts the sizes shown, in the process and in the settings store, back as
// they were before the test, also when it fails part way.
class SizesKept {
public:
    SizesKept() = default;
    SizesKept(const SizesKept&) = delete;
    SizesKept& operator=(const SizesKept&) = delete;
    ~SizesKept() {
        ShowSizes(m_sizes);
        (void)SaveSizes();
    }

private:
    Sizes m_sizes = ShownSizes();
};

} // namespace velmora

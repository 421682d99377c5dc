#pragma once

#include "base/Result.h"

#include <QObject>

namespace velmora {

// How every window of the program shows sizes: whole bytes, as the list
// always has, or readable units. One value for the process, kept in the
// settings store (section View, key Sizes: "Bytes" or "Readable").
enum class Sizes { Bytes, Readable };

// Tells the windows that the sizes are to be shown otherwise.
class SizesNotice final : public QObject {
    Q_OBJECT

public:
    static SizesNotice& Instance();

signals:
    void Changed();
};

Sizes ShownSizes();
// Sets the value and, when it changed, tells the windows; nothing is stored.
void ShowSizes(Sizes sizes);
// From the settings store; a value missing or not understood is Bytes.
void LoadSizes();
Result<void> SaveSizes();

} // namespace velmora

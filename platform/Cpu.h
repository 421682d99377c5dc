#pragma once

namespace velmora {

// The cores this process may run on.
unsigned AvailableCores();

} // namespace velmora

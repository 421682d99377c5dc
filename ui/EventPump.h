#pragma once

namespace velmora {

// Lets the toolkit handle every pending event, then returns.
void PumpEvents();

} // namespace velmora

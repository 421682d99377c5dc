#pragma once

namespace velmora {

// Seconds with fractions on a clock that never jumps or wraps.
double MonotonicSeconds();

} // namespace velmora

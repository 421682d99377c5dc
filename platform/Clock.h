#pragma once

// Seconds with fractions on a clock that never jumps or wraps.
double MonotonicSeconds();

#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

// Hues of sibling tiles as a function of their names, so a sibling that
// comes or goes repaints none of the others. A hue is a place in the
// golden-angle sequence (each 137.5 degrees on from the one before): a
// name's first choice is one of the first kHueChoices places, by a hash of
// its bytes; siblings that chose the same place are settled in name order,
// the first keeping it and the others taking the next place free.
inline constexpr std::uint32_t kHueChoices = 21;

// A name's first choice: the same in every run and on every machine.
std::uint32_t FirstHuePlace(std::string_view name);

// The place of each name among siblings (distinct names), in their order.
std::vector<std::uint32_t> SiblingHuePlaces(const std::vector<std::string_view>& names);

// The hue of a place, from 0 to 1 around the wheel.
double HueAt(std::uint32_t place);

} // namespace velmora

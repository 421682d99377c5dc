#include "treemap/Hues.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

std::uint32_t FirstHuePlace(std::string_view name) {
    // FNV-1a over the bytes: names are byte strings, whatever their encoding.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return static_cast<std::uint32_t>(hash % kHueChoices);
}

std::vector<std::uint32_t> SiblingHuePlaces(const std::vector<std::string_view>& names) {
    std::vector<std::uint32_t> places(names.size());
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    // Every first choice is settled before any sibling moves on, so a place
    // one sibling chose first is never taken by another's second choice.
    std::vector<std::uint8_t> taken(kHueChoices, 0);
    std::vector<std::size_t> moving;
    for (const std::size_t i : order) {
        places[i] = FirstHuePlace(names[i]);
        if (taken[places[i]])
            moving.push_back(i);
        taken[places[i]] = 1;
    }
    // The next free place round the first choices, then places beyond them
    // (hues between those chosen): no two siblings share a place.
    std::uint32_t beyond = kHueChoices;
    for (const std::size_t i : moving) {
        std::uint32_t place = places[i];
        for (std::uint32_t step = 1; step < kHueChoices; ++step) {
            const std::uint32_t next = (places[i] + step) % kHueChoices;
            if (!taken[next]) {
                place = next;
                break;
            }
        }
        if (place == places[i])
            place = beyond++;
        else
            taken[place] = 1;
        places[i] = place;
    }
    return places;
}

double HueAt(std::uint32_t place) {
    // The golden angle as a share of the wheel.
    constexpr double kGolden = 0.38196601125010515;
    return std::fmod(place * kGolden, 1.0);
}

} // namespace velmora

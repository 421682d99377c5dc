#include "treemap/Hues.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Places past the first choices, for siblings once those are all taken.
constexpr std::uint64_t kFurtherPlaces = 360;

// FNV-1a over the bytes: names are byte strings, whatever their encoding.
std::uint64_t NameHash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

std::uint32_t FirstHuePlace(std::string_view name) {
    return static_cast<std::uint32_t>(NameHash(name) % kHueChoices);
}

std::vector<std::uint32_t> SiblingHuePlaces(const std::vector<std::string_view>& names) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The first in name order of those choosing each place keeps it.
    std::vector<std::uint32_t> places(names.size());
    std::vector<std::size_t> keeper(kHueChoices, kNone);
    for (std::size_t i = 0; i < names.size(); ++i) {
        places[i] = FirstHuePlace(names[i]);
        std::size_t& k = keeper[places[i]];
        if (k == kNone || names[i] < names[k])
            k = i;
    }
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (keeper[places[i]] != i)
            moving.push_back(i);
    // The first of the others in name order take the places left, each the
    // next free one round from its first choice; a directory of thousands
    // sorts no more of them than there are places.
    const auto free = static_cast<std::size_t>(std::count(keeper.begin(), keeper.end(), kNone));
    const std::size_t placed = std::min(free, moving.size());
    const auto byName = [&](std::size_t a, std::size_t b) { return names[a] < names[b]; };
    std::partial_sort(moving.begin(), moving.begin() + static_cast<std::ptrdiff_t>(placed), moving.end(), byName);
    for (std::size_t m = 0; m < placed; ++m) {
        const std::size_t i = moving[m];
        for (std::uint32_t step = 1; step < kHueChoices; ++step) {
            const std::uint32_t next = (places[i] + step) % kHueChoices;
            if (keeper[next] == kNone) {
                keeper[next] = i;
                places[i] = next;
                break;
            }
        }
    }
    // The rest by name among the hues between those: of so many siblings,
    // two may share one.
    for (std::size_t m = placed; m < moving.size(); ++m) {
        const std::size_t i = moving[m];
        places[i] = static_cast<std::uint32_t>(kHueChoices + NameHash(names[i]) / kHueChoices % kFurtherPlaces);
    }
    return places;
}

double HueAt(std::uint32_t place) {
    // The golden angle as a share of the wheel.
    constexpr double kGolden = 0.38196601125010515;
    return std::fmod(place * kGolden, 1.0);
}

} // namespace velmora

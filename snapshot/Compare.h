#pragma once

#include "base/Result.h"
#include "model/ItemStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// One directory or listed file whose figures differ between two stores.
struct Change {
    enum class State : std::uint8_t { New, Gone, Changed };
    Text path;
    double sizeThen = 0;
    double sizeNow = 0;
    std::int32_t filesThen = 0;
    std::int32_t filesNow = 0;
    State state = State::Changed;
    double Growth() const { return sizeNow - sizeThen; }
};

struct Comparison {
    // Largest growth first; items of equal figures in both are left out.
    std::vector<Change> changes;
    // The roots' figures summed, then and now.
    double sizeThen = 0;
    double sizeNow = 0;
    std::int64_t filesThen = 0;
    std::int64_t filesNow = 0;
};

// The roots of a store: its items without a parent, or the children of
// "Entire System" when it holds them; in store order.
std::vector<std::string> RootsOf(const ItemStore& items);

// Roots as the messages name them: joined by ";", as a start text has them,
// or "nothing".
std::string RootsText(const std::vector<std::string>& roots);

// Every directory and listed file of now or then whose size or files differ,
// matched by path, and every directory above one (also where changes below
// it cancel out). Stores of other roots are refused, in words for the user.
Result<Comparison> Compare(const ItemStore& then, const ItemStore& now);

// "new", "gone" or "changed".
const char* StateName(Change::State state);

} // namespace velmora

#include "snapshot/ImportNames.h"

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

// A directory of no more names than this has each compared with each.
constexpr std::size_t kCompareAll = 16;

} // namespace

void SiblingNames::Remember(std::string_view name, std::uint64_t hash) {
    m_spans.push_back({ hash, static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()) });
    m_names.append(name);
}

void SiblingNames::RememberAll(const SiblingNames& other) {
    const auto shift = static_cast<std::uint32_t>(m_names.size());
    m_names.append(other.m_names);
    for (Span span : other.m_spans) {
        span.offset += shift;
        m_spans.push_back(span);
    }
}

// Two of one name have one hash: only those are compared. A few hashes are
// compared each with each, more once sorted.
std::optional<std::string_view> SiblingNames::Twin() {
    const std::vector<Span>& spans = m_spans;
    const std::string_view all(m_names);
    auto twins = [&](const Span& x, const Span& y) {
        return x.hash == y.hash && all.substr(x.offset, x.length) == all.substr(y.offset, y.length);
    };
    const Span* twin = nullptr;
    if (spans.size() <= kCompareAll) {
        for (std::size_t i = 1; i < spans.size() && !twin; ++i)
            for (std::size_t j = 0; j < i && !twin; ++j)
                if (twins(spans[i], spans[j]))
                    twin = &spans[i];
    } else {
        std::sort(m_spans.begin(), m_spans.end(), [](const Span& x, const Span& y) { return x.hash < y.hash; });
        for (std::size_t i = 1; i < spans.size() && !twin; ++i)
            for (std::size_t j = i; j-- > 0 && spans[j].hash == spans[i].hash && !twin;)
                if (twins(spans[i], spans[j]))
                    twin = &spans[i];
    }
    if (!twin)
        return std::nullopt;
    return all.substr(twin->offset, twin->length);
}

} // namespace velmora

#include "snapshot/ImportNames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace velmora {

namespace {

// A directory of no more names than this has each compared with each.
constexpr std::size_t kCompareAll = 16;
// Names known by hash alone are told apart in a table of this size where
// half of it holds all.
constexpr std::size_t kTable = 128;

} // namespace

void SiblingNames::Remember(std::string_view name, std::uint64_t hash) {
    m_spans.push_back({ hash, static_cast<std::uint32_t>(m_names.size()), static_cast<std::uint32_t>(name.size()) });
    m_names.append(name);
}

void SiblingNames::RememberHashed(const char* hashes, std::size_t count, std::size_t bytes) {
    const std::size_t at = m_hashes.size();
    m_hashes.resize(at + count);
    std::memcpy(m_hashes.data() + at, hashes, count * sizeof(std::uint64_t));
    m_hashedBytes += bytes;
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
    if (twin)
        return all.substr(twin->offset, twin->length);
    if (m_hashes.empty())
        return std::nullopt;
    // Any hash met twice where a name of it is not known.
    const std::vector<std::uint64_t>& hashed = m_hashes;
    const std::size_t total = spans.size() + hashed.size();
    if (total <= kTable / 2) {
        // An open table at most half full; the named ones were compared above.
        std::uint64_t table[kTable];
        std::uint64_t used[kTable / 64] = {};
        const std::size_t mask = std::bit_ceil(2 * total) - 1;
        auto met = [&](std::uint64_t hash) {
            for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                const std::uint64_t bit = std::uint64_t(1) << (i % 64);
                if (!(used[i / 64] & bit)) {
                    used[i / 64] |= bit;
                    table[i] = hash;
                    return false;
                }
                if (table[i] == hash)
                    return true;
            }
        };
        for (const Span& span : spans)
            met(span.hash);
        for (const std::uint64_t hash : hashed)
            if (met(hash))
                return std::string_view();
        return std::nullopt;
    }
    m_sorted.clear();
    for (const Span& span : spans)
        m_sorted.emplace_back(span.hash, false);
    for (const std::uint64_t hash : hashed)
        m_sorted.emplace_back(hash, true);
    std::sort(m_sorted.begin(), m_sorted.end());
    for (std::size_t i = 1; i < m_sorted.size(); ++i)
        if (m_sorted[i].first == m_sorted[i - 1].first && m_sorted[i].second)
            return std::string_view();
    return std::nullopt;
}

} // namespace velmora

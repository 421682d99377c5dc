#include "scan/FindCollector.h"

#include "base/Paths.h"

#include <algorithm>

namespace velmora {

namespace {

// The first result goes out at once, the rest in batches once this many or
// this old, so a window fills as they are found and is not called per file.
constexpr std::size_t kBatch = 4096;
constexpr double kBatchSeconds = 0.05;

class MatcherTest final : public FileTest {
public:
    explicit MatcherTest(std::shared_ptr<const FindMatcher> matcher)
        : m_matcher(std::move(matcher)) { }
    bool Passes(std::string_view name, std::int64_t size, std::int64_t mtime) const override {
        return m_matcher->Matches(name, false, size, mtime);
    }

private:
    std::shared_ptr<const FindMatcher> m_matcher;
};

std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

} // namespace

FindCollector::FindCollector(const FindMatcher& matcher, FoundBlockSink& sink, ScanHost& host, std::string below)
    : m_matcher(matcher)
    , m_sink(sink)
    , m_host(host)
    , m_below(std::move(below))
    , m_test(std::make_shared<MatcherTest>(matcher.shared_from_this())) { }

FindCollector::~FindCollector() = default;

void FindCollector::Add(std::string_view path, bool directory, std::int64_t size, std::int64_t mtime) {
    if (!m_below.empty() && !IsBelow(path, m_below))
        return;
    const std::size_t split = FoundBlock::PrefixOf(path);
    const std::string_view name = path.substr(split);
    if (m_loose.entries.empty() || m_loose.Prefix() != path.substr(0, split) || !m_loose.Fits(name.size())) {
        EndLoose();
        m_loose = FoundBlock::Below(path.substr(0, split));
    }
    m_loose.Add(name, directory, size, mtime);
    ++m_batchResults;
    Added();
}

void FindCollector::EndLoose() {
    if (m_loose.entries.empty())
        return;
    m_batch.push_back(std::move(m_loose));
    m_loose = FoundBlock();
}

void FindCollector::Added() {
    if (!m_givenAny || m_batchResults >= kBatch)
        GiveBatch();
}

void FindCollector::Passed(FoundBlock* block) {
    if (!block || block->entries.empty())
        return;
    if (!m_below.empty()) {
        for (const FoundBlock::Entry& entry : block->entries)
            Add(block->Path(entry), entry.directory, entry.size, entry.mtime);
        return;
    }
    // After what came before it, so the results keep the order they were found in.
    EndLoose();
    m_batchResults += block->entries.size();
    m_batch.push_back(std::move(*block));
    *block = FoundBlock();
    Added();
}

void FindCollector::Directory(std::string_view path, std::int64_t size, std::int64_t mtime) {
    if (m_matcher.Matches(NameOf(path), true, size, mtime))
        Add(path, true, size, mtime);
}

void FindCollector::DirectoryRead(const ItemPtr& directory, std::size_t position, std::int64_t mtime) {
    // All but its total can be told now; most directories go no further.
    if (m_matcher.MatchesBesidesSize(NameOf(directory->sPath.view()), true, mtime))
        m_held.push_back({ directory, position, mtime });
}

// Depth first: a held directory is complete once the scan has nothing
// pending above its position, everything pending above it being below it.
void FindCollector::Settle(std::size_t lastPending) {
    while (!m_held.empty() && (lastPending == 0 || m_held.back().position > lastPending)) {
        const Held held = std::move(m_held.back());
        m_held.pop_back();
        const auto size = static_cast<std::int64_t>(held.item->nSize);
        if (m_matcher.SizeMatches(size))
            Add(held.item->sPath.view(), true, size, held.mtime);
    }
    if (m_batchResults > 0 && m_host.Clock() - m_lastGiven >= kBatchSeconds)
        GiveBatch();
}

void FindCollector::Flush() {
    if (m_batchResults > 0)
        GiveBatch();
}

void FindCollector::GiveBatch() {
    EndLoose();
    m_givenAny = true;
    m_lastGiven = m_host.Clock();
    m_sink.Add(m_batch);
    m_batch.clear();
    m_batchResults = 0;
}

} // namespace velmora

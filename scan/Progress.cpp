/*
 * Estimates how far a scan has come and how long it still needs, and puts times and counts into
 * text. PreviousFigures counts the entries of each root in a fully read store;
 * ProgressEstimator::Begin sums a measure for the roots, falling back on those figures where a
 * root has no inode count. Estimate then divides the entries counted so far by that sum, so Begin
 * must come before it for each scan.
 */
#include "scan/Progress.h"

#include "base/Paths.h"
#include "platform/FileSystemTop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace velmora {

namespace {

// Below 1 until the scan has ended: the last directories may hold much.
constexpr double kHeldBelowOne = 0.999;
// A rate from less would jump about.
constexpr double kLeastSecondsForRate = 2;
constexpr double kLeastFractionForRate = 0.01;

// A relative root names another directory once the working directory moved.
std::string AbsoluteRoot(std::string_view root) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(root), error);
    return error ? std::string(root) : RootPath(absolute.native());
}

} // namespace

std::string_view SourceName(MeasureSource source) {
    switch (source) {
    case MeasureSource::Inodes:
        return "inodes";
    case MeasureSource::Previous:
        return "previous";
    case MeasureSource::None:
        break;
    }
    return "none";
}

void PreviousFigures::Keep(ItemStore& items) {
    // A store with something pending would give too low a count, so the figures kept earlier
    // stand.
    if (items.Count() == 0 || items.LastPending() != 0)
        return;
    std::vector<const tItem*> roots;
    // The keys view the paths of the store's items, so no item may leave the store while this map
    // is in use.
    std::unordered_map<std::string_view, std::size_t> rootAt;
    for (const ItemPtr& item : items)
        if (!IsEntireSystem(*item) && (item->sParent.empty() || item->sParent == kEntireSystem)) {
            rootAt.emplace(item->sPath.view(), roots.size());
            roots.push_back(item.get());
        }
    // Each directory's root among its own leading parts: thousands of roots
    // cost no more than one.
    const auto rootOf = [&](std::string_view path) -> const std::size_t* {
        if (const auto found = rootAt.find(path); found != rootAt.end())
            return &found->second;
        // The loop below cuts each part before its slash and so never yields "/" itself.
        if (path.size() > 1 && path.front() == '/')
            if (const auto found = rootAt.find("/"); found != rootAt.end())
                return &found->second;
        // "/a/b/c" is tried as "/a", then "/a/b"; the shortest root found wins.
        for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            if (const auto found = rootAt.find(path.substr(0, slash)); found != rootAt.end())
                return &found->second;
        return nullptr;
    };
    std::vector<std::uint64_t> directories(roots.size());
    for (const ItemPtr& item : items) {
        if (item->sType == TypeFile() || IsEntireSystem(*item))
            continue;
        if (const std::size_t* root = rootOf(item->sPath.view()))
            ++directories[*root];
    }
    // Directories, the root among them, plus files: the same unit as ScanCounts::Entries. A
    // negative file count is taken as 0, as the cast would turn it into a huge one.
    for (std::size_t i = 0; i < roots.size(); ++i)
        m_entries.insert_or_assign(AbsoluteRoot(roots[i]->sPath.view()),
            directories[i] + static_cast<std::uint64_t>(std::max<std::int64_t>(0, roots[i]->iFiles)));
}

std::optional<std::uint64_t> PreviousFigures::Entries(std::string_view root) const {
    const auto found = m_entries.find(AbsoluteRoot(root));
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

ProgressEstimator::ProgressEstimator(TopInodes topInodes)
    : m_topInodes(topInodes ? std::move(topInodes) : TopInodes(UsedInodesOfTop)) { }

void ProgressEstimator::Begin(const std::vector<std::string>& roots, const PreviousFigures& previous, double now) {
    counts = {};
    m_began = now;
    m_fraction = 0;
    m_measure = roots.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
    m_source = roots.empty() ? MeasureSource::None : MeasureSource::Inodes;
    for (const std::string& root : roots) {
        // A top whose file system keeps no inode count may still have been read before.
        std::optional<std::uint64_t> measure = m_topInodes(root);
        if (!measure || *measure == 0) {
            measure = previous.Entries(root);
            // One root measured this way names the source for the whole sum.
            if (measure)
                m_source = MeasureSource::Previous;
        }
        // One root without a measure leaves the whole scan without a fraction. Refusing 0 also
        // keeps Estimate from dividing by it.
        if (!measure || *measure == 0) {
            m_measure.reset();
            m_source = MeasureSource::None;
            return;
        }
        *m_measure += *measure;
    }
}

ProgressEstimate ProgressEstimator::Estimate(double now) {
    ProgressEstimate estimate { counts, std::nullopt, std::nullopt, m_source };
    if (!m_measure)
        return estimate;
    const double share = static_cast<double>(counts.Entries()) / static_cast<double>(*m_measure);
    // More entries than measured are possible: 1200 against 1000 gives 1.2, held at 0.999.
    m_fraction = std::max(m_fraction, std::min(share, kHeldBelowOne));
    estimate.fraction = m_fraction;
    const double elapsed = now - m_began;
    // Assumes the rest goes at the average rate so far: 30 s for a fraction of 0.25 leaves 30 *
    // 0.75 / 0.25 = 90 s.
    if (elapsed >= kLeastSecondsForRate && m_fraction >= kLeastFractionForRate)
        estimate.secondsLeft = elapsed * (1 - m_fraction) / m_fraction;
    return estimate;
}

// Gives 1 even where no root had a measure.
ProgressEstimate ProgressEstimator::Finished() const {
    return { counts, 1.0, 0.0, m_source };
}

std::string TimeLeftText(double seconds) {
    // Brought into range first, as casting a negative or too large double is undefined.
    const auto whole = static_cast<unsigned long long>(std::max(0.0, std::min(std::ceil(seconds), 1e15)));
    // Rounded to the nearest minute: 89 s gives 1, 90 s gives 2, and 3570 s already gives 60,
    // shown as "about 1 h left".
    const unsigned long long minutes = (whole + 30) / 60;
    char text[64];
    if (whole < 60)
        std::snprintf(text, sizeof text, "about %llu s left", whole);
    else if (minutes < 60)
        std::snprintf(text, sizeof text, "about %llu min left", minutes);
    else if (minutes % 60 == 0)
        std::snprintf(text, sizeof text, "about %llu h left", minutes / 60);
    else
        std::snprintf(text, sizeof text, "about %llu h %llu min left", minutes / 60, minutes % 60);
    return text;
}

std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Goes from the right, so an insertion never shifts the places still to come: 1234567 becomes
    // 1234,567, then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

} // namespace velmora

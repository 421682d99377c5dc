#include "scan/Live.h"

#include "base/Paths.h"
#include "model/Global.h"
#include "model/Item.h"
#include "scan/Recalculate.h"

#include <algorithm>
#include <set>
#include <variant>

namespace velmora {

namespace {

bool AtOrBelow(std::string_view path, std::string_view directory) {
    return path == directory || IsBelow(path, directory);
}

// The prefix every path strictly below directory begins with.
std::string BelowPrefix(std::string_view directory) {
    std::string prefix(directory);
    AppendSeparator(prefix);
    return prefix;
}

// Whether an ancestor of key, or key itself, is in the set.
template <typename Keys> bool Covered(const Keys& keys, std::string_view key) {
    for (std::string path(key); !path.empty();) {
        if (keys.count(path))
            return true;
        if (path == "/")
            break;
        path = DirectoryOf(path);
    }
    return false;
}

// The nearest directory at or above key the store holds, or empty.
std::string StoredDirectory(const ItemStore& items, std::string_view key) {
    for (std::string path(key); !path.empty();) {
        if (const tItem* item = items.Find(path); item && item->sType != TypeFile() && !IsEntireSystem(*item))
            return path;
        if (path == "/")
            break;
        path = DirectoryOf(path);
    }
    return {};
}

// The deepest directory holding both paths, or empty where none does.
std::string CommonDirectory(std::string_view a, std::string_view b) {
    std::string path(a);
    while (!path.empty() && !AtOrBelow(b, path))
        path = path == "/" ? std::string() : DirectoryOf(path);
    return path;
}

// With hard links counted once, which link of a file counts is the first a
// scan meets: where the directory shares files with others, the directory
// holding them all is what a fresh scan would count them in.
std::string WithSharedLinks(const ItemStore& items, std::string key) {
    if (!Global::HardLinksOnce)
        return key;
    for (;;) {
        std::string common = key;
        for (const std::string& other : items.Links.Sharing(key))
            common = CommonDirectory(common, other);
        common = StoredDirectory(items, common);
        if (common.empty() || common == key)
            return key;
        key = std::move(common);
    }
}

std::string RootOf(const ItemStore& items, std::string_view key) {
    const tItem* item = items.Find(key);
    for (const tItem* parent = item ? items.Parent(*item) : nullptr; parent && !IsEntireSystem(*parent);
         parent = items.Parent(*item))
        item = parent;
    return item ? item->sPath.str() : std::string();
}

// A file of several links counted in key now that was counted nowhere
// before: its other links are where a scan found it of one link, or not yet
// met. Only a recount of the whole root finds them.
bool CountsNewLinks(
    const ItemStore& items, std::string_view key, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& before) {
    for (const auto& file : items.Links.CountedBelow(key))
        if (!std::binary_search(before.begin(), before.end(), file))
            return true;
    return false;
}

// The window as a live update sees it: the view, the status and the progress
// stay as they are, and what could not be read is not asked about, since it
// changed on disk or was told of already; Stop and the pump still reach it.
class LiveHost final : public ScanHost {
public:
    explicit LiveHost(ScanHost& host)
        : m_host(host) { }
    void SetStatusText(const std::string&) override { }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override { m_host.Pump(); }
    void ClearStop() override { m_host.ClearStop(); }
    bool StopRequested() override { return m_host.StopRequested(); }
    Answer Ask(const Prompt& prompt) override {
        if (std::holds_alternative<AccessError>(prompt) || std::holds_alternative<AlreadyListed>(prompt))
            return Answer::Yes;
        return m_host.Ask(prompt);
    }
    double Clock() override { return m_host.Clock(); }

private:
    ScanHost& m_host;
};

std::vector<std::string> RootsOf(const ItemStore& items) {
    std::vector<std::string> roots;
    for (const ItemPtr& item : items)
        if (!IsEntireSystem(*item) && item->sType != TypeFile()
            && (item->sParent.empty() || item->sParent == kEntireSystem))
            roots.emplace_back(item->sPath.view());
    return roots;
}

} // namespace

LiveUpdates::LiveUpdates(double settleSeconds)
    : m_settle(settleSeconds) { }

double LiveUpdates::DueAt(const Mark& mark) const {
    return std::min(mark.last + m_settle, mark.first + static_cast<double>(Global::RefreshTime));
}

bool LiveUpdates::IsDue(const Mark& mark, double now) const {
    return now >= DueAt(mark);
}

void LiveUpdates::MarkDirectory(const std::string& key, double now) {
    for (std::string path = key; !path.empty();) {
        if (const auto marked = m_marks.find(path); marked != m_marks.end()) {
            marked->second.last = now;
            return;
        }
        if (path == "/")
            break;
        path = DirectoryOf(path);
    }
    Mark mark { now, now };
    const std::string prefix = BelowPrefix(key);
    for (auto below = m_marks.lower_bound(prefix); below != m_marks.end() && below->first.starts_with(prefix);) {
        mark.first = std::min(mark.first, below->second.first);
        below = m_marks.erase(below);
    }
    m_marks.emplace(key, mark);
}

void LiveUpdates::Take(const std::vector<WatchChange>& changes, double now) {
    for (const WatchChange& change : changes) {
        if (change.overflow) {
            if (m_overflow)
                m_overflow->last = now;
            else
                m_overflow = Mark { now, now };
        } else if (!change.directory.empty()) {
            MarkDirectory(change.directory, now);
        }
    }
}

void LiveUpdates::MarkUnwatched(std::vector<std::string> keys, double now) {
    // One known already keeps its turn; a new one is first recounted a RefreshTime from now.
    std::map<std::string, double, std::less<>> kept;
    for (std::string& key : keys) {
        const auto known = m_unwatched.find(key);
        const double next = known != m_unwatched.end() ? known->second : now + Global::RefreshTime;
        kept.emplace(std::move(key), next);
    }
    m_unwatched = std::move(kept);
}

bool LiveUpdates::Pending() const {
    return !m_marks.empty() || m_overflow;
}

std::optional<double> LiveUpdates::NextDue() const {
    std::optional<double> next;
    const auto consider = [&](double at) { next = next ? std::min(*next, at) : at; };
    for (const auto& [key, mark] : m_marks)
        consider(DueAt(mark));
    if (m_overflow)
        consider(DueAt(*m_overflow));
    for (const auto& [key, at] : m_unwatched)
        consider(at);
    return next;
}

std::optional<double> LiveUpdates::NextUnwatched() const {
    std::optional<double> next;
    for (const auto& [key, at] : m_unwatched)
        if (!next || at < *next)
            next = at;
    return next;
}

std::vector<std::string> LiveUpdates::Due(double now) const {
    std::set<std::string, std::less<>> due;
    for (const auto& [key, mark] : m_marks)
        if (IsDue(mark, now))
            due.insert(key);
    for (const auto& [key, at] : m_unwatched)
        if (now >= at)
            due.insert(key);
    std::vector<std::string> kept;
    for (const std::string& key : due)
        if (key == "/" || !Covered(due, DirectoryOf(key)))
            kept.push_back(key);
    return kept;
}

std::size_t LiveUpdates::RunDue(ItemStore& items, ScanHost& host, DirReader& reader, DirWatch& watch, double now) {
    Take(watch.Take(), now);
    // A run that was stopped would be resumed by any recalculation.
    if (items.LastPending() != 0)
        return 0;
    std::vector<std::string> due = Due(now);
    if (m_overflow && IsDue(*m_overflow, now)) {
        // The roots cover whatever else was due.
        m_overflow.reset();
        const std::vector<std::string> roots = RootsOf(items);
        const std::set<std::string, std::less<>> covering(roots.begin(), roots.end());
        std::erase_if(due, [&](const std::string& key) { return Covered(covering, key); });
        due.insert(due.end(), roots.begin(), roots.end());
    }
    for (const std::string& key : due)
        if (const auto at = m_unwatched.find(key); at != m_unwatched.end())
            at->second = now + Global::RefreshTime;

    reader.SetWatch(&watch);
    LiveHost live(host);
    std::set<std::string, std::less<>> done;
    std::size_t recalculated = 0;
    for (const std::string& key : due) {
        std::string target = WithSharedLinks(items, StoredDirectory(items, key));
        if (target.empty() || Covered(done, target)) {
            m_marks.erase(key);
            continue;
        }
        // Marks below it came before its read: the read sees them.
        const std::string prefix = BelowPrefix(target);
        m_marks.erase(target);
        for (auto below = m_marks.lower_bound(prefix); below != m_marks.end() && below->first.starts_with(prefix);)
            below = m_marks.erase(below);
        m_marks.erase(key);
        const auto before = Global::HardLinksOnce ? items.Links.CountedBelow(target)
                                                  : std::vector<std::pair<std::uint64_t, std::uint64_t>>();
        watch.ForgetBelow(target);
        Recalculate(items, live, reader, target, AfterRecalculate::LeaveView);
        ++recalculated;
        // A link met there for the first time may belong to a file counted elsewhere.
        const std::string shared = Global::HardLinksOnce && CountsNewLinks(items, target, before)
            ? RootOf(items, target)
            : WithSharedLinks(items, target);
        if (!shared.empty() && shared != target && items.LastPending() == 0) {
            watch.ForgetBelow(shared);
            Recalculate(items, live, reader, shared, AfterRecalculate::LeaveView);
            ++recalculated;
            target = shared;
        }
        // Stopped: it is done again later, and what was due after it waits.
        if (items.LastPending() != 0) {
            MarkDirectory(target, now);
            break;
        }
        done.insert(target);
    }
    MarkUnwatched(watch.Unwatched(), now);
    return recalculated;
}

} // namespace velmora

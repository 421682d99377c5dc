#include "scan/ScanPending.h"

#include "model/FileCount.h"
#include "model/Global.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The prompt's text stays as it always was; the reason goes with it apart.
MessageBoxRequest ErrorPrompt(std::string_view what, std::string_view path, const char* title, std::string reason) {
    MessageBoxRequest request;
    request.text.append(what).append(path).append(":\rSuppress further error messages?");
    request.title = title;
    request.buttons = Buttons::YesNoCancel;
    request.icon = Icon::Warning;
    request.defaultButton = DefaultButton::Second;
    request.detail = std::move(reason);
    return request;
}

// An entry without an error of its own was refused by the store: its path
// is an item already.
std::string EntryReason(const DirEntry& entry) {
    return entry.error ? std::strerror(entry.error) : "It is in the list already.";
}

FileRule CurrentRule();

bool IsDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

// One run of the scan; its fields are the run's working state.
class Run {
public:
    Run(ItemStore& items, ScanHost& host, DirReader& reader)
        : m_items(items)
        , m_host(host)
        , m_reader(reader) { }

    RunEnd Go();

private:
    enum class Outcome { Completed, GivenUp, Cancelled };

    Outcome ScanDirectory(const ItemPtr& current);
    bool TakeEntry(const ItemPtr& current, const DirEntry& entry);
    bool PassFiles(std::size_t count);
    bool OnRootsFileSystem(std::string_view root);
    void NoteRoot(const tItem& current, std::size_t rootLength);
    void ForgetLinksHere(const tItem& current);
    bool TakeSummed(const ItemPtr& current);
    bool HandleEntry(const ItemPtr& current, const DirEntry& entry);
    void Complete(tItem& current);
    // Asks about a failure unless an earlier Yes suppressed the prompts; true
    // when the run goes on.
    bool Report(const MessageBoxRequest& prompt);
    Outcome Interrupt(std::size_t countAtStart, const tItem& current);
    std::string_view EntryPath(std::string_view name);
    void FindAncestors(const tItem& current);
    DirToken TakeTold(const tItem& current);
    void ForgetToldHere();
    std::size_t RootLength(const tItem& current) const;

    ItemStore& m_items;
    ScanHost& m_host;
    DirReader& m_reader;
    // A double: a refresh time too large for 32 bits must not wrap into the past.
    double m_nextRefresh = 0;
    std::optional<Answer> m_lastAnswer;
    double m_localSize = 0;
    std::int32_t m_localCount = 0;
    // The current directory's path and a separator; entry names are appended
    // and trimmed off again.
    std::string m_path;
    std::size_t m_prefixLength = 0;
    // Of the current directory: files the reader left out so far, the rule
    // it is counted by, its file system, the links it counted.
    std::size_t m_filesLeftOut = 0;
    FileRule m_rule;
    DirDevice m_device;
    std::size_t m_linksHere = 0;
    // The root of the directories opened last, and its device.
    std::string m_rootPath;
    std::uint64_t m_rootDevice = 0;
    // The root whose record this run has looked at last.
    std::string m_notedRoot;
    // The current directory's ancestors, the top first. The scan goes depth
    // first, so the next directory's parent is on this chain: finding it,
    // and adding a directory's figures to its ancestors, cost a step each
    // instead of a look-up of every ancestor's path.
    std::vector<tItem*> m_ancestors;
    std::string m_status;
    // What the reader gave for the directories told of in this run, the one
    // told of last at the back: depth first, that is the one opened next.
    // Those the current directory told of are taken back with it.
    std::vector<std::pair<const tItem*, DirToken>> m_told;
    std::size_t m_toldHere = 0;
};

RunEnd Run::Go() {
    m_host.ClearStop();
    for (;;) {
        std::size_t position = m_items.LastPending();
        if (position == 0) {
            m_host.SetStatusText("Done");
            return RunEnd::Done;
        }
        // Between directories too: a run through thousands of empty or
        // unreadable ones would otherwise never let the window answer.
        m_host.Pump();
        if (m_host.StopRequested()) {
            m_host.SetStatusText("Cancelled");
            return RunEnd::Cancelled;
        }
        // Held here, so the item outlives anything a handler does to the store.
        ItemPtr current = m_items.Item(position);
        if (ScanDirectory(current) == Outcome::Cancelled) {
            m_host.SetStatusText("Cancelled");
            return RunEnd::Cancelled;
        }
    }
}

Run::Outcome Run::ScanDirectory(const ItemPtr& current) {
    m_localSize = 0;
    m_localCount = 0;
    const std::size_t countAtStart = m_items.Count();

    FindAncestors(*current);
    m_toldHere = 0;
    m_linksHere = 0;
    const DirToken told = TakeTold(*current);
    m_rule = CurrentRule();
    m_reader.SetFileRule(m_rule);
    const std::size_t rootLength = RootLength(*current);
    int error = m_reader.Open(current->sPath, rootLength, told);
    NoteRoot(*current, rootLength);
    if (!error && !OnRootsFileSystem(current->sPath.view().substr(0, rootLength))) {
        // Another file system: not entered, shown for what it is.
        m_reader.Close();
        current->sType = TypeMount();
        current->nSize = 0;
        current->bDone = kTrue;
        return Outcome::Completed;
    }
    if (!error && m_rule.diskUsage)
        m_localSize = static_cast<double>(m_device.blocks * 512);
    std::span<const DirEntry> batch;
    if (!error)
        batch = m_reader.Read(error);
    if (!error) {
        // One buffer for every directory: a text per directory, freed at once,
        // would leave a hole as long as its path in the heap each time.
        m_status.assign("Processing ").append(current->sPath.view());
        m_host.SetStatusText(m_status);
        m_path.assign(current->sPath.view());
        AppendSeparator(m_path);
        m_prefixLength = m_path.size();

        std::size_t i = 0;
        m_filesLeftOut = 0;
        while (i < batch.size()) {
            if (!PassFiles(batch[i].filesBefore) || !TakeEntry(current, batch[i]))
                return Interrupt(countAtStart, *current);
            if (++i == batch.size()) {
                batch = m_reader.Read(error);
                i = 0;
                if (error)
                    break;
            }
            m_host.Pump();
            if (m_host.StopRequested())
                return Interrupt(countAtStart, *current);
        }
        if (!error && !TakeSummed(current))
            return Interrupt(countAtStart, *current);
    }
    m_reader.Close();

    if (error) {
        // Whatever a half-read directory had added goes, so it adds nothing.
        ForgetToldHere();
        ForgetLinksHere(*current);
        m_items.Truncate(countAtStart);
        if (!Report(ErrorPrompt("Error accessing directory ", current->sPath, "Access error", std::strerror(error))))
            return Outcome::Cancelled;
        current->bDone = kTrue;
        return Outcome::GivenUp;
    }
    Complete(*current);
    m_ancestors.push_back(current.get());
    return Outcome::Completed;
}

// False when the run is to stop here.
bool Run::TakeEntry(const ItemPtr& current, const DirEntry& entry) {
    if (IsDotOrDotDot(entry.name) || HandleEntry(current, entry))
        return true;
    return Report(ErrorPrompt("Error accessing file ", EntryPath(entry.name), "File error", EntryReason(entry)));
}

// Files the reader left out each had their pump where they stood.
bool Run::PassFiles(std::size_t count) {
    m_filesLeftOut += count;
    for (std::size_t i = 0; i < count; ++i) {
        m_host.Pump();
        if (m_host.StopRequested())
            return false;
    }
    return true;
}

// The files the reader summed count as they are; by a rule changed since,
// they are taken one by one, as though the change had come before them.
bool Run::TakeSummed(const ItemPtr& current) {
    const SummedFiles summed = m_reader.Summed();
    if (summed.count == 0)
        return true;
    if (!PassFiles(static_cast<std::size_t>(summed.count) - m_filesLeftOut))
        return false;
    if (summed.rule == CurrentRule()) {
        m_localSize += static_cast<double>(summed.bytes);
        m_localCount += summed.count;
        return true;
    }
    for (const DirEntry& entry : m_reader.SummedEntries())
        if (!TakeEntry(current, entry))
            return false;
    return true;
}

FileRule CurrentRule() {
    return { .cluster = Global::ClusterSize,
        .below = Global::FileThreshold,
        .diskUsage = Global::DiskUsage,
        .linksOnce = Global::HardLinksOnce,
        .oneFileSystem = Global::OneFileSystem };
}

// The directory open, as the reader tells its file system; false when the
// scan stays on its root's and this is another.
bool Run::OnRootsFileSystem(std::string_view root) {
    m_device = m_reader.Device();
    if (!Global::OneFileSystem || m_device.id == 0)
        return true;
    if (root != m_rootPath) {
        m_rootPath.assign(root);
        m_rootDevice = m_reader.DeviceOfRoot(root);
    }
    return m_rootDevice == 0 || m_device.id == m_rootDevice;
}

// The root itself read anew: its items are all to come from what was opened
// now. Read below it, once a run: if the reader opened another directory as
// the root than the one its items came from, they now come from two.
void Run::NoteRoot(const tItem& current, std::size_t rootLength) {
    const std::string_view root = current.sPath.view().substr(0, rootLength);
    if (rootLength >= current.sPath.size()) {
        m_items.Roots.insert_or_assign(std::string(root), m_reader.ScannedRootOf(root));
        m_notedRoot.assign(root);
        return;
    }
    if (root == m_notedRoot)
        return;
    m_notedRoot.assign(root);
    const auto record = m_items.Roots.find(root);
    if (record == m_items.Roots.end())
        return;
    const ScannedRoot now = m_reader.ScannedRootOf(root);
    if (now.device != record->second.device || now.inode != record->second.inode)
        record->second = {};
}

// Links counted in a directory the scan takes back count again when it is
// read again.
void Run::ForgetLinksHere(const tItem& current) {
    if (m_linksHere != 0)
        m_items.Links.ForgetBelow(current.sPath.view());
    m_linksHere = 0;
}

bool Run::HandleEntry(const ItemPtr& current, const DirEntry& entry) {
    if (entry.error)
        return false;
    if (entry.isDir) {
        auto item = MakeItem();
        item->sPath = Text(EntryPath(entry.name));
        item->sParent = current->sPath;
        if (Global::ClusterSize > 0)
            item->nSize = Global::ClusterSize;
        if (m_items.Add(item) != AddResult::Added)
            return false;
        if (const DirToken token = m_reader.Upcoming(item->sPath)) {
            m_told.emplace_back(item.get(), token);
            ++m_toldHere;
        }
    } else {
        // The settings in force now: a change takes effect at once.
        const FileCounted counted = CountFile({ .length = entry.length,
                                                  .diskBytes = entry.blocks * 512,
                                                  .severalLinks = entry.links > 1,
                                                  .device = m_device.id,
                                                  .inode = entry.inode },
            CurrentRule(), m_items.Links, current->sPath);
        if (!counted.counts)
            return true;
        m_linksHere += counted.firstLink;
        m_localSize += static_cast<double>(counted.size);
        m_localCount += 1;
        if (counted.listed
            && m_items.Add(FileItem(EntryPath(entry.name), current->sPath, counted.size)) != AddResult::Added)
            return false;
    }
    // The next refresh is counted from the end of this one, so a slow refresh
    // cannot take all the time.
    if (m_host.Clock() > m_nextRefresh) {
        m_host.Refresh();
        m_nextRefresh = std::nearbyint(std::nearbyint(m_host.Clock()) + Global::RefreshTime);
    }
    return true;
}

void Run::Complete(tItem& current) {
    current.sType = TypeDir();
    current.nSize = m_localSize;
    current.nLocalSize = m_localSize;
    current.iFiles = m_localCount;
    current.iLocalFiles = m_localCount;
    current.bDone = kTrue;
    for (tItem* ancestor : m_ancestors) {
        ancestor->nSize += m_localSize;
        ancestor->iFiles += m_localCount;
    }
}

// Depth first, the directory opened is the one told of last. Should a
// handler have taken items out of the store meanwhile, one told of is never
// opened: the few below it are looked at too, and a miss only costs the
// reading ahead.
DirToken Run::TakeTold(const tItem& current) {
    constexpr std::size_t kLookBack = 16;
    const std::size_t lowest = m_told.size() - std::min(m_told.size(), kLookBack);
    for (std::size_t i = m_told.size(); i > lowest; --i) {
        if (m_told[i - 1].first != &current)
            continue;
        const DirToken token = m_told[i - 1].second;
        m_told.erase(m_told.begin() + static_cast<std::ptrdiff_t>(i - 1));
        return token;
    }
    return kNotTold;
}

// The items go: another may come to stand where one stood.
void Run::ForgetToldHere() {
    m_told.resize(m_told.size() - m_toldHere);
    m_toldHere = 0;
}

void Run::FindAncestors(const tItem& current) {
    while (!m_ancestors.empty() && !current.sParent.sharesWith(m_ancestors.back()->sPath))
        m_ancestors.pop_back();
    if (!m_ancestors.empty() || current.sParent.empty())
        return;
    // The first directory of the run, or one elsewhere in the store.
    for (tItem* parent = m_items.Parent(current); parent; parent = m_items.Parent(*parent))
        m_ancestors.push_back(parent);
    std::reverse(m_ancestors.begin(), m_ancestors.end());
}

// The root is the top ancestor, or the one below "Entire System".
std::size_t Run::RootLength(const tItem& current) const {
    const std::size_t top = !m_ancestors.empty() && IsEntireSystem(*m_ancestors.front()) ? 1 : 0;
    const tItem* root = m_ancestors.size() > top ? m_ancestors[top] : &current;
    const std::string_view path = current.sPath;
    return path.starts_with(root->sPath.view()) ? root->sPath.size() : path.size();
}

bool Run::Report(const MessageBoxRequest& prompt) {
    if (m_lastAnswer == Answer::Yes)
        return true;
    m_lastAnswer = m_host.MessageBox(prompt);
    return m_lastAnswer != Answer::Cancel;
}

Run::Outcome Run::Interrupt(std::size_t countAtStart, const tItem& current) {
    m_reader.Close();
    ForgetToldHere();
    ForgetLinksHere(current);
    m_items.Truncate(countAtStart);
    return Outcome::Cancelled;
}

std::string_view Run::EntryPath(std::string_view name) {
    m_path.resize(m_prefixLength);
    m_path.append(name);
    return m_path;
}

} // namespace

RunEnd ScanPending(ItemStore& items, ScanHost& host, DirReader& reader) {
    const RunEnd end = Run(items, host, reader).Go();
    // Nothing read ahead outlives the run that asked for it.
    reader.EndRun();
    return end;
}

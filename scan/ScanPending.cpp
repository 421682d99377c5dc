#include "scan/ScanPending.h"

#include "model/FileCount.h"
#include "model/GenerationGuard.h"
#include "model/Global.h"
#include "scan/FindCollector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

namespace {

bool IsDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

// The next refresh is counted from the end of the last one, so a slow
// refresh cannot take all the time.
class RefreshPacing {
public:
    // True when the host refreshed.
    bool Tick(ScanHost& host) {
        if (host.Clock() <= m_next)
            return false;
        host.Refresh();
        m_next = std::nearbyint(std::nearbyint(host.Clock()) + Global::RefreshTime);
        return true;
    }

private:
    // A double: a refresh time too large for 32 bits must not wrap into the past.
    double m_next = 0;
};

// A failure is asked about unless an earlier Yes suppressed the prompts.
class ErrorPolicy {
public:
    // True when the run goes on.
    bool Report(ScanHost& host, const Prompt& prompt) {
        if (m_lastAnswer == Answer::Yes)
            return true;
        m_lastAnswer = host.Ask(prompt);
        return m_lastAnswer != Answer::Cancel;
    }

private:
    std::optional<Answer> m_lastAnswer;
};

// What a directory counted of its own.
struct Tally {
    double size = 0;
    std::int32_t count = 0;
};

// What the reader gave for the directories told of in this run, the one
// told of last at the back: depth first, that is the one opened next.
// Those the current directory told of are taken back with it. Only the
// addresses are compared, yet one freed may come to stand for another:
// items leaving the store drop them all, which costs the reading ahead only.
class ToldDirectories {
public:
    explicit ToldDirectories(const ItemStore& items)
        : m_guard(items) { }

    void Note(const tItem* item, DirToken token) {
        m_told.emplace_back(item, token);
        ++m_here;
    }
    // Depth first, the directory opened is the one told of last. Should a
    // handler have taken items out of the store meanwhile, one told of is
    // never opened: the few below it are looked at too, and a miss only
    // costs the reading ahead.
    DirToken Take(const tItem& current) {
        m_guard.Check();
        m_here = 0;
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
    void ForgetHere() {
        m_told.resize(m_told.size() - m_here);
        m_here = 0;
    }
    void AfterPump() {
        if (m_guard.Moved()) {
            m_told.clear();
            m_here = 0;
        }
    }
    // The run itself took items out, none of those held.
    void Rearm() { m_guard.Arm(); }

private:
    GenerationGuard m_guard;
    std::vector<std::pair<const tItem*, DirToken>> m_told;
    std::size_t m_here = 0;
};

// The current directory's ancestors, the top first. The scan goes depth
// first, so the next directory's parent is on this chain: finding it, and
// adding a directory's figures to its ancestors, cost a step each instead
// of a look-up of every ancestor's path. Items leaving the store drop the
// chain; it is found again from the store.
class AncestorChain {
public:
    explicit AncestorChain(const ItemStore& items)
        : m_items(items)
        , m_guard(items) { }

    void Find(const tItem& current) {
        m_guard.Check();
        while (!m_chain.empty() && !current.sParent.sharesWith(m_chain.back()->sPath))
            m_chain.pop_back();
        if (!m_chain.empty() || current.sParent.empty())
            return;
        // The first directory of the run, or one elsewhere in the store.
        for (tItem* parent = m_items.Parent(current); parent; parent = m_items.Parent(*parent))
            m_chain.push_back(parent);
        std::reverse(m_chain.begin(), m_chain.end());
    }
    // The root is the top ancestor, or the one below "Entire System".
    std::size_t RootLength(const tItem& current) const {
        m_guard.Check();
        const std::size_t top = !m_chain.empty() && IsEntireSystem(*m_chain.front()) ? 1 : 0;
        const tItem* root = m_chain.size() > top ? m_chain[top] : &current;
        const std::string_view path = current.sPath;
        return path.starts_with(root->sPath.view()) ? root->sPath.size() : path.size();
    }
    // The directory's figures reach its ancestors; it is the next one's
    // parent, or on the way to it.
    void Complete(tItem& current, const Tally& tally) {
        Find(current);
        for (tItem* ancestor : m_chain) {
            ancestor->nSize += tally.size;
            ancestor->iFiles += tally.count;
        }
        m_chain.push_back(&current);
    }
    void AfterPump() {
        if (m_guard.Moved())
            m_chain.clear();
    }
    void Rearm() { m_guard.Arm(); }

private:
    const ItemStore& m_items;
    GenerationGuard m_guard;
    std::vector<tItem*> m_chain;
};

// One run of the scan: it opens each pending directory, reads it, and
// completes it or gives it up.
class Run {
public:
    Run(ItemStore& items, ScanHost& host, DirReader& reader, const RunOptions& options)
        : m_items(items)
        , m_host(host)
        , m_reader(reader)
        , m_options(options)
        , m_find(options.find)
        , m_ancestors(items)
        , m_told(items)
        , m_counts(host.Counts()) { }

    RunEnd Go();

private:
    enum class Outcome { Completed, GivenUp, Cancelled };

    // shared: the item's pointer, for a search only.
    Outcome ScanDirectory(tItem& current, const ItemPtr& shared, std::size_t position);
    Outcome Scanned(const ItemPtr& shared, std::size_t position, Outcome outcome, bool root);
    // The rule of the run, else the settings in force now.
    FileRule Rule() const { return m_options.rule ? *m_options.rule : RuleInForce(); }
    int Open(const tItem& current, std::size_t& rootLength);
    Outcome Mount(tItem& current);
    bool ReadEntries(const tItem& current, int& error);
    bool TakeEntry(const tItem& current, const DirEntry& entry, const ItemStore::KeyHint* hint = nullptr);
    void PrefetchKeys(std::span<const DirEntry> batch);
    bool PassFiles(std::size_t count);
    bool OnRootsFileSystem(std::string_view root);
    void NoteRoot(const tItem& current, std::size_t rootLength);
    void ForgetLinksHere(const tItem& current);
    bool TakeSummed(const tItem& current);
    bool HandleEntry(const tItem& current, const DirEntry& entry, const ItemStore::KeyHint* hint);
    void Complete(tItem& current);
    Outcome GiveUp(std::size_t countAtStart, tItem& current, int error);
    Outcome Interrupt(std::size_t countAtStart, const tItem& current);
    void TakeBack(std::size_t countAtStart, const tItem& current);
    // The host's pump; false when the user asked to stop.
    bool Pump();
    // After anything the host did: held items that may have left are dropped.
    void AfterHost();
    bool Report(const Prompt& prompt);
    std::string_view EntryPath(std::string_view name);

    ItemStore& m_items;
    ScanHost& m_host;
    DirReader& m_reader;
    const RunOptions& m_options;
    FindCollector* const m_find;
    RefreshPacing m_refresh;
    ErrorPolicy m_errors;
    AncestorChain m_ancestors;
    ToldDirectories m_told;
    ScanCounts* m_counts;
    Tally m_tally;
    // The current directory's own files by type and age, as counted.
    OwnFiles m_own;
    // What the reader gathered of the files it summed, where the directory
    // had nothing else: put in the store as it is, not copied first. Valid
    // until the reader closes the directory.
    const OwnFiles* m_summedOwn = nullptr;
    // The current directory's path and a separator; entry names are appended
    // and trimmed off again.
    std::string m_path;
    std::size_t m_prefixLength = 0;
    // Of the batch taken now, the keys of the entries that may become items,
    // by the entry's place (the others' are not set).
    std::vector<std::optional<ItemStore::KeyHint>> m_hints;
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
    std::string m_status;
};

RunEnd Run::Go() {
    m_host.ClearStop();
    // Whatever way the run ends, the store holds nothing for it after.
    assert(!m_items.Holds());
    struct Held {
        ItemStore& items;
        ~Held() { items.Release(); }
    } held { m_items };
    for (;;) {
        if (m_items.LastPending() == 0) {
            m_host.SetStatusText("Done");
            return RunEnd::Done;
        }
        // Between directories too: a run through thousands of empty or
        // unreadable ones would otherwise never let the window answer.
        if (!Pump()) {
            m_host.SetStatusText("Cancelled");
            return RunEnd::Cancelled;
        }
        // Found after the pump: a handler may have taken items out meanwhile.
        const std::size_t position = m_items.LastPending();
        if (position == 0)
            continue;
        // Held, so the item outlives anything a handler does to the store.
        m_items.Hold(position);
        m_items.NoteParent(position);
        const ItemPtr shared = m_find ? m_items.Item(position) : nullptr;
        if (ScanDirectory(*m_items.Item(position), shared, position) == Outcome::Cancelled) {
            m_host.SetStatusText("Cancelled");
            return RunEnd::Cancelled;
        }
    }
}

Run::Outcome Run::ScanDirectory(tItem& current, const ItemPtr& shared, std::size_t position) {
    if (m_find)
        m_find->Settle(position);
    const std::size_t countAtStart = m_items.Count();
    std::size_t rootLength = 0;
    int error = Open(current, rootLength);
    const bool root = rootLength >= current.sPath.size();
    if (!error && !OnRootsFileSystem(current.sPath.view().substr(0, rootLength)))
        return Scanned(shared, position, Mount(current), root);
    if (!error && !ReadEntries(current, error))
        return Interrupt(countAtStart, current);
    if (error) {
        m_reader.Close();
        m_device = {};
        return Scanned(shared, position, GiveUp(countAtStart, current, error), root);
    }
    // Before the reader closes: what it summed is still there.
    Complete(current);
    m_reader.Close();
    return Scanned(shared, position, Outcome::Completed, root);
}

// A search holds the directory below its root until its total is known.
Run::Outcome Run::Scanned(const ItemPtr& shared, std::size_t position, Outcome outcome, bool root) {
    if (m_find && !root && outcome != Outcome::Cancelled)
        m_find->DirectoryRead(shared, position, m_device.mtime);
    return outcome;
}

int Run::Open(const tItem& current, std::size_t& rootLength) {
    m_tally = {};
    m_own.Clear();
    m_summedOwn = nullptr;
    m_ancestors.Find(current);
    m_linksHere = 0;
    const DirToken told = m_told.Take(current);
    m_rule = Rule();
    m_reader.SetFileRule(m_rule);
    rootLength = m_ancestors.RootLength(current);
    const Result<void> opened = m_reader.Open(current.sPath, rootLength, told);
    NoteRoot(current, rootLength);
    return opened ? 0 : opened.Error().error;
}

// Another file system: not entered, shown for what it is.
Run::Outcome Run::Mount(tItem& current) {
    m_reader.Close();
    current.sType = TypeMount();
    current.nSize = 0;
    current.bDone = kTrue;
    if (m_counts)
        m_counts->directories += 1;
    return Outcome::Completed;
}

// Every entry of the open directory taken; false when the run is to stop
// here, error set when the directory could not be read to its end.
bool Run::ReadEntries(const tItem& current, int& error) {
    if (m_rule.diskUsage) {
        m_tally.size = static_cast<double>(m_device.blocks * 512);
        if (m_rule.fileStats)
            m_own.Add({}, FileKind::DirectoryBlocks, m_device.mtime == kNoTime ? kNoMonth : LocalMonth(m_device.mtime),
                m_device.blocks * 512, 0);
    }
    Result<std::span<const DirEntry>> read = m_reader.Read();
    if (!read) {
        error = read.Error().error;
        return true;
    }
    std::span<const DirEntry> batch = *read;
    // One buffer for every directory: a text per directory, freed at once,
    // would leave a hole as long as its path in the heap each time.
    m_status.assign("Processing ").append(current.sPath.view());
    m_host.SetStatusText(m_status);
    m_path.assign(current.sPath.view());
    AppendSeparator(m_path);
    m_prefixLength = m_path.size();

    std::size_t i = 0;
    m_filesLeftOut = 0;
    PrefetchKeys(batch);
    while (i < batch.size()) {
        if (!PassFiles(batch[i].filesBefore) || !TakeEntry(current, batch[i], m_hints[i] ? &*m_hints[i] : nullptr))
            return false;
        if (++i == batch.size()) {
            read = m_reader.Read();
            if (!read) {
                error = read.Error().error;
                return true;
            }
            batch = *read;
            PrefetchKeys(batch);
            i = 0;
        }
        if (!Pump())
            return false;
    }
    return TakeSummed(current);
}

// The store's table is asked for the keys of the batch's directories and
// listed files before any is added: each would otherwise wait for the memory
// in turn.
void Run::PrefetchKeys(std::span<const DirEntry> batch) {
    // The batch and its names were written on another core: asked for all
    // at once, not one line after the other as the entries are taken.
    const char* const bytes = reinterpret_cast<const char*>(batch.data());
    for (std::size_t at = 0; at < batch.size_bytes(); at += 64)
        __builtin_prefetch(bytes + at);
    for (const DirEntry& entry : batch)
        __builtin_prefetch(entry.name.data());
    m_hints.assign(batch.size(), std::nullopt);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const DirEntry& entry = batch[i];
        if (entry.error || !(entry.isDir || Measure(entry, m_rule) >= m_rule.below) || IsDotOrDotDot(entry.name))
            continue;
        m_hints[i] = m_items.Prefetch(EntryPath(entry.name));
    }
}

// False when the run is to stop here. hint, where given, is the entry's key
// as PrefetchKeys found it.
bool Run::TakeEntry(const tItem& current, const DirEntry& entry, const ItemStore::KeyHint* hint) {
    if (IsDotOrDotDot(entry.name))
        return true;
    if (m_find)
        m_find->Looked(1);
    if (HandleEntry(current, entry, hint))
        return true;
    // An entry without an error of its own was refused by the store: its
    // path is an item already.
    const std::string path(EntryPath(entry.name));
    if (!entry.error)
        return Report(AlreadyListed { path });
    return Report(AccessError { Failure::System(entry.error, path, "reading the file"), false });
}

// Files the reader left out each had their pump where they stood.
bool Run::PassFiles(std::size_t count) {
    m_filesLeftOut += count;
    for (std::size_t i = 0; i < count; ++i)
        if (!Pump())
            return false;
    return true;
}

// The files the reader summed count as they are; by a rule changed since,
// they are taken one by one, as though the change had come before them.
bool Run::TakeSummed(const tItem& current) {
    const SummedFiles summed = m_reader.Summed();
    if (summed.count == 0)
        return true;
    // A worker gathered these: asked for before the pumps, read after them.
    if (summed.own) {
        __builtin_prefetch(summed.own);
        __builtin_prefetch(reinterpret_cast<const char*>(summed.own) + sizeof(OwnFiles) - 1);
    }
    if (!PassFiles(static_cast<std::size_t>(summed.count) - m_filesLeftOut))
        return false;
    if (summed.rule == Rule()) {
        m_tally.size += static_cast<double>(summed.bytes);
        m_tally.count += summed.count;
        if (m_find) {
            m_find->Looked(static_cast<std::uint64_t>(summed.count));
            m_find->Passed(m_reader.Passed());
        }
        if (!summed.rule.fileStats)
            return true;
        // A reader that summed without gathering: its entries tell.
        if (summed.own && m_own.Empty()) {
            m_summedOwn = summed.own;
            __builtin_prefetch(m_summedOwn->Types().data());
            __builtin_prefetch(m_summedOwn->Ages().data());
        } else if (summed.own)
            m_own.Merge(*summed.own);
        else
            for (const DirEntry& entry : m_reader.SummedEntries())
                m_own.Add(entry.name, KindOf(entry), MonthOf(entry), Figure(entry, summed.rule));
        return true;
    }
    for (const DirEntry& entry : m_reader.SummedEntries())
        if (!TakeEntry(current, entry))
            return false;
    return true;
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

bool Run::HandleEntry(const tItem& current, const DirEntry& entry, const ItemStore::KeyHint* hint) {
    if (entry.error)
        return false;
    if (entry.isDir) {
        auto item = MakeItem();
        item->sPath = Text(EntryPath(entry.name));
        item->sParent = current.sPath;
        if (Global::ClusterSize > 0)
            item->nSize = Global::ClusterSize;
        // Held by the store alone: a copy would cost two atomic counts.
        const tItem& dir = *item;
        const AddResult added = hint ? m_items.Add(std::move(item), *hint) : m_items.Add(std::move(item));
        if (added != AddResult::Added)
            return false;
        if (const DirToken token = m_reader.Upcoming(dir.sPath))
            m_told.Note(&dir, token);
    } else {
        // The settings in force now: a change takes effect at once.
        const FileRule rule = Rule();
        const FileCounted counted = CountFile({ .length = entry.length,
                                                  .diskBytes = entry.blocks * 512,
                                                  .severalLinks = entry.links > 1,
                                                  .device = m_device.id,
                                                  .inode = entry.inode },
            rule, m_items.Links, current.sPath);
        if (!counted.counts) {
            // A link met again is still a path of its name, counting nothing.
            if (m_find && m_find->Wants(entry.name, 0, entry.mtime))
                m_find->File(EntryPath(entry.name), 0, entry.mtime);
            return true;
        }
        m_linksHere += counted.firstLink;
        m_tally.size += static_cast<double>(counted.size);
        m_tally.count += 1;
        if (m_find && m_find->Wants(entry.name, counted.size, entry.mtime))
            m_find->File(EntryPath(entry.name), counted.size, entry.mtime);
        const FileKind kind = rule.fileStats ? KindOf(entry) : FileKind::Regular;
        const std::int32_t month = rule.fileStats ? MonthOf(entry) : kNoMonth;
        if (rule.fileStats)
            m_own.Add(entry.name, kind, month, counted.size);
        if (counted.listed) {
            ItemPtr file = FileItem(EntryPath(entry.name), current.sPath, counted.size);
            tItem& added = *file;
            const AddResult result = hint ? m_items.Add(std::move(file), *hint) : m_items.Add(std::move(file));
            if (result != AddResult::Added)
                return false;
            if (rule.fileStats)
                added.iStats = m_items.Stats.PutFile(entry.name, kind, month, counted.size);
        }
    }
    if (m_refresh.Tick(m_host))
        AfterHost();
    return true;
}

void Run::Complete(tItem& current) {
    current.sType = TypeDir();
    current.nSize = m_tally.size;
    current.nLocalSize = m_tally.size;
    current.iFiles = m_tally.count;
    current.iLocalFiles = m_tally.count;
    current.bDone = kTrue;
    m_items.SetStats(current, m_summedOwn ? *m_summedOwn : m_own);
    m_ancestors.Complete(current, m_tally);
    if (m_counts) {
        m_counts->directories += 1;
        m_counts->files += static_cast<std::uint64_t>(m_tally.count);
        m_counts->bytes += m_tally.size;
    }
}

// Whatever a half-read directory had added goes, so it adds nothing.
Run::Outcome Run::GiveUp(std::size_t countAtStart, tItem& current, int error) {
    TakeBack(countAtStart, current);
    if (!Report(AccessError { Failure::System(error, current.sPath.str(), "reading the directory"), true }))
        return Outcome::Cancelled;
    current.bDone = kTrue;
    if (m_counts)
        m_counts->directories += 1;
    return Outcome::GivenUp;
}

Run::Outcome Run::Interrupt(std::size_t countAtStart, const tItem& current) {
    m_reader.Close();
    TakeBack(countAtStart, current);
    return Outcome::Cancelled;
}

void Run::TakeBack(std::size_t countAtStart, const tItem& current) {
    m_own.Clear();
    m_summedOwn = nullptr;
    m_told.ForgetHere();
    ForgetLinksHere(current);
    m_items.Truncate(countAtStart);
    // Only what this directory added went: the chain above it and what was
    // told of before it stand.
    m_ancestors.Rearm();
    m_told.Rearm();
}

bool Run::Pump() {
    m_host.Pump();
    AfterHost();
    return !m_host.StopRequested();
}

void Run::AfterHost() {
    m_ancestors.AfterPump();
    m_told.AfterPump();
}

bool Run::Report(const Prompt& prompt) {
    const bool goOn = m_errors.Report(m_host, prompt);
    AfterHost();
    return goOn;
}

std::string_view Run::EntryPath(std::string_view name) {
    m_path.resize(m_prefixLength);
    m_path.append(name);
    return m_path;
}

} // namespace

RunEnd ScanPending(ItemStore& items, ScanHost& host, DirReader& reader, const RunOptions& options) {
    if (options.find)
        reader.SetFileTest(options.find->Test());
    const RunEnd end = Run(items, host, reader, options).Go();
    // Nothing read ahead outlives the run that asked for it.
    reader.EndRun();
    if (options.find) {
        reader.SetFileTest(nullptr);
        options.find->Settle(items.LastPending());
    }
    return end;
}

} // namespace velmora

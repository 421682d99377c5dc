#include "readahead/ReadAheadReader.h"

#include "readahead/ReadAheadPool.h"
#include "readahead/SplitReading.h"

#include <algorithm>
#include <climits>

namespace velmora {

namespace {

constexpr std::size_t kBatch = 4096;

// A path too long for one system call costs a worker a call per component
// (it holds no ancestor where the scan does), and so deep a tree is read one
// directory after the other anyway: such a directory is the scan's to read.
bool ReadAhead(std::string_view path) {
    return path.size() < PATH_MAX;
}

// Another core wrote a listing: its cache lines are asked for all at once,
// not one miss after the other as the scan goes through the entries.
void Prefetch(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    for (std::size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(p + offset);
}

// Run by a worker on a listing it read. The scan will take its
// subdirectories next, the last found first: the workers need not wait for it
// to tell of them. The files the scan only counts are summed here, so that its
// thread does not go through them one by one; they go to the end, in their
// order, and each entry left tells how many of them came right before it.
void Prepare(Listing& listing, EntryList& read, ListingArena& arena) {
    thread_local std::vector<DirEntry> summed;
    summed.clear();
    // Its subdirectories' names, so that their places are given knowing how many there are.
    thread_local std::vector<std::string_view> below;
    below.clear();
    // Built here and copied once, so the block takes no more than it holds;
    // a listing read ahead is far too small to outgrow its offsets.
    thread_local FoundBlock passed;
    const FileRule rule = listing.rule;
    const FileTest* const test = listing.test.get();
    passed.entries.clear();
    if (test) {
        passed.text.assign(listing.path);
        AppendSeparator(passed.text);
        passed.prefixLength = static_cast<std::uint32_t>(passed.text.size());
    }
    // One that failed part way is given up: nothing of it is summed.
    const bool sum = listing.readError == 0 && rule.below > 0;
    std::vector<DirEntry>& entries = read.entries;
    // On another file system the scan does not enter it: nothing below is read.
    const bool follow = !rule.oneFileSystem || listing.device.id == 0 || listing.root->device == 0
        || listing.device.id == listing.root->device;
    const std::size_t joined = listing.path.size() + (NeedsSeparator(listing.path) ? 1 : 0);
    std::size_t kept = 0;
    std::uint16_t run = 0;
    for (DirEntry& entry : entries) {
        // A file of several links is the scan's to count where it meets it first.
        if (sum && !entry.isDir && !entry.error && !entry.lengthUnread && Measure(entry, rule) < rule.below
            && !(rule.linksOnce && entry.links > 1) && run < UINT16_MAX) {
            const std::int64_t figure = Figure(entry, rule);
            listing.summed.bytes += figure;
            listing.summed.count += 1;
            if (rule.fileStats)
                listing.own.Add(entry.name, KindOf(entry), MonthOf(entry), figure);
            if (test && test->Passes(entry.name, figure, entry.mtime))
                passed.Add(entry.name, false, figure, entry.mtime);
            summed.push_back(entry);
            ++run;
            continue;
        }
        if (follow && entry.isDir && entry.name != "." && entry.name != ".." && joined + entry.name.size() < PATH_MAX)
            below.push_back(entry.name);
        entry.filesBefore = run;
        run = 0;
        entries[kept++] = entry;
    }
    listing.MakeChildren(below.size(), arena);
    for (std::size_t i = 0; i < below.size(); ++i)
        listing.children[i] = MakeListing(listing.path, below[i], listing.root, listing.place.Child(i, below.size()),
            rule, listing.test, listing.watch);
    std::copy(summed.begin(), summed.end(), entries.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!passed.entries.empty()) {
        // Here, where its names are at hand, rather than by whoever orders the results.
        passed.SortByName();
        listing.passed.text = passed.text;
        listing.passed.prefixLength = passed.prefixLength;
        listing.passed.entries.assign(passed.entries.begin(), passed.entries.end());
        listing.passed.byName = true;
    }
    listing.summed.rule = rule;
    if (rule.fileStats)
        listing.summed.own = &listing.own;
    listing.handedOut = kept;
}

// The scan's side of the read-ahead: it tells the pool what the scan will
// open, in the scan's order, hands out a token for each directory it told of
// and gives back what was read when the scan opens it. It runs on the scan's
// thread alone and takes no lock for a directory read ahead: it waits on the
// listing alone.
class ReadAheadReader final : public DirReader {
public:
    ReadAheadReader(DirReaderFactory factory, unsigned threads, const ReadAheadLimits& limits)
        : m_own(factory())
        , m_pool(std::move(factory), threads, limits, Prepare)
        , m_split(*m_own, m_pool, limits) { }

    DirToken Upcoming(std::string_view path) override {
        if (!ReadAhead(path) || !m_root)
            return kNotTold;
        if (m_current) {
            // A directory a worker read had its subdirectories listed by it
            // already, in the order the scan tells of them; one the scan did
            // not take is passed over.
            auto& children = m_current->children;
            while (m_nextChild < children.size() && !SameBelow(children[m_nextChild]->path, path))
                m_notTaken.push_back(std::move(children[m_nextChild++]));
            if (m_nextChild == children.size())
                return kNotTold;
            // The scan tells of the next soon, and opens the last told first:
            // what it will look at is fetched meanwhile.
            if (m_nextChild + 1 < children.size())
                Prefetch(children[m_nextChild + 1].get(), 128);
            else
                Prefetch(children[m_nextChild].get(), sizeof(Listing));
            return Know(std::move(children[m_nextChild++]));
        }
        const ListingPtr listing
            = MakeListing(path, std::string_view(), m_root, m_currentPlace.Child(m_found++), m_rule, m_test, m_watch);
        const DirToken token = Know(listing);
        m_pool.Submit(listing);
        return token;
    }

    void EndRun() override {
        Close();
        m_known.clear();
        m_knownAs.clear();
        m_free.clear();
        m_pool.NewRun();
        // After the workers were told: the root's descriptor goes with it,
        // and what a worker still reads through it is dropped unread.
        m_own->EndRun();
        m_root.reset();
    }

    Result<void> Open(std::string_view path, std::size_t rootLength, DirToken told) override {
        Close();
        m_found = 0;
        const std::string_view root = path.substr(0, rootLength);
        if (!m_root || m_root->path != root)
            m_root = std::make_shared<RootRef>(
                RootRef { std::string(root), m_own->PathForRoot(root), m_own->DeviceOfRoot(root) });
        ListingPtr listing = Forget(told);
        // Its files were summed by a rule the scan no longer counts by, or
        // tested for another search, or it was read under another watch (a
        // worker says so once it has read it): it is read again, so that its
        // files come in their order.
        if (listing && listing->path == path && listing->root == m_root && listing->rule == m_rule
            && listing->test == m_test) {
            const HandOver::State state = listing->state.TakeOrAwait();
            if (state == HandOver::Done && listing->watch == m_watch) {
                m_current = std::move(listing);
                // The names follow the entries in one block.
                Prefetch(m_current->entries.data(), m_current->blockBytes);
                if (!m_current->children.empty())
                    Prefetch(m_current->children.front().get(), 128);
                m_next = 0;
                m_nextChild = 0;
                return {};
            }
            if (state != HandOver::Done)
                listing.reset();
        }
        if (listing) {
            m_notTaken.push_back(std::move(listing));
            m_pool.Abandon(m_notTaken);
        }
        // The scan is here now: below it comes before anything queued.
        m_currentPlace = ScanPlace { ++m_epoch };
        return m_split.Open(path, m_root->path.size());
    }

    Result<std::span<const DirEntry>> Read() override {
        if (m_split.IsOpen()) {
            Result<std::span<const DirEntry>> batch = m_split.Read();
            m_failed = !batch;
            return batch;
        }
        if (!m_current)
            return std::span<const DirEntry>();
        const std::size_t end = m_current->handedOut;
        if (m_next == end) {
            m_failed = m_current->readError != 0;
            if (m_failed)
                return ReadFailure(m_current->readError, m_current->path);
            return std::span<const DirEntry>();
        }
        const std::size_t count = std::min(kBatch, end - m_next);
        std::span<const DirEntry> batch(m_current->entries.data() + m_next, count);
        m_next += count;
        return batch;
    }

    void SetFileRule(FileRule rule) override {
        m_rule = rule;
        m_own->SetFileRule(rule);
    }
    std::uint64_t DeviceOfRoot(std::string_view root) override { return m_own->DeviceOfRoot(root); }
    ScannedRoot ScannedRootOf(std::string_view root) override { return m_own->ScannedRootOf(root); }

    DirDevice Device() override {
        if (m_split.IsOpen())
            return m_own->Device();
        return m_current ? m_current->device : DirDevice {};
    }

    // Only a listing read whole was summed, and only once its end was given.
    SummedFiles Summed() override {
        if (!m_current || m_next != m_current->handedOut || m_current->readError)
            return {};
        return m_current->summed;
    }
    FoundBlock* Passed() override {
        if (!m_current || m_next != m_current->handedOut || m_current->readError || m_current->passed.entries.empty())
            return nullptr;
        return &m_current->passed;
    }
    void SetFileTest(std::shared_ptr<const FileTest> test) override { m_test = std::move(test); }
    // What the scan reads itself its own reader watches; what the workers
    // read, they watch.
    void SetWatch(DirWatch* watch) override {
        m_watch = watch;
        m_own->SetWatch(watch);
        m_pool.UseWatch(watch);
    }
    std::span<const DirEntry> SummedEntries() override {
        if (!m_current || m_next != m_current->handedOut || m_current->readError)
            return {};
        return std::span<const DirEntry>(m_current->entries).subspan(m_current->handedOut);
    }

    void Close() override {
        AbandonNotTaken();
        m_split.Close();
        if (m_current)
            m_pool.Taken(std::move(m_current));
    }

private:
    // A directory the scan told of, under a token of this run: its slot, and
    // a count that no other token of the slot had.
    DirToken Know(ListingPtr listing) {
        std::size_t slot;
        if (m_free.empty()) {
            slot = m_known.size();
            m_known.emplace_back();
            m_knownAs.emplace_back();
        } else {
            slot = m_free.back();
            m_free.pop_back();
        }
        const DirToken token = (++m_lastToken << 32) | (slot + 1);
        m_known[slot] = std::move(listing);
        m_knownAs[slot] = token;
        m_toldOf.push_back(token);
        return token;
    }

    // What the token named, if it is still known; known no more.
    ListingPtr Forget(DirToken token) {
        const std::size_t slot = (token & 0xffffffff) - 1;
        if (token == kNotTold || slot >= m_known.size() || m_knownAs[slot] != token)
            return nullptr;
        m_knownAs[slot] = kNotTold;
        m_free.push_back(static_cast<std::uint32_t>(slot));
        return std::move(m_known[slot]);
    }

    // Whether a path of a subdirectory of the directory open is the one
    // given: both begin with that directory's path.
    bool SameBelow(std::string_view listed, std::string_view path) const {
        const std::size_t common = m_current->path.size();
        return listed.size() == path.size() && listed.substr(common) == path.substr(common);
    }

    // Subdirectories of the directory being closed that the scan will not
    // open, with all that was read ahead below them: those it did not take
    // (a key already stored), and all it took from a directory whose reading
    // failed part way, which the scan takes back.
    void AbandonNotTaken() {
        if (m_current) {
            const auto& children = m_current->children;
            m_notTaken.insert(
                m_notTaken.end(), children.begin() + static_cast<std::ptrdiff_t>(m_nextChild), children.end());
            m_nextChild = children.size();
        }
        if (m_failed) {
            for (const DirToken token : m_toldOf)
                if (ListingPtr listing = Forget(token))
                    m_notTaken.push_back(std::move(listing));
        }
        m_toldOf.clear();
        m_failed = false;
        m_pool.Abandon(m_notTaken);
    }

    std::unique_ptr<SharedDirReader> m_own;
    ReadAheadPool m_pool;
    SplitReading m_split;

    // The directories of this run the scan told of, in the slots their
    // tokens name, and those tokens; free slots. The path is still compared
    // before a listing is used.
    std::vector<ListingPtr> m_known;
    std::vector<DirToken> m_knownAs;
    std::vector<std::uint32_t> m_free;
    DirToken m_lastToken = kNotTold;
    // The directory open, when it was read ahead, and its place.
    ListingPtr m_current;
    // Of the directory the scan reads itself: an epoch of its own.
    ScanPlace m_currentPlace;
    std::uint64_t m_epoch = 0;
    std::size_t m_next = 0;
    std::size_t m_nextChild = 0;
    // The root of the directory open, and so of those it tells of, and how
    // workers reach it.
    RootPtr m_root;
    FileRule m_rule;
    std::shared_ptr<const FileTest> m_test;
    DirWatch* m_watch = nullptr;
    std::uint32_t m_found = 0;
    // The directory's subdirectories the scan told of, and whether its
    // reading failed; those of its children the scan passed over.
    std::vector<DirToken> m_toldOf;
    bool m_failed = false;
    std::vector<ListingPtr> m_notTaken;
};

} // namespace

std::unique_ptr<DirReader> MakeReadAheadReader(DirReaderFactory factory, unsigned threads, ReadAheadLimits limits) {
    if (threads < 2)
        return factory();
    return std::make_unique<ReadAheadReader>(std::move(factory), threads, limits);
}

} // namespace velmora

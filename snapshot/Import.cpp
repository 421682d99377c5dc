#include "snapshot/Import.h"

#include "model/Global.h"
#include "scan/Go.h"
#include "scan/ScanPending.h"
#include "snapshot/ByteSource.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Paths are kept whole in every item, so a chain of directories costs memory
// that grows with the square of its depth: these bound one chain (to some
// 256 MB at worst), and the budget below all of them together.
constexpr std::size_t kMaxPath = 1 << 16;
constexpr std::size_t kMaxDepth = 8192;
constexpr int kMaxSkipped = 1024;
// Paths of items may take this much, or some times the bytes read, before a
// file is taken for one built to exhaust memory.
constexpr std::uint64_t kPathBudget = std::uint64_t(1) << 30;
// A directory of no more names than this has each compared with each.
constexpr std::size_t kCompareAll = 16;

// The decompressed bytes as RapidJSON reads them, a buffer at a time.
class JsonStream {
public:
    using Ch = char;
    explicit JsonStream(ByteSource& source)
        : m_source(source)
        , m_buffer(new char[kSize]) {
        Refill();
    }
    Ch Peek() const { return m_pos < m_end ? m_buffer[m_pos] : '\0'; }
    // RapidJSON takes a NUL byte for the end: this tells the two apart.
    bool AtEnd() const { return m_pos == m_end; }
    Ch Take() {
        if (m_pos == m_end)
            return '\0';
        const Ch c = m_buffer[m_pos++];
        if (m_pos == m_end)
            Refill();
        return c;
    }
    std::size_t Tell() const { return m_offset + m_pos; }
    // Only for parsing in place, which is not done here.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) { }
    void Flush() { }
    std::size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr std::size_t kSize = 1 << 16;
    void Refill() {
        m_offset += m_end;
        m_pos = 0;
        m_end = m_source.Read(m_buffer.get(), kSize);
    }
    ByteSource& m_source;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    std::size_t m_offset = 0;
};

std::string Quoted(std::string_view name) {
    std::string text = "\"";
    text.append(name).push_back('"');
    return text;
}

// Builds the items while RapidJSON reads, one event at a time; nesting costs
// memory in the frames below, never stack.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    Builder(ItemStore& items, const Text& parent, ScanHost* host)
        : m_items(items)
        , m_parent(parent)
        , m_host(host) { }
    // Where in the data the event handed in next was read.
    void At(std::size_t offset) { m_offset = offset; }

    bool Null() { return Scalar(Value {}); }
    bool Bool(bool b) {
        Value v;
        v.kind = Value::Bool;
        v.flag = b;
        return Scalar(v);
    }
    bool Int(int i) { return Signed(i); }
    bool Int64(std::int64_t i) { return Signed(i); }
    bool Uint(unsigned u) { return Unsigned(u); }
    bool Uint64(std::uint64_t u) { return Unsigned(u); }
    bool Double(double) {
        Value v;
        v.kind = Value::Fraction;
        return Scalar(v);
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        if (!Paced())
            return false;
        Value v;
        v.kind = Value::String;
        v.text = std::string_view(s, length);
        return Scalar(v);
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        if (!m_skip)
            m_key = Classify(std::string_view(s, length));
        return true;
    }
    bool StartObject() { return Paced() && Skip() && Object(); }
    bool EndObject(rapidjson::SizeType);
    bool StartArray() { return Paced() && Skip() && Array(); }
    bool EndArray(rapidjson::SizeType);

    const std::string& Error() const { return m_error; }
    std::size_t ErrorOffset() const { return m_errorOffset; }
    bool Complete() const { return m_top == Top::After; }
    SnapshotInfo& Info() { return m_info; }
    bool RootAlreadyThere() const { return m_rootThere; }
    bool Stopped() const { return m_stopped; }
    // What the tree adds to the item it was read below, once it was read whole.
    double RootSize() const { return m_rootSize; }
    std::int32_t RootFiles() const { return m_rootFiles; }

private:
    struct Value {
        enum Kind { None, Bool, Number, Negative, Fraction, String } kind = None;
        bool flag = false;
        std::uint64_t number = 0;
        std::string_view text;
    };
    // An info object as it is read.
    // Its name's buffer is kept from one entry to the next.
    struct EntryInfo {
        bool hasName = false;
        std::string name;
        std::uint64_t asize = 0;
        std::uint64_t dsize = 0;
        std::uint64_t inode = 0;
        std::uint64_t links = 0;
        std::uint64_t device = 0;
        bool hasDevice = false;
        bool linked = false; // hlnkc: a file of several links
        bool readError = false;
        bool excluded = false;
        bool excludedMount = false; // otherfs or kernfs: a directory not entered
        void Reset() {
            hasName = false;
            name.clear();
            asize = dsize = inode = links = device = 0;
            hasDevice = linked = readError = excluded = excludedMount = false;
        }
    };
    struct NameSpan {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    // A directory open in the tree.
    struct Frame {
        ItemPtr item;
        std::size_t countAfter = 0; // the store's count once its item was in
        bool infoRead = false;
        bool givenUp = false;
        double localSize = 0;
        std::int32_t localFiles = 0;
        double size = 0; // of what below it completed
        std::int32_t files = 0;
        std::uint64_t device = 0; // its own, else its parent's
        bool mount = false; // on another file system than the root: not counted
        std::size_t links = 0; // counted in it, once each
        // Its entries' names, to find two of one name when it closes.
        std::string names;
        std::vector<NameSpan> spans;
        void Reset() {
            item.reset();
            countAfter = 0;
            infoRead = givenUp = mount = false;
            localSize = size = 0;
            localFiles = files = 0;
            device = 0;
            links = 0;
            names.clear();
            spans.clear();
        }
    };
    enum class Top { Start, Major, Minor, Meta, Tree, After };
    // The keys read; the others are passed over.
    enum class KeyOf {
        Other,
        Name,
        Asize,
        Dsize,
        Inode,
        Links,
        Linked,
        Device,
        ReadError,
        Excluded,
        Progname,
        Progver,
        Timestamp
    };
    static KeyOf Classify(std::string_view key) {
        switch (key.size()) {
        case 3:
            return key == "ino" ? KeyOf::Inode : key == "dev" ? KeyOf::Device : KeyOf::Other;
        case 4:
            return key == "name" ? KeyOf::Name : KeyOf::Other;
        case 5:
            return key == "asize" ? KeyOf::Asize
                : key == "dsize"  ? KeyOf::Dsize
                : key == "nlink"  ? KeyOf::Links
                : key == "hlnkc"  ? KeyOf::Linked
                                  : KeyOf::Other;
        case 7:
            return key == "progver" ? KeyOf::Progver : KeyOf::Other;
        case 8:
            return key == "excluded" ? KeyOf::Excluded : key == "progname" ? KeyOf::Progname : KeyOf::Other;
        case 9:
            return key == "timestamp" ? KeyOf::Timestamp : KeyOf::Other;
        case 10:
            return key == "read_error" ? KeyOf::ReadError : KeyOf::Other;
        default:
            return KeyOf::Other;
        }
    }

    bool Fail(std::string text) {
        if (m_error.empty()) {
            m_error = std::move(text);
            m_errorOffset = m_offset;
        }
        return false;
    }
    bool Signed(std::int64_t i) {
        if (i >= 0)
            return Unsigned(static_cast<std::uint64_t>(i));
        Value v;
        v.kind = Value::Negative;
        return Scalar(v);
    }
    bool Unsigned(std::uint64_t u) {
        Value v;
        v.kind = Value::Number;
        v.number = u;
        return Scalar(v);
    }
    // The window answers while a large file is read; Stop ends the reading.
    bool Paced() {
        if (!m_host || ++m_events % 4096 != 0)
            return true;
        m_host->Pump();
        m_stopped = m_host->StopRequested();
        return !m_stopped;
    }
    bool Object();
    bool Array();
    // Values passed over still cost the parser memory for each level.
    bool Skip() {
        if (m_skip < kMaxSkipped)
            return true;
        return Fail("a value nests deeper than " + std::to_string(kMaxSkipped) + " levels");
    }
    bool Scalar(const Value& v);
    bool InfoValue(const Value& v);
    bool MetaValue(const Value& v);
    bool OpenDirectory(EntryInfo& info);
    bool Keep(const ItemPtr& item, std::string_view name);
    bool AddFile(EntryInfo& info);
    bool CloseDirectory();
    bool CheckName(const EntryInfo& info, const char* what);
    bool RememberName(Frame& frame, std::string_view name);
    static std::string ChildPath(const Frame& parent, std::string_view name);

    ItemStore& m_items;
    const Text& m_parent;
    std::size_t m_offset = 0;
    const std::uint64_t m_linkSpace = NextLinkSpace();
    static std::uint64_t NextLinkSpace() {
        static std::atomic<std::uint64_t> imports { 0 };
        return (imports.fetch_add(1) + 1) * 0x9e3779b97f4a7c15ULL;
    }
    ScanHost* m_host;
    std::uint64_t m_events = 0;
    bool m_stopped = false;
    std::string m_error;
    std::size_t m_errorOffset = 0;
    SnapshotInfo m_info;
    bool m_rootThere = false;

    Top m_top = Top::Start;
    int m_skip = 0; // containers open inside a value passed over
    double m_rootSize = 0;
    std::int32_t m_rootFiles = 0;
    // Bytes of the paths kept in items, against what the input could need.
    std::uint64_t m_pathBytes = 0;
    bool Budget(std::size_t path) {
        m_pathBytes += path;
        if (m_pathBytes <= std::max<std::uint64_t>(kPathBudget, 64 * static_cast<std::uint64_t>(m_offset)))
            return true;
        return Fail("the paths of its items would take far more memory than a tree of this size needs");
    }
    KeyOf m_key = KeyOf::Other;
    bool m_inInfo = false;
    bool m_inMeta = false;
    bool m_infoIsDirectory = false;
    EntryInfo m_current;
    // The open directories are the first m_depth; the others are kept for
    // their buffers.
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    void PushFrame() {
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        else
            m_frames[m_depth].Reset();
        ++m_depth;
    }
};

bool Builder::Scalar(const Value& v) {
    if (m_skip)
        return true;
    if (m_inInfo)
        return InfoValue(v);
    if (m_inMeta)
        return MetaValue(v);
    if (m_depth != 0)
        return Fail("a directory holds a value that is neither a file nor a directory");
    switch (m_top) {
    case Top::Major:
        if (v.kind != Value::Number || v.number != 1)
            return Fail("this is not an export of major version 1");
        m_top = Top::Minor;
        return true;
    case Top::Minor:
        if (v.kind != Value::Number)
            return Fail("the minor version is not a number");
        m_top = Top::Meta;
        return true;
    case Top::Start:
        return Fail("this is not an export: it does not begin with [");
    default:
        // Past the tree: what a later version may add.
        return m_top == Top::After ? true : Fail("the metadata object or the tree is missing");
    }
}

bool Builder::MetaValue(const Value& v) {
    if (m_key == KeyOf::Progname && v.kind == Value::String)
        m_info.program.assign(v.text);
    else if (m_key == KeyOf::Progver && v.kind == Value::String)
        m_info.version.assign(v.text);
    else if (m_key == KeyOf::Timestamp && v.kind == Value::Number
        && v.number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        m_info.timestamp = static_cast<std::int64_t>(v.number);
    return true;
}

bool Builder::InfoValue(const Value& v) {
    EntryInfo& info = m_current;
    if (m_key == KeyOf::Name) {
        if (v.kind != Value::String)
            return Fail("a name is not a string");
        info.hasName = true;
        info.name.assign(v.text);
    } else if (m_key == KeyOf::Asize || m_key == KeyOf::Dsize) {
        if (v.kind == Value::Negative)
            return Fail("a size is negative");
        if (v.kind != Value::Number)
            return Fail("a size is not a whole number");
        if (v.number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Fail("a size is larger than any file can be");
        (m_key == KeyOf::Asize ? info.asize : info.dsize) = v.number;
    } else if (m_key == KeyOf::Inode || m_key == KeyOf::Links || m_key == KeyOf::Device) {
        // Only for counting links once and telling file systems apart: a
        // value that is no number leaves them unknown.
        if (v.kind == Value::Number) {
            (m_key == KeyOf::Inode ? info.inode : m_key == KeyOf::Links ? info.links : info.device) = v.number;
            info.hasDevice = info.hasDevice || m_key == KeyOf::Device;
        }
    } else if (m_key == KeyOf::Linked) {
        info.linked = v.kind == Value::Bool && v.flag;
    } else if (m_key == KeyOf::ReadError) {
        info.readError = v.kind == Value::Bool && v.flag;
    } else if (m_key == KeyOf::Excluded) {
        // "pattern", "otherfs", "kernfs"; an older writer put true.
        info.excluded = v.kind == Value::String || (v.kind == Value::Bool && v.flag);
        info.excludedMount = v.kind == Value::String && (v.text == "otherfs" || v.text == "kernfs");
    }
    return true;
}

bool Builder::Object() {
    if (m_skip || m_inInfo || m_inMeta) {
        ++m_skip;
        return true;
    }
    if (m_depth != 0) {
        Frame& frame = m_frames[m_depth - 1];
        m_inInfo = true;
        m_infoIsDirectory = !frame.infoRead;
        m_current.Reset();
        m_key = KeyOf::Other;
        return true;
    }
    if (m_top == Top::Meta) {
        m_inMeta = true;
        m_key = KeyOf::Other;
        return true;
    }
    if (m_top == Top::After) {
        ++m_skip;
        return true;
    }
    return Fail(m_top == Top::Tree ? "the tree is not a directory" : "this is not an export of major version 1");
}

bool Builder::EndObject(rapidjson::SizeType) {
    if (m_skip) {
        --m_skip;
        return true;
    }
    if (m_inMeta) {
        m_inMeta = false;
        m_top = Top::Tree;
        return true;
    }
    m_inInfo = false;
    if (m_infoIsDirectory)
        return OpenDirectory(m_current);
    return AddFile(m_current);
}

bool Builder::Array() {
    if (m_skip || m_inInfo || m_inMeta) {
        ++m_skip;
        return true;
    }
    if (m_depth != 0) {
        if (!m_frames[m_depth - 1].infoRead)
            return Fail("a directory does not begin with its info object");
        if (m_depth >= kMaxDepth)
            return Fail("the tree nests deeper than " + std::to_string(kMaxDepth) + " directories");
        PushFrame();
        return true;
    }
    switch (m_top) {
    case Top::Start:
        m_top = Top::Major;
        return true;
    case Top::Tree:
        PushFrame();
        return true;
    case Top::After:
        ++m_skip;
        return true;
    default:
        return Fail("the metadata object is missing");
    }
}

bool Builder::EndArray(rapidjson::SizeType) {
    if (m_skip) {
        --m_skip;
        return true;
    }
    if (m_depth != 0) {
        if (!m_frames[m_depth - 1].infoRead)
            return Fail("a directory does not begin with its info object");
        return CloseDirectory();
    }
    // The outer array.
    if (m_top != Top::After)
        return Fail("the export ends before its tree");
    return true;
}

bool Builder::CheckName(const EntryInfo& info, const char* what) {
    const std::string& name = info.name;
    if (!info.hasName)
        return Fail(std::string(what) + " has no name");
    if (name.empty())
        return Fail(std::string(what) + " has an empty name");
    for (const char c : name) {
        if (c == '/')
            return Fail(std::string(what) + " has a name holding \"/\": " + Quoted(name));
        if (c == '\0')
            return Fail(std::string(what) + " has a name holding a NUL byte");
    }
    if (name == "." || name == "..")
        return Fail(std::string(what) + " is named " + Quoted(name));
    return true;
}

bool Builder::RememberName(Frame& frame, std::string_view name) {
    if (frame.names.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
        return Fail("a directory holds too many names");
    frame.spans.push_back({ std::hash<std::string_view>()(name), static_cast<std::uint32_t>(frame.names.size()),
        static_cast<std::uint32_t>(name.size()) });
    frame.names.append(name);
    return true;
}

std::string Builder::ChildPath(const Frame& parent, std::string_view name) {
    return ::ChildPath(parent.item->sPath.view(), name);
}

bool Builder::OpenDirectory(EntryInfo& info) {
    Frame& frame = m_frames[m_depth - 1];
    frame.infoRead = true;
    const bool root = m_depth == 1;
    std::string path;
    if (root) {
        if (!info.hasName || info.name.empty())
            return Fail("the tree's root has no name");
        if (info.name.find('\0') != std::string::npos)
            return Fail("the tree's root has a name holding a NUL byte");
        path = RootPath(info.name);
    } else {
        if (!CheckName(info, "a directory"))
            return false;
        if (!RememberName(m_frames[m_depth - 2], info.name))
            return false;
        path = ChildPath(m_frames[m_depth - 2], info.name);
    }
    auto item = MakeItem();
    item->sPath = Text(path);
    item->sParent = root ? m_parent : m_frames[m_depth - 2].item->sPath;
    if (Global::ClusterSize > 0)
        item->nSize = Global::ClusterSize;
    if (root && m_items.Find(path)) {
        m_rootThere = true;
        m_info.root = path;
        return false;
    }
    if (!Keep(item, info.name))
        return false;
    if (root)
        m_info.root = path;
    frame.item = std::move(item);
    frame.countAfter = m_items.Count();
    frame.givenUp = info.readError;
    const Frame* parentFrame = root ? nullptr : &m_frames[m_depth - 2];
    frame.device = info.hasDevice ? info.device : parentFrame ? parentFrame->device : 0;
    // Inside a directory not counted, nothing is; one on another file system
    // than the root's is not entered where the scan stays on one.
    // A device of 0 is not known: it tells nothing apart.
    const std::uint64_t rootDevice = m_frames[0].device;
    frame.mount = parentFrame
        && (parentFrame->mount
            || (Global::OneFileSystem && rootDevice != 0 && frame.device != 0 && frame.device != rootDevice));
    // A directory's own blocks, by disk usage; gdu writes totals there instead.
    if (Global::DiskUsage && m_info.program != "gdu")
        frame.localSize = static_cast<double>(info.dsize);
    else if (Global::DiskUsage)
        m_info.lacked.diskUsage = true;
    // No device of the root: no mount point is told apart below it.
    if (root && Global::OneFileSystem && !info.hasDevice)
        m_info.lacked.oneFileSystem = true;
    return true;
}

// Into the store. A key there already is a twin in this directory, or a
// path of an export opened before.
bool Builder::Keep(const ItemPtr& item, std::string_view name) {
    const std::string_view path = item->sPath.view();
    if (path.size() > kMaxPath)
        return Fail("a path is longer than " + std::to_string(kMaxPath) + " bytes");
    if (!Budget(path.size()))
        return false;
    if (m_items.Add(item) == AddResult::Added)
        return true;
    const tItem* there = m_items.Find(path);
    if (there && there->sParent.view() == item->sParent.view())
        return Fail("two entries of one directory are named " + Quoted(name));
    return Fail(Quoted(path) + " is also part of an export opened before");
}

bool Builder::AddFile(EntryInfo& info) {
    Frame& frame = m_frames[m_depth - 1];
    if (!CheckName(info, "an entry") || !RememberName(frame, info.name))
        return false;
    if (frame.mount)
        return true;
    // A mount point not entered, or a pseudo file system: an empty directory.
    if (info.excludedMount) {
        auto item = MakeItem();
        item->sPath = Text(ChildPath(frame, info.name));
        item->sParent = frame.item->sPath;
        item->sType = Global::OneFileSystem ? TypeMount() : TypeDir();
        item->bDone = kTrue;
        return Keep(item, info.name);
    }
    // Left out by a pattern: not counted, as it was not read; a file that
    // could not be read is not counted either, as a scan counts none.
    if (info.excluded || info.readError)
        return true;
    // gdu marks only the later links of a file, its first counts again.
    if (Global::HardLinksOnce && (info.links > 1 || info.linked) && (info.inode == 0 || m_info.program == "gdu"))
        m_info.lacked.linksOnce = true;
    // A file of several links counts where it is met first.
    if (Global::HardLinksOnce && (info.links > 1 || info.linked) && info.inode != 0) {
        // Each export its own: two machines' devices and inodes may agree.
        const std::uint64_t device = (info.hasDevice ? info.device : frame.device) ^ m_linkSpace;
        if (!m_items.Links.First(device, info.inode, frame.item->sPath))
            return true;
        ++frame.links;
    }
    const auto length = static_cast<std::int64_t>(Global::DiskUsage ? info.dsize : info.asize);
    const std::int64_t rounded = Global::DiskUsage ? length : RoundToCluster(length);
    frame.localSize += static_cast<double>(rounded);
    frame.localFiles += 1;
    if (length >= Global::FileThreshold) {
        auto item = MakeItem();
        item->sPath = Text(ChildPath(frame, info.name));
        item->sParent = frame.item->sPath;
        item->nSize = static_cast<double>(rounded);
        item->sType = TypeFile();
        item->bDone = kTrue;
        if (!Keep(item, info.name))
            return false;
    }
    return true;
}

bool Builder::CloseDirectory() {
    Frame& frame = m_frames[m_depth - 1];
    // Two of one name have one hash: only those are compared. A few hashes
    // are compared each with each, more once sorted.
    const std::vector<NameSpan>& spans = frame.spans;
    const std::string_view all(frame.names);
    auto twins = [&](const NameSpan& x, const NameSpan& y) {
        return x.hash == y.hash && all.substr(x.offset, x.length) == all.substr(y.offset, y.length);
    };
    const NameSpan* twin = nullptr;
    if (spans.size() <= kCompareAll) {
        for (std::size_t i = 1; i < spans.size() && !twin; ++i)
            for (std::size_t j = 0; j < i && !twin; ++j)
                if (twins(spans[i], spans[j]))
                    twin = &spans[i];
    } else {
        std::sort(frame.spans.begin(), frame.spans.end(),
            [](const NameSpan& x, const NameSpan& y) { return x.hash < y.hash; });
        for (std::size_t i = 1; i < spans.size() && !twin; ++i)
            for (std::size_t j = i; j-- > 0 && spans[j].hash == spans[i].hash && !twin;)
                if (twins(spans[i], spans[j]))
                    twin = &spans[i];
    }
    if (twin)
        return Fail("two entries of " + Quoted(frame.item->sPath.view()) + " are named "
            + Quoted(all.substr(twin->offset, twin->length)));

    tItem& item = *frame.item;
    double size = 0;
    std::int32_t files = 0;
    if (frame.mount) {
        m_items.Truncate(frame.countAfter);
        item.sType = TypeMount();
        item.nSize = 0;
        item.bDone = kTrue;
    } else if (frame.givenUp) {
        // As a scan gives up a directory it could not read: what it held
        // goes, and the links it counted count again where met next.
        m_items.Truncate(frame.countAfter);
        if (frame.links != 0)
            m_items.Links.ForgetBelow(item.sPath.view());
        item.bDone = kTrue;
    } else {
        item.sType = TypeDir();
        item.nLocalSize = frame.localSize;
        item.iLocalFiles = frame.localFiles;
        item.nSize = frame.localSize + frame.size;
        item.iFiles = frame.localFiles + frame.files;
        item.bDone = kTrue;
        size = item.nSize;
        files = item.iFiles;
    }
    const std::size_t links = frame.links;
    --m_depth;
    if (m_depth != 0) {
        m_frames[m_depth - 1].size += size;
        m_frames[m_depth - 1].files += files;
        m_frames[m_depth - 1].links += links;
        return true;
    }
    m_rootSize = size;
    m_rootFiles = files;
    m_top = Top::After;
    return true;
}

// The parse's events, as the reading thread records them for the building
// one: a kind, where it was read, and its value.
enum class Event : char {
    Null,
    False,
    True,
    Number,
    Negative,
    Fraction,
    String,
    Key,
    Object,
    ObjectEnd,
    Array,
    ArrayEnd
};

struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Chunks handed from the reading thread to the building one, a few ahead.
class ChunkQueue {
public:
    void Put(std::unique_ptr<Chunk> chunk) {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_full.size() < kAhead || m_stopped; });
        m_full.push_back(std::move(chunk));
        m_ready.notify_one();
    }
    // Null once the reading ended and every chunk was taken.
    std::unique_ptr<Chunk> Take() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_full.empty() || m_ended; });
        if (m_full.empty())
            return nullptr;
        std::unique_ptr<Chunk> chunk = std::move(m_full.front());
        m_full.pop_front();
        m_room.notify_one();
        return chunk;
    }
    std::unique_ptr<Chunk> Spare() {
        std::lock_guard lock(m_mutex);
        if (m_spare.empty())
            return std::make_unique<Chunk>();
        std::unique_ptr<Chunk> chunk = std::move(m_spare.back());
        m_spare.pop_back();
        chunk->size = 0;
        return chunk;
    }
    void Recycle(std::unique_ptr<Chunk> chunk) {
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(chunk));
    }
    void End() {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ready.notify_one();
    }
    // The building ended early: the reading stops at its next event.
    void Stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_stop.store(true, std::memory_order_relaxed);
        m_room.notify_one();
    }
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kAhead = 8;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::unique_ptr<Chunk>> m_full;
    std::vector<std::unique_ptr<Chunk>> m_spare;
    bool m_ended = false;
    bool m_stopped = false;
    std::atomic<bool> m_stop { false };
};

// The reading thread's handler: each event into the chunk being filled.
class Recorder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
public:
    Recorder(const JsonStream& stream, ChunkQueue& queue)
        : m_stream(stream)
        , m_queue(queue)
        , m_chunk(queue.Spare()) { }

    bool Null() { return Put(Event::Null); }
    bool Bool(bool b) { return Put(b ? Event::True : Event::False); }
    bool Int(int i) { return Signed(i); }
    bool Int64(std::int64_t i) { return Signed(i); }
    bool Uint(unsigned u) { return Number(u); }
    bool Uint64(std::uint64_t u) { return Number(u); }
    bool Double(double) { return Put(Event::Fraction); }
    bool String(const char* s, rapidjson::SizeType length, bool) { return Text(Event::String, s, length); }
    bool Key(const char* s, rapidjson::SizeType length, bool) { return Text(Event::Key, s, length); }
    bool StartObject() { return Put(Event::Object); }
    bool EndObject(rapidjson::SizeType) { return Put(Event::ObjectEnd); }
    bool StartArray() { return Put(Event::Array); }
    bool EndArray(rapidjson::SizeType) { return Put(Event::ArrayEnd); }

    void Flush() {
        if (m_chunk->size != 0)
            m_queue.Put(std::move(m_chunk));
    }

private:
    static constexpr std::size_t kChunk = 1 << 18;
    static constexpr std::size_t kHead = 1 + sizeof(std::uint64_t);
    // Room for n more bytes, in a chunk of its own if need be.
    char* Room(std::size_t n) {
        Chunk& chunk = *m_chunk;
        if (chunk.size + n > chunk.capacity) {
            if (chunk.size != 0) {
                m_queue.Put(std::move(m_chunk));
                m_chunk = m_queue.Spare();
            }
            if (n > m_chunk->capacity) {
                m_chunk->capacity = std::max(kChunk, n);
                m_chunk->data.reset(new char[m_chunk->capacity]);
            }
        }
        char* at = m_chunk->data.get() + m_chunk->size;
        m_chunk->size += n;
        return at;
    }
    static char* Head(char* at, Event kind, std::uint64_t offset) {
        *at = static_cast<char>(kind);
        std::memcpy(at + 1, &offset, sizeof offset);
        return at + kHead;
    }
    bool Put(Event kind) {
        Head(Room(kHead), kind, m_stream.Tell());
        return !m_queue.Stopped();
    }
    bool Signed(std::int64_t i) { return i >= 0 ? Number(static_cast<std::uint64_t>(i)) : Put(Event::Negative); }
    bool Number(std::uint64_t u) {
        char* at = Head(Room(kHead + sizeof u), Event::Number, m_stream.Tell());
        std::memcpy(at, &u, sizeof u);
        return !m_queue.Stopped();
    }
    bool Text(Event kind, const char* s, rapidjson::SizeType length) {
        const std::uint32_t n = length;
        char* at = Head(Room(kHead + sizeof n + n), kind, m_stream.Tell());
        std::memcpy(at, &n, sizeof n);
        std::memcpy(at + sizeof n, s, n);
        return !m_queue.Stopped();
    }

    const JsonStream& m_stream;
    ChunkQueue& m_queue;
    std::unique_ptr<Chunk> m_chunk;
};

// The building thread's side: the events of a chunk into the builder; false
// once it wants no more.
bool Replay(const Chunk& chunk, Builder& builder) {
    const char* p = chunk.data.get();
    const char* const end = p + chunk.size;
    auto take = [&](auto& value) {
        std::memcpy(&value, p, sizeof value);
        p += sizeof value;
    };
    while (p < end) {
        const auto kind = static_cast<Event>(*p++);
        std::uint64_t offset;
        take(offset);
        builder.At(static_cast<std::size_t>(offset));
        bool more = true;
        switch (kind) {
        case Event::Null:
            more = builder.Null();
            break;
        case Event::False:
        case Event::True:
            more = builder.Bool(kind == Event::True);
            break;
        case Event::Number: {
            std::uint64_t u;
            take(u);
            more = builder.Uint64(u);
            break;
        }
        case Event::Negative:
            more = builder.Int64(-1);
            break;
        case Event::Fraction:
            more = builder.Double(0.5);
            break;
        case Event::String:
        case Event::Key: {
            std::uint32_t length;
            take(length);
            more = kind == Event::Key ? builder.Key(p, length, false) : builder.String(p, length, false);
            p += length;
            break;
        }
        case Event::Object:
            more = builder.StartObject();
            break;
        case Event::ObjectEnd:
            more = builder.EndObject(0);
            break;
        case Event::Array:
            more = builder.StartArray();
            break;
        case Event::ArrayEnd:
            more = builder.EndArray(0);
            break;
        }
        if (!more)
            return false;
    }
    return true;
}

} // namespace

ImportResult ImportSnapshot(ItemStore& items, const std::string& file, const Text& parent, ScanHost* host) {
    ImportResult result;
    const std::size_t countBefore = items.Count();
    ByteSource source(file);
    auto failed = [&](std::string what) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::Failed;
        result.error = file + ": " + what;
        return result;
    };
    if (!source.Error().empty())
        return failed(source.Error());
    // One thread reads, decompresses and parses while this one builds the
    // items: each takes about as long as the other.
    Builder builder(items, parent, host);
    ChunkQueue queue;
    rapidjson::ParseResult parsed;
    bool ended = false;
    bool nul = false;
    std::size_t nulAt = 0;
    std::string readFailure;
    std::thread reading([&] {
        try {
            JsonStream stream(source);
            Recorder recorder(stream, queue);
            rapidjson::Reader reader;
            parsed = reader.Parse<rapidjson::kParseIterativeFlag>(stream, recorder);
            recorder.Flush();
            ended = stream.AtEnd();
            nul = !ended && stream.Peek() == '\0';
            nulAt = stream.Tell();
        } catch (const std::bad_alloc&) {
            readFailure = "there is not enough memory to read it";
        }
        queue.End();
    });
    std::string buildFailure;
    try {
        bool building = true;
        while (std::unique_ptr<Chunk> chunk = queue.Take()) {
            if (building && !Replay(*chunk, builder)) {
                building = false;
                queue.Stop();
            }
            queue.Recycle(std::move(chunk));
        }
    } catch (const std::bad_alloc&) {
        buildFailure = "there is not enough memory to read it";
        queue.Stop();
        while (std::unique_ptr<Chunk> chunk = queue.Take())
            chunk.reset();
    }
    reading.join();
    if (!buildFailure.empty() || !readFailure.empty())
        return failed(buildFailure.empty() ? readFailure : buildFailure);
    if (builder.Stopped()) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::Stopped;
        return result;
    }
    if (builder.RootAlreadyThere()) {
        items.Truncate(countBefore);
        result.outcome = ImportOutcome::RootAlreadyThere;
        result.info = std::move(builder.Info());
        return result;
    }
    const std::string where = source.Compression()[0] ? " of the decompressed data" : "";
    // What the building found wrong was read before the reading stopped.
    if (!builder.Error().empty())
        return failed(builder.Error() + " (at byte " + std::to_string(builder.ErrorOffset()) + where + ")");
    // A failed decompression ends the bytes: its reason comes before the parse's.
    if (!source.Error().empty())
        return failed(source.Error());
    if (parsed.IsError()) {
        if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty)
            return failed("the file is empty");
        return failed(std::string(ended ? "the export ends too soon: " : "this is not valid JSON: ")
            + rapidjson::GetParseError_En(parsed.Code()) + " (at byte " + std::to_string(parsed.Offset()) + where
            + ")");
    }
    if (nul)
        return failed("a NUL byte stands where the export should end (at byte " + std::to_string(nulAt) + where + ")");
    if (!builder.Complete())
        return failed("the export holds no tree");
    // Only a tree read whole adds to the item it was read below.
    if (tItem* above = parent.empty() ? nullptr : items.Find(parent)) {
        above->nSize += builder.RootSize();
        above->iFiles += builder.RootFiles();
    }
    result.outcome = ImportOutcome::Read;
    result.info = std::move(builder.Info());
    return result;
}

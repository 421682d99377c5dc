#pragma once

#include "model/ItemStore.h"
#include "scan/ScanHost.h"
#include "snapshot/Import.h"

#include <rapidjson/reader.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// No file system has longer names.
inline constexpr std::size_t kMaxName = 4096;

// Builds the items while RapidJSON reads, one event at a time; nesting costs
// memory in the frames below, never stack, and is bounded by the budget
// alone, as a scan meets directories of any depth.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
public:
    // RootOnly reads no further than the root's name, and adds no item.
    enum class Reading { Tree, RootOnly };
    Builder(ItemStore& items, const Text& parent, ScanHost* host, const ImportBudget& budget, Reading reading)
        : m_items(items)
        , m_parent(parent)
        , m_host(host)
        , m_budget(budget)
        , m_rootOnly(reading == Reading::RootOnly) { }
    // Where in the data the event handed in next was read.
    void At(std::size_t offset) { m_offset = offset; }
    // The reading got this far with no event: the window answers meanwhile.
    bool Progress() { return Pump(); }
    // For a window that waits on the reading.
    bool Pump() {
        if (!m_host)
            return true;
        m_host->Pump();
        m_stopped = m_host->StopRequested();
        return !m_stopped;
    }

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
    bool RootRead() const { return m_rootRead; }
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
    bool Paced() { return ++m_events % 4096 != 0 || Pump(); }
    bool Object();
    bool Array();
    // An object or an array as a value in an info object.
    bool InfoContainer();
    // Values passed over still cost the parser memory for each level.
    static constexpr int kMaxSkipped = 1024;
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
    // A child's path, in a buffer kept from one to the next: a path is
    // allocated once, where the store keeps it.
    std::string_view ChildPath(const Frame& parent, std::string_view name);
    std::string m_path;

    ItemStore& m_items;
    const Text& m_parent;
    std::size_t m_offset = 0;
    const std::uint64_t m_linkSpace = NextLinkSpace();
    static std::uint64_t NextLinkSpace() {
        static std::atomic<std::uint64_t> imports { 0 };
        return (imports.fetch_add(1) + 1) * 0x9e3779b97f4a7c15ULL;
    }
    ScanHost* m_host;
    const ImportBudget m_budget;
    const bool m_rootOnly;
    bool m_rootRead = false;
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
    // What the reading holds, against the budget.
    std::uint64_t m_held = 0;
    bool Hold(std::size_t bytes);
    KeyOf m_key = KeyOf::Other;
    bool m_inInfo = false;
    bool m_inMeta = false;
    bool m_infoIsDirectory = false;
    EntryInfo m_current;
    // The open directories are the first m_depth; the others are kept for
    // their buffers.
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    bool PushFrame() {
        if (m_depth == m_frames.size()) {
            if (!Hold(sizeof(Frame)))
                return false;
            m_frames.emplace_back();
        } else {
            m_frames[m_depth].Reset();
        }
        ++m_depth;
        return true;
    }
};

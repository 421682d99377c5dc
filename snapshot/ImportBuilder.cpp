#include "snapshot/ImportBuilder.h"

#include "model/FileCount.h"
#include "model/Global.h"
#include "platform/DirReader.h"
#include "scan/Go.h"
#include "scan/ScanPending.h"

#include <algorithm>
#include <limits>

namespace {

// An item's record and its place in the store, besides its path.
constexpr std::size_t kItemCost = 160;
// A directory of no more names than this has each compared with each.
constexpr std::size_t kCompareAll = 16;

std::string Quoted(std::string_view name) {
    std::string text = "\"";
    text.append(name).push_back('"');
    return text;
}

} // namespace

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
        // The root's name is a path.
        if (v.text.size() > kMaxName && !(m_infoIsDirectory && m_depth == 1))
            return Fail("a name is longer than " + std::to_string(kMaxName) + " bytes");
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

bool Builder::InfoContainer() {
    if (m_key == KeyOf::Name)
        return Fail("a name is not a string");
    if (m_key == KeyOf::Asize || m_key == KeyOf::Dsize)
        return Fail("a size is not a whole number");
    ++m_skip;
    return true;
}

bool Builder::Object() {
    if (m_skip || m_inMeta) {
        ++m_skip;
        return true;
    }
    if (m_inInfo)
        return InfoContainer();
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
    if (m_skip || m_inMeta) {
        ++m_skip;
        return true;
    }
    if (m_inInfo)
        return InfoContainer();
    if (m_depth != 0) {
        if (!m_frames[m_depth - 1].infoRead)
            return Fail("a directory does not begin with its info object");
        return PushFrame();
    }
    switch (m_top) {
    case Top::Start:
        m_top = Top::Major;
        return true;
    case Top::Tree:
        return PushFrame();
    case Top::After:
        return Fail("the export holds more than one tree");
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
    if (!Hold(name.size() + sizeof(NameSpan)))
        return false;
    frame.spans.push_back({ std::hash<std::string_view>()(name), static_cast<std::uint32_t>(frame.names.size()),
        static_cast<std::uint32_t>(name.size()) });
    frame.names.append(name);
    return true;
}

std::string_view Builder::ChildPath(const Frame& parent, std::string_view name) {
    m_path.assign(parent.item->sPath.view());
    AppendSeparator(m_path);
    m_path.append(name);
    return m_path;
}

bool Builder::OpenDirectory(EntryInfo& info) {
    Frame& frame = m_frames[m_depth - 1];
    frame.infoRead = true;
    const bool root = m_depth == 1;
    std::string_view path;
    if (root) {
        if (!info.hasName || info.name.empty())
            return Fail("the tree's root has no name");
        if (info.name.find('\0') != std::string::npos)
            return Fail("the tree's root has a name holding a NUL byte");
        m_path = RootPath(info.name);
        path = m_path;
        if (m_rootOnly) {
            m_info.root = path;
            m_rootRead = true;
            return false;
        }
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
        m_info.root.assign(path);
        return false;
    }
    if (!Keep(item, info.name))
        return false;
    if (root)
        m_info.root.assign(path);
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
    if (!Hold(kItemCost + path.size()))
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
    // Each export its own link space: two machines' devices and inodes may agree.
    const bool severalLinks = (info.links > 1 || info.linked) && info.inode != 0;
    const FileCounted counted = CountFile({ .length = static_cast<std::int64_t>(info.asize),
                                              .diskBytes = static_cast<std::int64_t>(info.dsize),
                                              .severalLinks = severalLinks,
                                              .device = (info.hasDevice ? info.device : frame.device) ^ m_linkSpace,
                                              .inode = info.inode },
        RuleInForce(), m_items.Links, frame.item->sPath);
    if (!counted.counts)
        return true;
    frame.links += counted.firstLink;
    frame.localSize += static_cast<double>(counted.size);
    frame.localFiles += 1;
    return !counted.listed || Keep(FileItem(ChildPath(frame, info.name), frame.item->sPath, counted.size), info.name);
}

bool Builder::Hold(std::size_t bytes) {
    m_held += bytes;
    const std::uint64_t allowed = m_budget.floor + m_budget.perByte * m_offset;
    if (m_held <= allowed)
        return true;
    return Fail("reading it would take more than " + std::to_string(allowed / 1000000)
        + " MB of memory, far more than an export of this size needs");
}

bool Builder::CloseDirectory() {
    Frame& frame = m_frames[m_depth - 1];
    m_held -= frame.names.size() + frame.spans.size() * sizeof(NameSpan);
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

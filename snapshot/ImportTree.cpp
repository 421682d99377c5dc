#include "snapshot/ImportTree.h"

#include "base/Paths.h"
#include "model/FileCount.h"
#include "model/Global.h"
#include "platform/DirReader.h"
#include "scan/FindCollector.h"

#include <climits>

namespace velmora {

namespace {

// An item's record and its place in the store, besides its path.
constexpr std::size_t kItemCost = 160;

std::int32_t MonthOf(const EntryInfo& info) {
    return info.mtime == kNoTime ? kNoMonth : LocalMonth(info.mtime);
}

} // namespace

FileRule TreeBuilder::Rule() const {
    FileRule rule = RuleInForce();
    if (m_find) {
        rule.below = INT32_MAX;
        rule.fileStats = false;
    }
    if (!m_budget.fileStats)
        rule.fileStats = false;
    return rule;
}

bool TreeBuilder::BeginDirectory() {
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

bool TreeBuilder::Hold(std::size_t bytes) {
    m_held += bytes;
    const std::uint64_t allowed = m_budget.floor + m_budget.perByte * m_offset;
    if (m_held <= allowed)
        return true;
    return Fail("reading it would take more than " + std::to_string(allowed / 1000000)
        + " MB of memory, far more than an export of this size needs");
}

bool TreeBuilder::RememberName(Frame& frame, std::string_view name, const NameFacts* facts) {
    if (!frame.names.Fits(name))
        return Fail("a directory holds too many names");
    if (!Hold(SiblingNames::Cost(name)))
        return false;
    if (facts)
        frame.names.Remember(name, facts->hash);
    else
        frame.names.Remember(name);
    return true;
}

bool TreeBuilder::TakeName(Frame& frame, const EntryInfo& info, const char* what, const NameFacts* facts) {
    if (!(facts && facts->ok) && !CheckName(info, what, m_failure))
        return false;
    return RememberName(frame, info.name, facts);
}

std::string_view TreeBuilder::ChildPath(const Frame& parent, std::string_view name) {
    m_path.assign(parent.item->sPath.view());
    AppendSeparator(m_path);
    m_path.append(name);
    return m_path;
}

bool TreeBuilder::OpenDirectory(EntryInfo& info, const NameFacts* facts) {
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
        if (!TakeName(m_frames[m_depth - 2], info, "a directory", facts))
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
    frame.mtime = info.mtime;
    if (m_find && !root)
        m_find->Looked(1);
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
    if (Global::DiskUsage && m_info.program != "gdu") {
        frame.localSize = static_cast<double>(info.dsize);
        if (GatherStats())
            frame.own.Add({}, FileKind::DirectoryBlocks, MonthOf(info), static_cast<std::int64_t>(info.dsize), 0);
    } else if (Global::DiskUsage)
        m_info.lacked.diskUsage = true;
    // No device of the root: no mount point is told apart below it.
    if (root && Global::OneFileSystem && !info.hasDevice)
        m_info.lacked.oneFileSystem = true;
    return true;
}

// Into the store. A key there already is a twin in this directory, or a
// path of an export opened before.
bool TreeBuilder::Keep(const ItemPtr& item, std::string_view name) {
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

bool TreeBuilder::AddFile(EntryInfo& info, const NameFacts* facts) {
    Frame& frame = m_frames[m_depth - 1];
    if (!TakeName(frame, info, "an entry", facts))
        return false;
    if (frame.mount)
        return true;
    if (m_find)
        m_find->Looked(1);
    // A mount point not entered, or a pseudo file system: an empty directory.
    if (info.excludedMount) {
        if (m_find)
            m_find->Directory(ChildPath(frame, info.name), 0, info.mtime);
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
    const FileRule rule = Rule();
    const FileCounted counted = CountFile({ .length = static_cast<std::int64_t>(info.asize),
                                              .diskBytes = static_cast<std::int64_t>(info.dsize),
                                              .severalLinks = severalLinks,
                                              .device = (info.hasDevice ? info.device : frame.device) ^ m_linkSpace,
                                              .inode = info.inode },
        rule, m_items.Links, frame.item->sPath);
    if (!counted.counts) {
        // A link met again is still a path of its name, counting nothing.
        if (m_find && m_find->Wants(info.name, 0, info.mtime))
            m_find->File(ChildPath(frame, info.name), 0, info.mtime);
        return true;
    }
    frame.links += counted.firstLink;
    frame.localSize += static_cast<double>(counted.size);
    frame.localFiles += 1;
    if (m_find && m_find->Wants(info.name, counted.size, info.mtime))
        m_find->File(ChildPath(frame, info.name), counted.size, info.mtime);
    const FileKind kind = rule.fileStats ? KindOf(info) : FileKind::Regular;
    const std::int32_t month = rule.fileStats ? MonthOf(info) : kNoMonth;
    if (rule.fileStats)
        frame.own.Add(info.name, kind, month, counted.size);
    if (!counted.listed)
        return true;
    ItemPtr file = FileItem(ChildPath(frame, info.name), frame.item->sPath, counted.size);
    if (!Keep(file, info.name))
        return false;
    if (rule.fileStats)
        file->iStats = m_items.Stats.PutFile(info.name, kind, month, counted.size);
    return true;
}

bool TreeBuilder::AddFiles(FileRun& run, const char* hashes) {
    Frame& frame = m_frames[m_depth - 1];
    if (!frame.infoRead || !(Rule() == run.rule))
        return Fail("the files were counted by another rule");
    if (!frame.names.FitsHashed(run.nameBytes))
        return Fail("a directory holds too many names");
    if (!Hold(run.held))
        return false;
    frame.names.RememberHashed(hashes, run.count, run.nameBytes);
    if (frame.mount)
        return true;
    // Each file added on its own gives this sum only while it is exact.
    if (frame.localSize + static_cast<double>(run.size) >= 0x1p53)
        return Fail("the files were counted together past an exact sum");
    frame.localSize += static_cast<double>(run.size);
    frame.localFiles += run.files;
    // The usual case: the directory's files all in one run.
    if (run.rule.fileStats && frame.own.Empty() && frame.own.Ages().empty())
        std::swap(frame.own, run.own);
    else if (run.rule.fileStats)
        frame.own.Merge(run.own);
    return true;
}

// Where there is no mode: ncdu marks every file neither regular nor a
// directory, gdu only links and sockets, of which links are by far the more.
FileKind TreeBuilder::KindOf(const EntryInfo& info) const {
    if (info.mode != 0 || !info.notRegular)
        return KindOfMode(info.mode, false);
    return m_info.program == "gdu" ? FileKind::Link : FileKind::Special;
}

bool TreeBuilder::CloseDirectory() {
    Frame& frame = m_frames[m_depth - 1];
    m_held -= frame.names.Held();
    if (const auto twin = frame.names.Twin())
        return Fail("two entries of " + Quoted(frame.item->sPath.view()) + " are named " + Quoted(*twin));
    double size = 0;
    std::int32_t files = 0;
    Complete(frame, size, files);
    // A directory's total is known as it closes; the root is no result.
    if (m_find && m_depth > 1)
        m_find->Directory(frame.item->sPath.view(), static_cast<std::int64_t>(frame.item->nSize), frame.mtime);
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
    return true;
}

void TreeBuilder::Complete(Frame& frame, double& size, std::int32_t& files) {
    tItem& item = *frame.item;
    item.bDone = kTrue;
    if (frame.mount) {
        m_items.Truncate(frame.countAfter);
        item.sType = TypeMount();
        item.nSize = 0;
    } else if (frame.givenUp) {
        // As a scan gives up a directory it could not read: what it held
        // goes, and the links it counted count again where met next.
        m_items.Truncate(frame.countAfter);
        if (frame.links != 0)
            m_items.Links.ForgetBelow(item.sPath.view());
    } else {
        item.sType = TypeDir();
        item.nLocalSize = frame.localSize;
        item.iLocalFiles = frame.localFiles;
        item.nSize = frame.localSize + frame.size;
        item.iFiles = frame.localFiles + frame.files;
        if (GatherStats())
            m_items.SetStats(item, frame.own);
        size = item.nSize;
        files = item.iFiles;
    }
}

} // namespace velmora

#pragma once

#include "base/Counting.h"
#include "base/FileStats.h"
#include "model/Global.h"
#include "model/ItemStore.h"
#include "snapshot/Import.h"
#include "snapshot/ImportFormat.h"
#include "snapshot/ImportNames.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class FindCollector;

// Files in a row of one directory that another thread counted by rule, as
// AddFile counts them: none listed, none of several links, each name good.
struct FileRun {
    FileRule rule;
    std::uint32_t count = 0; // of the names, whose hashes the events hold
    std::size_t nameBytes = 0;
    std::uint64_t held = 0; // what remembering the names holds
    std::int64_t size = 0;
    std::int32_t files = 0;
    OwnFiles own; // where rule.fileStats
    void Clear() {
        count = 0;
        nameBytes = 0;
        held = 0;
        size = 0;
        files = 0;
        own.Clear();
    }
};

// What a reading thread found of an entry's name before the building met it.
struct NameFacts {
    bool ok = false; // CheckName passes
    std::uint64_t hash = 0; // SiblingNames::Hash
};

// The export's tree into the store, as a scan of it makes its items: one
// frame for each directory open, each file counted by the scan's rule, a
// directory's figures complete when it closes. Nesting costs memory in the
// frames, never stack, and is bounded by the budget alone, as a scan meets
// directories of any depth. Every false return ends the reading: failure
// tells why, unless the root was all that was wanted or is there already.
class TreeBuilder {
public:
    TreeBuilder(ItemStore& items, const Text& parent, const ImportBudget& budget, bool rootOnly, SnapshotInfo& info,
        ImportFailure& failure, const std::size_t& offset, FindCollector* find = nullptr)
        : m_find(find)
        , m_items(items)
        , m_parent(parent)
        , m_budget(budget)
        , m_rootOnly(rootOnly)
        , m_info(info)
        , m_failure(failure)
        , m_offset(offset) { }

    // A directory's array begins; its info object comes next.
    bool BeginDirectory();
    bool OpenDirectory(EntryInfo& info, const NameFacts* facts = nullptr);
    bool AddFile(EntryInfo& info, const NameFacts* facts = nullptr);
    // Files in a row of the innermost directory, its info read.
    // hashes: run.count of SiblingNames::Hash, unaligned.
    bool AddFiles(FileRun& run, const char* hashes);
    bool CloseDirectory();
    // The directories open.
    std::size_t Depth() const { return m_depth; }
    // Whether the innermost one has had its info object.
    bool InfoRead() const { return m_frames[m_depth - 1].infoRead; }

    bool RootRead() const { return m_rootRead; }
    bool RootAlreadyThere() const { return m_rootThere; }
    // What the tree adds to the item it was read below, once it was read whole.
    double RootSize() const { return m_rootSize; }
    std::int32_t RootFiles() const { return m_rootFiles; }

    // How files are counted: a search's store holds directories only and no
    // statistics, nor does one read for the figures alone.
    FileRule Rule() const;

private:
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
        std::int64_t mtime = kNoTime; // its own, for a search
        OwnFiles own; // its own files, as counted
        SiblingNames names;
        void Reset() {
            item.reset();
            countAfter = 0;
            infoRead = givenUp = mount = false;
            localSize = size = 0;
            localFiles = files = 0;
            device = 0;
            links = 0;
            mtime = kNoTime;
            own.Clear();
            names.Clear();
        }
    };

    bool Fail(std::string text) { return m_failure.Fail(std::move(text)); }
    // What the reading holds, against the budget.
    bool Hold(std::size_t bytes);
    bool Keep(const ItemPtr& item, std::string_view name);
    bool RememberName(Frame& frame, std::string_view name, const NameFacts* facts);
    // The name checked and remembered in frame.
    bool TakeName(Frame& frame, const EntryInfo& info, const char* what, const NameFacts* facts);
    // A child's path, in a buffer kept from one to the next: a path is
    // allocated once, where the store keeps it.
    std::string_view ChildPath(const Frame& parent, std::string_view name);
    // What the type statistics tell the file apart by.
    FileKind KindOf(const EntryInfo& info) const;
    // The directory's figures, or none where it is not counted.
    void Complete(Frame& frame, double& size, std::int32_t& files);
    bool GatherStats() const { return !m_find && m_budget.fileStats && Global::GatherFileStats; }

    static std::uint64_t NextLinkSpace() {
        static std::atomic<std::uint64_t> imports { 0 };
        return (imports.fetch_add(1) + 1) * 0x9e3779b97f4a7c15ULL;
    }

    FindCollector* const m_find;
    ItemStore& m_items;
    const Text& m_parent;
    const ImportBudget m_budget;
    const bool m_rootOnly;
    SnapshotInfo& m_info;
    ImportFailure& m_failure;
    const std::size_t& m_offset;
    const std::uint64_t m_linkSpace = NextLinkSpace();
    std::uint64_t m_held = 0;
    std::string m_path;
    // The open directories are the first m_depth; the others are kept for
    // their buffers.
    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    bool m_rootRead = false;
    bool m_rootThere = false;
    double m_rootSize = 0;
    std::int32_t m_rootFiles = 0;
};

} // namespace velmora

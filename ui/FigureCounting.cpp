/*
 * Remembers which settings the shown figures were counted by and words that for the title. Made
 * starts afresh with one set of settings, Recounted can only mark the figures as mixed, and Note
 * turns this state and the snapshots' lacks into text.
 */
#include "ui/FigureCounting.h"

#include <utility>

namespace velmora {

std::string NotCounted(const CountingsLacked& lacked) {
    std::string text;
    for (const auto& [lacks, name] : { std::pair { lacked.diskUsage, "by disk usage" },
             std::pair { lacked.linksOnce, "hard links once" }, std::pair { lacked.oneFileSystem, "one file system" } })
        if (lacks)
            text.append(text.empty() ? "not counted " : ", ").append(name);
    return text;
}

FigureCounting::Settings FigureCounting::Now() {
    return { Global::DiskUsage, Global::HardLinksOnce, Global::OneFileSystem, Global::ClusterSize,
        Global::FileThreshold };
}

void FigureCounting::Made(const Settings& by) {
    m_by = by;
    m_mixed = false;
}

// m_by stays as Made left it, and recounting under the first settings again does not clear the
// mark; only Made does.
void FigureCounting::Recounted(const Settings& by) {
    if (by.diskUsage != m_by.diskUsage || by.linksOnce != m_by.linksOnce || by.oneFileSystem != m_by.oneFileSystem)
        m_mixed = true;
}

std::string FigureCounting::Note(const std::vector<SnapshotInfo>& snapshots) const {
    if (m_mixed)
        return "counted in several ways: Go again";
    // One snapshot lacking a counting is enough to move it from the counted to the uncounted part.
    CountingsLacked lacked;
    for (const SnapshotInfo& snapshot : snapshots) {
        lacked.diskUsage |= snapshot.lacked.diskUsage;
        lacked.linksOnce |= snapshot.lacked.linksOnce;
        lacked.oneFileSystem |= snapshot.lacked.oneFileSystem;
    }
    std::string note;
    for (const auto& [counted, name] : { std::pair { m_by.diskUsage && !lacked.diskUsage, "by disk usage" },
             std::pair { m_by.linksOnce && !lacked.linksOnce, "hard links once" },
             std::pair { m_by.oneFileSystem && !lacked.oneFileSystem, "one file system" } })
        if (counted)
            note.append(note.empty() ? "" : ", ").append(name);
    // With disk usage and links once in force and one of two snapshots lacking the latter, the
    // note reads "by disk usage; not counted hard links once: a snapshot lacks the data".
    if (lacked.Any())
        note.append(note.empty() ? "" : "; ")
            .append(NotCounted(lacked))
            .append(snapshots.size() == 1 ? ": the snapshot lacks the data" : ": a snapshot lacks the data");
    return note;
}

} // namespace velmora

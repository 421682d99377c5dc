/*
 * Checks how the settings behind a set of figures are remembered, compared and put into words.
 * Made starts a fresh state, Recounted reports a partial recount that may mix it, and AllBy, Mixed
 * and Note read the result. The first test drives one object through a chain of calls, so the
 * order of its steps matters; the second gives each table row an object of its own.
 */
#include "ui/FigureCounting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {

namespace {

using Settings = FigureCounting::Settings;

constexpr Settings kPlain {};
constexpr Settings kDiskUsage { true, false, false };
constexpr Settings kAll { true, true, true };
constexpr Settings kOtherCluster { false, false, false, 512 };

// A comparison is fair only while every figure was counted by the settings
// in force; a Recalculate by other countings mixes the figures until the next
// Go, one by another rounding does not (the Options' business), and any
// setting changed since makes the comparison unfair all the same.
TEST(FigureCounting, IsMixedByARecountOfOtherCountingsUntilTheNextGo) {
    FigureCounting counting;
    EXPECT_TRUE(counting.AllBy(kPlain)) << "nothing counted yet: the defaults";
    counting.Made(kDiskUsage);
    EXPECT_TRUE(counting.AllBy(kDiskUsage));
    EXPECT_FALSE(counting.AllBy(kPlain));
    // The comparison covers more than the three flags: another cluster size, or on the next line
    // another last value, is enough to fail it.
    EXPECT_FALSE(counting.AllBy(Settings { true, false, false, 512 }));
    EXPECT_FALSE(counting.AllBy(Settings { true, false, false, Global::kDefaultClusterSize, 0 }));

    counting.Recounted(kDiskUsage);
    // Differs from what Made got only past the three flags, so the figures stay unmixed and still
    // answer to kDiskUsage.
    counting.Recounted(Settings { true, false, false, 512, 0 });
    EXPECT_FALSE(counting.Mixed());
    EXPECT_TRUE(counting.AllBy(kDiskUsage));

    counting.Recounted(kAll);
    EXPECT_TRUE(counting.Mixed());
    EXPECT_FALSE(counting.AllBy(kDiskUsage));
    EXPECT_FALSE(counting.AllBy(kAll));
    EXPECT_EQ(counting.Note({}), "counted in several ways: Go again");
    counting.Recounted(kDiskUsage);
    EXPECT_TRUE(counting.Mixed()) << "a recount back does not unmix what the other counted";

    counting.Made(kOtherCluster);
    EXPECT_FALSE(counting.Mixed());
    EXPECT_TRUE(counting.AllBy(kOtherCluster));
}

SnapshotInfo Lacking(bool diskUsage, bool linksOnce, bool oneFileSystem) {
    SnapshotInfo info;
    info.lacked = { diskUsage, linksOnce, oneFileSystem };
    return info;
}

struct NoteRow {
    Settings by;
    std::vector<SnapshotInfo> snapshots;
    std::string note;
};

TEST(FigureCounting, NoteNamesTheCountingsAndWhatASnapshotLacks) {
    // What any snapshot lacks moves to the "not counted" part. In the eighth row two snapshots
    // lack one thing each and the note names both, in the order of the flags, not of the
    // snapshots; it says "a snapshot" there, and "the snapshot" when there is just one.
    const NoteRow rows[] = {
        { kPlain, {}, "" },
        { kOtherCluster, {}, "" },
        { kDiskUsage, {}, "by disk usage" },
        { kAll, {}, "by disk usage, hard links once, one file system" },
        { Settings { false, true, true }, {}, "hard links once, one file system" },
        { kAll, { Lacking(false, false, false) }, "by disk usage, hard links once, one file system" },
        { kAll, { Lacking(true, false, true) },
            "hard links once; not counted by disk usage, one file system: the snapshot lacks the data" },
        { kAll, { Lacking(false, false, true), Lacking(true, false, false) },
            "hard links once; not counted by disk usage, one file system: a snapshot lacks the data" },
        { kAll, { Lacking(true, true, true) },
            "not counted by disk usage, hard links once, one file system: the snapshot lacks the data" },
    };
    for (const NoteRow& row : rows) {
        FigureCounting counting;
        counting.Made(row.by);
        EXPECT_EQ(counting.Note(row.snapshots), row.note) << row.note;
    }
}

} // namespace

} // namespace velmora

/*
 * Snapshot file names are built, recognised and picked for removal, all by one prefix made from
 * host and root. A name is that prefix, a UTC stamp and a fixed ending. The stamp runs from year
 * down to second, so names of one prefix sort by time.
 */
#include "cli/SnapshotName.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SnapshotNameTest, NamesHostRootAndTimeInUtc) {
    struct Case {
        const char* host;
        const char* root;
        std::time_t began;
        const char* name;
    };
    // Each "/" becomes "_" while blanks and dashes stay, so the root "/" gives "vm-_-". 951782400
    // falls on the leap day of 2000.
    const Case cases[] = {
        { "vm", "/", 0, "vm-_-19700101-000000.json.zst" },
        { "nas", "/srv/data", 1700000000, "nas-_srv_data-20231114-221320.json.zst" },
        // A "/" in the host name would make a directory of it.
        { "a/b", "/home", 4102444799, "a_b-_home-20991231-235959.json.zst" },
        { "box", "/a b/-x", 951782400, "box-_a b_-x-20000229-000000.json.zst" },
    };
    for (const Case& c : cases) {
        const std::string prefix = SnapshotPrefix(c.host, c.root);
        EXPECT_EQ(SnapshotName(prefix, c.began), c.name);
        EXPECT_TRUE(IsSnapshotOf(c.name, prefix)) << c.name;
    }
}

TEST(SnapshotNameTest, OnlyTheExactPatternIsOneOfThePrefix) {
    const std::string prefix = SnapshotPrefix("vm", "/srv");
    // The prefix ends in "-", so the longer root in "vm-_srv_data-" doesn't match it. "+2024010"
    // is as long as a date, but a sign is no digit.
    const char* others[] = { "vm-_srv-2024010-000000.json.zst", "vm-_srv-202401011-000000.json.zst",
        "vm-_srv-20240101-0000000.json.zst", "vm-_srv-2024010x-000000.json.zst", "vm-_srv-20240101_000000.json.zst",
        "vm-_srv-20240101-000000.json.gz", "vm-_srv-20240101-000000.json.zst~", "vm-_srv_data-20240101-000000.json.zst",
        "xvm-_srv-20240101-000000.json.zst", "vm-_srv-+2024010-000000.json.zst", "vm-_srv-" };
    for (const char* name : others)
        EXPECT_FALSE(IsSnapshotOf(name, prefix)) << name;
}

TEST(SnapshotNameTest, KeepsTheNewestCountingTheOneWritten) {
    const std::string p = SnapshotPrefix("vm", "/srv");
    const auto name = [&](const char* stamp) { return p + stamp + ".json.zst"; };
    // The names come unsorted. notes.txt and the snapshot of "/" lack the prefix, so they are
    // neither counted nor removed, however old.
    const std::vector<std::string> names = { name("20240103-000000"), name("20240101-000000"), "notes.txt",
        name("20240102-000000"), SnapshotPrefix("vm", "/") + "20230101-000000.json.zst", name("20240104-000000") };
    struct Case {
        std::size_t keep;
        std::string written;
        std::vector<std::string> removed;
    };
    // Keeping 2 with the 4th just written leaves one place, which the 3rd takes; the 1st and 2nd
    // go, oldest first.
    const Case cases[] = {
        { 2, name("20240104-000000"), { name("20240101-000000"), name("20240102-000000") } },
        { 1, name("20240104-000000"), { name("20240101-000000"), name("20240102-000000"), name("20240103-000000") } },
        { 4, name("20240104-000000"), {} },
        { 10, name("20240104-000000"), {} },
        // A clock set back: the one just written stays, the newest others
        // fill what is left.
        { 2, name("20240101-000000"), { name("20240102-000000"), name("20240103-000000") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapshotsBeyond(names, p, c.keep, c.written), c.removed) << c.keep << " " << c.written;
}

} // namespace
} // namespace velmora

/*
 * Checks how a scan's progress is measured, estimated and put into text. ProgressHost lends the
 * estimator's counts to a real scan and asks for an estimate at each pump; Faults then judges the
 * series collected. The fixture's Go runs Begin, the scan, Estimate, Finished and Keep in that
 * order, so what one run read becomes the measure of the next. Other tests set the counts by hand
 * and pass in the time, which needs no scan and no waiting. The inode measure is also tried on a
 * real tmpfs, in a child process that reports through a pipe and its exit code.
 */
#include "scan/Progress.h"
#include "cli/ProgressLine.h"
#include "platform/FileSystemTop.h"
#include "scan/Go.h"
#include "tests/scan/ScanFixture.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

// Measures no path as a file system's top, unless told.
ProgressEstimator::TopInodes Tops(std::map<std::string, std::uint64_t> tops = {}) {
    // The map is captured by copy, because the returned function is called after the parameter is
    // gone. Paths must match a key exactly.
    return [tops](const std::string& path) -> std::optional<std::uint64_t> {
        const auto found = tops.find(path);
        return found == tops.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    };
}

// A host whose scan counts for the estimator; every pump notes its estimate.
class ProgressHost final : public TestHost {
public:
    // Only a reference is kept, so the estimator must outlive the host.
    explicit ProgressHost(ProgressEstimator& estimator)
        : m_estimator(estimator) {
        // A test that sets onPump anew replaces this handler, and seen then gets nothing more from
        // the scan.
        onPump = [this](int) { seen.push_back(m_estimator.Estimate(now)); };
    }
    // These are the estimator's own counts, not a copy, so Estimate sees what the scan has added
    // up to that pump.
    ScanCounts* Counts() override { return &m_estimator.counts; }
    std::vector<ProgressEstimate> seen;

private:
    ProgressEstimator& m_estimator;
};

// What a run of estimates broke of the rules, as text: fractions known
// throughout or never, never falling, below 1.
std::string Faults(const std::vector<ProgressEstimate>& seen, bool known) {
    std::ostringstream faults;
    // Starting from 0 makes a negative fraction a fault too. Equal neighbours pass: 0.2, 0.2, 0.1
    // reports only "estimate 2: 0.1 after 0.2".
    double last = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].fraction.has_value() != known)
            faults << "estimate " << i << ": fraction " << (known ? "unknown" : "known") << "\n";
        // An unknown fraction leaves last alone, so the next known one is still held against the
        // one before the gap.
        if (!seen[i].fraction)
            continue;
        if (*seen[i].fraction < last || *seen[i].fraction >= 1)
            faults << "estimate " << i << ": " << *seen[i].fraction << " after " << last << "\n";
        last = *seen[i].fraction;
    }
    return faults.str();
}

class ProgressTest : public ScanFixture {
protected:
    // Four directories (/t, a, c, b) and six files of 10 + 20 + 5 + 1 + 2 + 3 = 41 bytes: 10
    // entries in all.
    ProgressTest() {
        reader.AddDir("/t", { Sub("a"), Sub("b"), File("f1", 10), File("f2", 20) });
        reader.AddDir("/t/a", { Sub("c"), File("g", 5) });
        reader.AddDir("/t/a/c", { File("h", 1), File("i", 2) });
        reader.AddDir("/t/b", { File("j", 3) });
    }
    // A Go of the start text; its estimates, the finished one last.
    std::vector<ProgressEstimate> Go(const std::string& start) {
        ProgressHost progressHost(estimator);
        // Begin has to see previous as the last run left it; Keep replaces the figures only after
        // the scan.
        estimator.Begin(ScannedRoots(start), previous, 0);
        ScanStartText(items, progressHost, reader, start);
        progressHost.seen.push_back(estimator.Estimate(0));
        progressHost.seen.push_back(estimator.Finished());
        previous.Keep(items);
        return progressHost.seen;
    }
    PreviousFigures previous;
    // With no tops given, a fraction in these tests can come only from an earlier Go.
    ProgressEstimator estimator { Tops() };
};

// The first Go has nothing to measure by; the second measures by what the
// first read: 4 directories and 6 files.
TEST_F(ProgressTest, APreviousGoMeasuresTheNextOne) {
    std::vector<ProgressEstimate> seen = Go("/t");
    // Go itself adds two estimates after the scan, so more than three means that at least two came
    // from pumps.
    ASSERT_GT(seen.size(), 3u);
    // Finished reports 1 even without a measure, which Faults would count as a known fraction.
    seen.pop_back();
    EXPECT_EQ(Faults(seen, false), "");
    EXPECT_EQ(seen.back().source, MeasureSource::None);
    EXPECT_EQ(previous.Entries("/t"), 10u);
    EXPECT_EQ(previous.Entries("/t/"), 10u);
    // Figures are kept for the root of a Go, not for the directories below it.
    EXPECT_EQ(previous.Entries("/t/a"), std::nullopt);

    // The other spelling of the root must still find the figures kept under /t.
    seen = Go("/t/");
    const ProgressEstimate finished = seen.back();
    seen.pop_back();
    EXPECT_EQ(Faults(seen, true), "");
    EXPECT_EQ(seen.front().fraction, 0.0);
    EXPECT_EQ(seen.back().fraction, 0.999); // all read, the scan not yet ended
    EXPECT_EQ(finished.fraction, 1.0);
    EXPECT_EQ(finished.source, MeasureSource::Previous);
    EXPECT_EQ(finished.counts.directories, 4u);
    EXPECT_EQ(finished.counts.files, 6u);
    EXPECT_EQ(finished.counts.bytes, 41.0);
}

// A stopped Go keeps no figures; an unreadable directory counts as one.
TEST_F(ProgressTest, OnlyAGoReadWholeMeasuresTheNext) {
    reader["/t/b"].openError = EACCES;
    host.answers = { Answer::No };
    Go("/t");
    // Four directories, the unreadable one among them, and the files f1, f2, g, h and i.
    EXPECT_EQ(previous.Entries("/t"), 9u); // /t/b's file unread

    PreviousFigures none;
    ProgressHost stopping(estimator);
    // Stopping at the first pump leaves the scan unfinished, so Keep must take nothing from these
    // items.
    stopping.onPump = [&](int) { stopping.iStop = 1; };
    items.Clear();
    items.Add(MakeItem());
    items.Item(1)->sPath = Text("/t");
    ScanPending(items, stopping, reader);
    none.Keep(items);
    EXPECT_EQ(none.Entries("/t"), std::nullopt);
}

// Several roots: a fraction only when each has a measure, against their sum.
TEST_F(ProgressTest, SeveralRootsHaveAFractionOnlyWhenEachIsMeasured) {
    reader.AddDir("/u", { File("k", 1) });
    Go("/t;/u");
    EXPECT_EQ(previous.Entries("/t"), 10u);
    EXPECT_EQ(previous.Entries("/u"), 2u);

    // One start text with the inode counts its tops report, and the estimate expected from them.
    struct Case {
        const char* start;
        std::map<std::string, std::uint64_t> tops;
        std::optional<double> fraction; // with 3 entries read
        MeasureSource source;
    };
    // The figures kept are 10 for /t and 2 for /u, hence 3 / 12. Where both kinds of measure meet
    // they are added, 30 + 10 = 40, and the source is given as Previous. An inode count of 0 is no
    // measure, so it falls back on the previous figures or leaves the fraction unknown.
    const std::vector<Case> cases = {
        { "/t;/u", {}, 3.0 / 12, MeasureSource::Previous },
        { "/t;/u;/t/a", {}, 3.0 / 12, MeasureSource::Previous }, // /t/a is /t's
        { "/t;/v", {}, std::nullopt, MeasureSource::None },
        { "/v;/t", {}, std::nullopt, MeasureSource::None },
        { "/v", { { "/v", 30 } }, 3.0 / 30, MeasureSource::Inodes },
        { "/v;/w", { { "/v", 30 }, { "/w", 30 } }, 3.0 / 60, MeasureSource::Inodes },
        { "/v;/t", { { "/v", 30 } }, 3.0 / 40, MeasureSource::Previous },
        // A top whose file system counts no inodes, read before.
        { "/t", { { "/t", 0 } }, 3.0 / 10, MeasureSource::Previous },
        { "/v", { { "/v", 0 } }, std::nullopt, MeasureSource::None },
        { "", {}, std::nullopt, MeasureSource::None },
    };
    for (const Case& c : cases) {
        ProgressEstimator measured(Tops(c.tops));
        measured.Begin(ScannedRoots(c.start), previous, 0);
        // One directory and two files make the 3 entries; bytes play no part in the fraction. The
        // counts are set after Begin, which starts them from zero.
        measured.counts = { 1, 2, 0 };
        const ProgressEstimate estimate = measured.Estimate(1);
        EXPECT_EQ(estimate.fraction, c.fraction) << c.start;
        EXPECT_EQ(estimate.source, c.source) << c.start;
        EXPECT_EQ(measured.Finished().fraction, 1.0) << c.start;
    }
}

// The time left from the rate so far, once 2 s and 1 % are reached; the
// fraction never falls, even where the entries outgrow the measure.
TEST(ProgressEstimator, TimeLeftOnceEnoughIsDone) {
    ProgressEstimator estimator(Tops({ { "/v", 1000 } }));
    estimator.Begin({ "/v" }, PreviousFigures(), 10);
    // 9 of 1000 entries is 0.9 %, so the 10 s gone by are not enough on their own.
    estimator.counts = { 5, 4, 0 };
    EXPECT_EQ(estimator.Estimate(20).secondsLeft, std::nullopt); // under 1 %
    // 100 entries are 10 %, but at time 11 only 1 s has passed since Begin.
    estimator.counts = { 50, 50, 0 };
    EXPECT_EQ(estimator.Estimate(11).secondsLeft, std::nullopt); // under 2 s
    // 100 entries took 4 s, so the 900 left take 900 * 4 / 100 = 36 s.
    EXPECT_EQ(estimator.Estimate(14).secondsLeft, 36.0);
    // 2000 entries against a measure of 1000 would give 2; the fraction is held at 0.999.
    estimator.counts = { 500, 1500, 0 };
    EXPECT_EQ(estimator.Estimate(15).fraction, 0.999);
    // A new Begin drops both the counts and the fraction reached, or the next estimate would stay
    // at 0.999.
    estimator.Begin({ "/v" }, PreviousFigures(), 20);
    EXPECT_EQ(estimator.Estimate(21).fraction, 0.0);
}

TEST(ProgressEstimator, TextsOfTimeAndCounts) {
    // Part seconds round up, minutes to the nearest: 149 s is 2.48 min and gives 2, while 3599 s
    // rounds to 60 min and so turns into 1 h.
    const std::vector<std::pair<double, std::string>> times = {
        { 0, "about 0 s left" },
        { 0.2, "about 1 s left" },
        { 59, "about 59 s left" },
        { 60, "about 1 min left" },
        { 149, "about 2 min left" },
        { 3599, "about 1 h left" },
        { 3900, "about 1 h 5 min left" },
        { 1e7, "about 2777 h 47 min left" },
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(1000), "1,000");
    EXPECT_EQ(GroupedCount(1234567), "1,234,567");
    // The largest 64-bit value, to show that grouping loses no digit at the top of the range.
    EXPECT_EQ(GroupedCount(18446744073709551615u), "18,446,744,073,709,551,615");
}

// The numbers stay whole; the path gives way in its middle, at whole
// characters, or goes where too little room is left.
TEST(ProgressLine, ShortensThePathNeverTheNumbers) {
    ProgressEstimate counted;
    counted.counts = { 1234, 1, 5678901 };
    ProgressEstimate measured = counted;
    measured.fraction = 0.1234;
    measured.secondsLeft = 150;
    const std::string path = "/data/tree/" + std::string(40, 'x') + "/\xc3\xa9t\xc3\xa9/end";
    struct Case {
        // A reference, so measured may be changed only once the loop over the cases is done.
        const ProgressEstimate& estimate;
        std::size_t width;
        std::string line;
    };
    // Widths count bytes. At 60 the numbers and two spaces take 44, leaving 16: 6 for the head, 3
    // for the dots and 7 for the tail, whose accented letter takes two. With 6 or 10 bytes left
    // the path is dropped, and at width 10 the numbers still stand whole.
    const std::vector<Case> cases = {
        { counted, 200, "1,234 directories, 1 file, 5,678,901 bytes  " + path },
        { counted, 60, "1,234 directories, 1 file, 5,678,901 bytes  /data/...t\xc3\xa9/end" },
        { counted, 50, "1,234 directories, 1 file, 5,678,901 bytes" },
        { counted, 10, "1,234 directories, 1 file, 5,678,901 bytes" },
        { measured, 40, "12.3 %, about 3 min left  /data...\xc3\xa9/end" },
        { measured, 36, "12.3 %, about 3 min left" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressLine(c.estimate, path, c.width), c.line) << c.width;
    }
    // The record has plain numbers between tabs; an unknown fraction leaves its field empty, so
    // the later fields keep their places.
    EXPECT_EQ(ProgressRecord(counted), "progress\t\t1234\t1\t5678901\tnone");
    measured.source = MeasureSource::Inodes;
    EXPECT_EQ(ProgressRecord(measured), "progress\t0.1234\t1234\t1\t5678901\tinodes");
}

// In a mount namespace of its own (as root or in a user namespace), a tmpfs
// is mounted on a fresh directory: its used inodes are what a scan reads.
// Runs in a child: the namespace and the mount go with it. Exit 77: skipped.
int ScanTmpfsTop(const std::string& mountPoint, std::string& faults) {
    // Both ids are read before unshare, since inside a new user namespace they are unmapped until
    // the maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        const auto write = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        // Without privileges the kernel accepts gid_map only after setgroups has been denied, so
        // this write comes first.
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (unshare(CLONE_NEWNS) != 0) {
        faults = std::string("no mount namespace: ") + std::strerror(errno);
        return 77;
    }
    // The mounts are made private before the tmpfs is added, so that it cannot spread to the
    // namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("velmora-test", mountPoint.c_str(), "tmpfs", 0, "size=4m") != 0) {
        faults = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        return 77;
    }
    // Parents come before their children. The inodes are the top itself, 3 directories, 5 files
    // and 1 link, which makes 10.
    for (const char* dir : { "/a", "/a/b", "/c" })
        mkdir((mountPoint + dir).c_str(), 0755);
    for (const char* file : { "/f", "/a/g", "/a/b/h", "/a/b/i", "/c/j" })
        Write(mountPoint + file, "data");
    symlink("f", (mountPoint + "/link").c_str());

    std::ostringstream out;
    const std::optional<std::uint64_t> used = UsedInodesOfTop(mountPoint);
    // An empty optional also differs from 10, so a top that could not be measured is reported as
    // "none".
    if (used != 10u)
        out << "used inodes " << (used ? std::to_string(*used) : "none") << ", not 10\n";
    // Inode counts cover a whole file system, so for a directory below the top they would be too
    // large a measure.
    if (UsedInodesOfTop(mountPoint + "/a"))
        out << "a directory below the top is measured\n";
    ProgressEstimator estimator;
    estimator.Begin({ mountPoint }, PreviousFigures(), 0);
    ProgressHost host(estimator);
    ItemStore items;
    items.Add(MakeItem());
    items.Item(1)->sPath = Text(mountPoint);
    std::unique_ptr<DirReader> reader = MakeSystemDirReader();
    ScanPending(items, host, *reader);
    // Finished is not called here, so the whole series has to stay below 1.
    out << Faults(host.seen, true);
    const ProgressEstimate last = estimator.Estimate(0);
    if (last.counts.Entries() != 10 || last.fraction != 0.999 || last.source != MeasureSource::Inodes)
        out << "at the end: " << last.counts.Entries() << " entries, " << last.fraction.value_or(-1) << ", "
            << SourceName(last.source) << "\n";
    faults = out.str();
    return faults.empty() ? 0 : 1;
}

// The fork keeps the namespace change out of the test process, and gives unshare the
// single-threaded process that a new user namespace requires.
TEST(ProgressEstimator, MeasuresAFileSystemsTopByItsInodes) {
    TempDir dir;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(pipeEnds[0]);
        std::string faults;
        const int code = ScanTmpfsTop(dir.path(), faults);
        (void)!::write(pipeEnds[1], faults.data(), faults.size());
        // _exit ends the child here; returning would let it run the remaining tests a second time.
        _exit(code);
    }
    // While the parent holds a write end of its own, read would never meet the end of the data.
    close(pipeEnds[1]);
    std::string faults;
    char buffer[512];
    // The pipe is emptied before waitpid, because a child with more text than the pipe holds would
    // block in write and never exit.
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        faults.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << faults;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << faults;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(faults, "");
}

// Roots are compared after extra slashes are removed: /t//a lies inside /t, /u/ repeats /u, and /
// takes in /t. Empty parts between semicolons give no root.
TEST(ScannedRoots, EachRootOnceInnerOnesLeftOut) {
    using Roots = std::vector<std::string>;
    EXPECT_EQ(ScannedRoots(""), Roots {});
    EXPECT_EQ(ScannedRoots(";;"), Roots {});
    EXPECT_EQ(ScannedRoots("/t/"), Roots { "/t" });
    EXPECT_EQ(ScannedRoots("/t;/u;/t//a;/u/"), (Roots { "/t", "/u" }));
    EXPECT_EQ(ScannedRoots("/;/t"), Roots { "/" });
}

} // namespace

} // namespace velmora

#include "platform/Cpu.h"
#include "platform/DirWatch.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "tests/scan/RandomTree.h"
#include "tests/scan/ScanFixture.h"
#include "tests/support/ReaderCalls.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velmora {

namespace {

// Go over the start text, then runs until nothing is pending; Stop at random
// pumps when stopRate is not 0.
std::string ScanDump(DirReader& reader, const std::string& start, double stopRate = 0, unsigned seed = 1) {
    ItemStore items;
    TestHost host;
    std::mt19937 rng(seed);
    std::bernoulli_distribution stop(stopRate);
    host.onPump = [&](int) {
        if (stopRate > 0 && stop(rng))
            host.iStop = 1;
    };
    ScanStartText(items, host, reader, start);
    while (items.LastPending() != 0)
        ScanPending(items, host, reader);
    std::string dump = Dump(items);
    EXPECT_EQ(StatsDisagreements(items), "");
    for (const MessageBoxRequest& prompt : host.prompts)
        dump += prompt.text + "\n";
    return dump;
}

using ReadAhead = SettingsKept;

// Same items in the same order, same figures, same prompts in the same
// order: with failures in the tree, with stops, with any number of workers.
TEST_F(ReadAhead, ScriptedTreesGiveTheSameScan) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Global::FileThreshold = 2000;
        std::mt19937 rng(seed);
        ScriptedReader script(1 + seed % 4);
        MakeRandomTree(script, rng, "/t");
        const std::string plain = ScanDump(script, "/t");
        // Stops come at the same pumps whoever reads, so the same prompts come again.
        const std::string stopped = ScanDump(script, "/t", 0.05, seed);
        for (unsigned threads : { 2u, 7u }) {
            // Small limits: much is left to the scan, which hands out its
            // batches' lengths to the workers.
            ReadAheadLimits tight { 40, 8, 2, 1 };
            for (ReadAheadLimits limits : { ReadAheadLimits(), tight }) {
                auto ahead
                    = MakeReadAheadReader([&] { return std::make_unique<ScriptedReader>(script); }, threads, limits);
                EXPECT_EQ(ScanDump(*ahead, "/t"), plain) << threads << " threads";
                EXPECT_EQ(ScanDump(*ahead, "/t", 0.05, seed), stopped) << threads << " threads, stopped";
            }
        }
    }
}

// Directories swapped for a link to another tree after they were read as
// directories: whoever enters them, the scan's thread or a worker by the full
// path, refuses the link, so nothing of its target counts and the figures do
// not depend on the number of threads.
TEST_F(ReadAhead, DirectoryReplacedByALinkIsGivenUpByEveryReader) {
    ScriptedReader script(2);
    script.AddDir("/other", { Sub("t") });
    script.AddDir("/other/t", { File("g", 7000) });
    std::vector<ScriptedReader::Entry> top;
    std::string prompts;
    for (int n = 0; n < 40; ++n) {
        const std::string dir = "/m/d" + std::to_string(n);
        top.push_back(Sub("d" + std::to_string(n)));
        script.AddDir(dir, { Sub("s"), File("f", 1) });
        script.AddDir(dir + "/s", { Sub("t") }).becomesLinkTo = "/other";
        script.AddDir(dir + "/s/t", { File("f", 10) });
        prompts = "Error accessing directory " + dir + "/s/t:\rSuppress further error messages?\n" + prompts;
    }
    script.AddDir("/m", top);
    // Copies share the links, so each scan starts with none. No stops: they
    // would have a directory read twice, before the swap and after it.
    auto scan = [&](DirReader& reader) {
        for (int n = 0; n < 40; ++n)
            script.SetLink("/m/d" + std::to_string(n) + "/s", std::nullopt);
        return ScanDump(reader, "/m");
    };
    const std::string plain = scan(script);
    EXPECT_NE(plain.find("/m\tDir\t163840\t40\t0\t0\t\t-1\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.substr(plain.size() - prompts.size()), prompts);
    for (unsigned threads : { 2u, 7u }) {
        for (ReadAheadLimits limits : { ReadAheadLimits(), ReadAheadLimits { 40, 8, 2, 1 } }) {
            auto ahead = MakeReadAheadReader([&] { return std::make_unique<ScriptedReader>(script); }, threads, limits);
            EXPECT_EQ(scan(*ahead), plain) << threads << " threads";
        }
    }
}

// Readers that sleep in every Open, as on a cold disk: the workers started
// for it join in, and the scan is still the same.
TEST_F(ReadAhead, SlowDiskGivesTheSameScan) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        ScriptedReader script(2);
        MakeRandomTree(script, rng, "/t");
        const std::string plain = ScanDump(script, "/t");
        const std::string stopped = ScanDump(script, "/t", 0.05, seed);
        auto ahead = MakeReadAheadReader(
            [&] {
                auto reader = std::make_unique<ScriptedReader>(script);
                reader->onOpen = [](const std::string&) { std::this_thread::sleep_for(std::chrono::microseconds(50)); };
                return reader;
            },
            3);
        EXPECT_EQ(ScanDump(*ahead, "/t"), plain);
        EXPECT_EQ(ScanDump(*ahead, "/t", 0.05, seed), stopped);
    }
}

TEST_F(ReadAhead, RealTreesGiveTheSameScan) {
    TempDir tmp;
    for (int d = 0; d < 60; ++d) {
        std::filesystem::create_directories(tmp / ("t/d" + std::to_string(d % 7) + "/s" + std::to_string(d)));
        std::ofstream(tmp / ("t/d" + std::to_string(d % 7) + "/f" + std::to_string(d))) << std::string(d * 100, 'x');
    }
    std::filesystem::create_directory(tmp / "t/locked");
    // Larger than a directory read ahead whole: its batches are split.
    std::filesystem::create_directory(tmp / "t/many");
    for (int f = 0; f < 3000; ++f)
        std::ofstream(tmp / ("t/many/" + std::string(60, 'm') + std::to_string(f))) << std::string(f % 7, 'x');
    std::filesystem::create_directory_symlink("..", tmp / "t/d1/up");
    for (const std::string& start : { tmp / "t", tmp / "t;/usr/share/doc" }) {
        SCOPED_TRACE(start);
        auto plain = MakeSystemDirReader();
        const std::string expected = ScanDump(*plain, start);
        for (unsigned threads : { 1u, 2u, AvailableCores() }) {
            for (ReadAheadLimits limits : { ReadAheadLimits(), ReadAheadLimits { 1000, 500, 3, 16 } }) {
                auto ahead = MakeReadAheadReader(MakeSystemDirReader, threads, limits);
                EXPECT_EQ(ScanDump(*ahead, start), expected) << threads << " threads";
            }
        }
    }
}

// A directory removed before it was read gives the directory error; after
// the run nothing read ahead is served any more.
TEST_F(ReadAhead, RemovedDirectoriesAndTheEndOfTheRun) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "t/a/inner");
    std::filesystem::create_directories(tmp / "t/gone");
    auto ahead = MakeReadAheadReader(MakeSystemDirReader, 4);
    std::filesystem::remove(tmp / "t/gone");
    // Told of while their parent is open, and opened with their tokens, as
    // the scan does.
    const std::string root = tmp / "t", gone = tmp / "t/gone", a = tmp / "t/a";
    ASSERT_EQ(ErrorOf(ahead->OpenRoot(root)), 0);
    const DirToken goneToken = ahead->Upcoming(gone);
    const DirToken aToken = ahead->Upcoming(a);
    EXPECT_NE(goneToken, kNotTold);
    EXPECT_NE(aToken, goneToken);
    ahead->Close();
    EXPECT_EQ(ErrorOf(ahead->Open(gone, root.size(), goneToken)), ENOENT);
    auto count = [&] {
        int error = 0;
        std::size_t seen = 0;
        for (auto batch = ReadOf(*ahead, error); !batch.empty(); batch = ReadOf(*ahead, error))
            seen += batch.size();
        return seen;
    };
    ASSERT_EQ(ErrorOf(ahead->Open(a, root.size(), aToken)), 0);
    EXPECT_EQ(count(), 1u);
    ASSERT_EQ(ErrorOf(ahead->OpenRoot(root)), 0);
    const DirToken again = ahead->Upcoming(a);
    ahead->EndRun();
    std::filesystem::create_directory(tmp / "t/a/later");
    // A token of a run that has ended names nothing.
    ASSERT_EQ(ErrorOf(ahead->Open(a, root.size(), again)), 0);
    EXPECT_EQ(count(), 2u);
    ahead->Close();
}

} // namespace

// The cluster size and the threshold changed while the top directory is
// read, when the workers sum the files below it by the rule of the run's
// start: those files are taken again by the new rule, as a scan without
// read-ahead takes them.
TEST_F(ReadAhead, RuleChangedDuringTheScanCountsByTheNewRule) {
    const auto scan = [](DirReader& reader) {
        Global::ClusterSize = 4096;
        Global::FileThreshold = 1000000;
        ItemStore items;
        TestHost host;
        host.onPump = [](int pump) {
            if (pump != 3)
                return;
            Global::ClusterSize = 512;
            Global::FileThreshold = 300000;
        };
        ScanStartText(items, host, reader, "/t");
        while (items.LastPending() != 0)
            ScanPending(items, host, reader);
        return Dump(items);
    };
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        ScriptedReader script(2);
        MakeRandomTree(script, rng, "/t");
        const std::string plain = scan(script);
        auto ahead = MakeReadAheadReader([&] { return std::make_unique<ScriptedReader>(script); }, 4);
        EXPECT_EQ(scan(*ahead), plain);
    }
}

} // namespace velmora

namespace velmora {

namespace {

// Every directory the read-ahead's workers or the scan read is watched under
// its key, whichever thread read it and through whichever alias; a change
// deep down comes under the key of its directory.
TEST_F(ReadAhead, EveryDirectoryReadIsWatchedUnderItsKey) {
    TempDir tmp;
    std::vector<std::string> keys { tmp / "t" };
    for (int d = 0; d < 80; ++d) {
        const std::string dir = tmp / ("t/d" + std::to_string(d % 9) + "/s" + std::to_string(d));
        std::filesystem::create_directories(dir);
        keys.push_back(dir);
    }
    for (int d = 0; d < 9; ++d)
        keys.push_back(tmp / ("t/d" + std::to_string(d)));
    std::sort(keys.begin(), keys.end());
    for (unsigned threads : { 1u, 4u }) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const std::unique_ptr<DirWatch> watch = MakeDirWatch();
        auto reader = MakeReadAheadReader(MakeSystemDirReader, threads);
        reader->SetWatch(watch.get());
        ScanDump(*reader, tmp / "t");
        EXPECT_EQ(watch->Watched(), keys.size());
        EXPECT_EQ(watch->Unwatched(), std::vector<std::string>());
        const std::string deep = tmp / "t/d3/s30";
        std::ofstream(deep + "/new") << "x";
        std::vector<std::string> seen;
        for (const WatchChange& change : watch->Take())
            seen.push_back(change.directory);
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, std::vector<std::string> { deep });
        std::filesystem::remove(deep + "/new");
    }
}

} // namespace

} // namespace velmora

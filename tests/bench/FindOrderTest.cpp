#include "bench/FindOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace velmora {

namespace {

// The time tells results of equal paths apart: their place when found.
struct Result {
    std::string path;
    std::int64_t size;
    std::int64_t mtime;
};

std::string Escaped(const std::string& path) {
    std::string escaped;
    for (const char c : path)
        escaped += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\\' ? "\\\\" : std::string(1, c);
    return escaped;
}

// What the search writes, in the runs it writes them in.
// batch: the blocks numbered that many at a time as they come, the last
// ones left to the order (0: all at once by the order).
std::string Lines(
    const std::vector<FoundBlock>& blocks, unsigned threads, std::int64_t* bytes = nullptr, std::size_t batch = 0) {
    std::unique_ptr<FoundOrder> made;
    if (batch == 0) {
        made = std::make_unique<FoundOrder>(blocks, threads);
    } else {
        FoundOrder::Numbering numbering;
        std::vector<FoundBlock> come;
        for (std::size_t b = 0; b + batch < blocks.size(); b += batch) {
            come.insert(come.end(), blocks.begin() + static_cast<std::ptrdiff_t>(b),
                blocks.begin() + static_cast<std::ptrdiff_t>(b + batch));
            numbering.Add(come);
        }
        made = std::make_unique<FoundOrder>(blocks, std::move(numbering), threads);
    }
    const FoundOrder& order = *made;
    if (bytes)
        *bytes = order.Bytes();
    std::string text;
    const int error = order.WriteLines(
        [&](std::span<iovec> pieces) {
            for (const iovec& piece : pieces)
                text.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
            return 0;
        },
        threads);
    EXPECT_EQ(error, 0);
    return text;
}

// Results as a search gives them: each path cut at its last '/'.
class Blocks {
public:
    // A block of its own, or the results of the last block made.
    void Add(const std::string& path, std::int64_t size, bool newBlock = true) {
        const std::size_t split = FoundBlock::PrefixOf(path);
        if (newBlock || blocks.empty() || blocks.back().Prefix() != path.substr(0, split))
            blocks.push_back(FoundBlock::Below(path.substr(0, split)));
        const auto mtime = static_cast<std::int64_t>(found.size());
        blocks.back().Add(path.substr(split), false, size, mtime);
        found.push_back({ path, size, mtime });
    }
    // What the lines should be: largest first, then by the paths' bytes,
    // equal ones in the order found.
    std::string Expected() const {
        std::vector<Result> sorted = found;
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const Result& a, const Result& b) { return a.size != b.size ? a.size > b.size : a.path < b.path; });
        std::string text;
        for (const Result& result : sorted)
            text += Escaped(result.path) + "\tf\t" + std::to_string(result.size) + "\t" + std::to_string(result.mtime)
                + "\n";
        return text;
    }
    std::string Ordered(unsigned threads, std::size_t batch = 0) const {
        return Lines(blocks, threads, nullptr, batch);
    }

    std::vector<FoundBlock> blocks;
    std::vector<Result> found;
};

// Names that sort before '/' and after it, and one that extends another:
// a file beside a directory it shares the start of falls inside or outside
// that directory's results by its next byte.
TEST(FindOrderTest, EqualSizesComeInThePathsByteOrder) {
    Blocks blocks;
    const char* const paths[] = { "/t/b/c", "/t/b-x", "/t/b", "/t/b.", "/t/b0", "/t/b/c/d", "/t/b\n", "/t/b/ c",
        "/t/b\xff", "/t/a", "/t/b/c-", "/t/b/c/d/e", "/t/ba/x", "/x", "/t/b/c", "rel", "/t/b/" };
    for (const char* path : paths)
        blocks.Add(path, 0);
    blocks.Add("/t/b/c0", 4096);
    blocks.Add("/t/b/c", 4096);
    blocks.Add("/t/b/c", 4096);
    // Several blocks of one directory, as the readers' and the scan's.
    blocks.Add("/t/b/z", 0);
    blocks.Add("/t/b/a", 0, false);
    // As a reader gives them: by name.
    blocks.Add("/t/c/y", 0);
    blocks.Add("/t/c/x", 0, false);
    blocks.Add("/t/c/x", 0, false);
    blocks.blocks.back().SortByName();
    for (unsigned threads : { 1u, 4u })
        EXPECT_EQ(blocks.Ordered(threads), blocks.Expected()) << threads << " threads";
}

// Enough results, directories and names in one directory for every sort to
// run on several threads, sizes mostly equal, names of few letters so that
// they often share their starts.
TEST(FindOrderTest, ManyResultsOnManyThreadsComeInTheSameOrder) {
    std::mt19937 rng(5);
    const std::string letters = "ab-. \n\xff";
    const auto name = [&] {
        std::string made(1 + rng() % 3, 'a');
        for (char& c : made)
            c = letters[rng() % letters.size()];
        return made;
    };
    std::vector<std::string> directories { "/r" };
    for (int i = 0; i < 40000; ++i)
        directories.push_back(directories[rng() % directories.size()] + "/" + name());
    Blocks blocks;
    const std::int64_t sizes[] = { 0, 4096, 4096, 8192, 12288 };
    for (int i = 0; i < 160000; ++i)
        blocks.Add(directories[rng() % directories.size()] + "/" + name(), sizes[rng() % 5], rng() % 2 == 0);
    for (int i = 0; i < 40000; ++i)
        blocks.Add("/r/flat/" + name() + name(), sizes[rng() % 5], false);
    for (FoundBlock& block : blocks.blocks)
        if (rng() % 2)
            block.SortByName();
    ASSERT_GT(blocks.blocks.size(), 1u << 15);
    const std::string expected = blocks.Expected();
    for (unsigned threads : { 1u, 7u })
        EXPECT_TRUE(blocks.Ordered(threads) == expected) << threads << " threads";
    EXPECT_TRUE(blocks.Ordered(7, 997) == expected) << "numbered as they came";
}

// The sort by size looks only at the bits in which the sizes differ: none,
// a few above a cluster's, more than a word's, from the lowest to the 46th.
TEST(FindOrderTest, SizesOfEveryRangeComeLargestFirst) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> sizes; // empty: at random below 2^42
    };
    const Case cases[] = {
        { "one size", { 8192 } },
        { "clusters", { 0, 4096, 65536, 4096 * 1023, 1 << 30 } },
        { "wider than a word", {} },
        { "one byte apart and far", { 0, 1, (std::int64_t(1) << 45) + 1, std::int64_t(1) << 45 } },
    };
    for (const Case& one : cases) {
        std::mt19937_64 rng(11);
        Blocks blocks;
        for (int i = 0; i < 40000; ++i) {
            const std::int64_t size = one.sizes.empty() ? static_cast<std::int64_t>(rng() % (std::uint64_t(1) << 42))
                                                        : one.sizes[rng() % one.sizes.size()];
            blocks.Add("/r/d" + std::to_string(rng() % 5000) + "/f" + std::to_string(rng() % 50), size, rng() % 3 == 0);
        }
        const std::string expected = blocks.Expected();
        for (unsigned threads : { 1u, 7u })
            EXPECT_TRUE(blocks.Ordered(threads) == expected) << one.what << ", " << threads << " threads";
    }
}

TEST(FindOrderTest, LinesAreWrittenAsTheScansDumpWritesPaths) {
    std::vector<FoundBlock> blocks { FoundBlock::Below("/t/a\tb/") };
    blocks[0].Add("new\nline", false, 10, 1700000000);
    blocks[0].Add("back\\slash", true, 4096, kNoTime);
    blocks[0].Add("old", false, 1, -5);
    std::int64_t bytes = 0;
    EXPECT_EQ(Lines(blocks, 1, &bytes),
        "/t/a\\tb/back\\\\slash\td\t4096\t\n"
        "/t/a\\tb/new\\nline\tf\t10\t1700000000\n"
        "/t/a\\tb/old\tf\t1\t-5\n");
    EXPECT_EQ(bytes, 4107);
    // The first numbered as it came, the other by the order.
    blocks.push_back(FoundBlock::Below("/t/"));
    blocks[1].Add("z", false, 7, 0);
    EXPECT_EQ(Lines(blocks, 2, &bytes, 1),
        "/t/a\\tb/back\\\\slash\td\t4096\t\n"
        "/t/a\\tb/new\\nline\tf\t10\t1700000000\n"
        "/t/z\tf\t7\t0\n"
        "/t/a\\tb/old\tf\t1\t-5\n");
    EXPECT_EQ(bytes, 4114);
}

// Steps run by the threads kept between them, and steps within a step or
// beside one on threads of their own: every part once, none left waiting.
TEST(InParallelTest, StepsWithinAndBesideStepsRunEveryPartOnce) {
    std::atomic<int> runs { 0 };
    const auto step
        = [&] { InParallel(8, 4, [&](std::size_t) { InParallel(3, 3, [&](std::size_t) { runs.fetch_add(1); }); }); };
    std::thread beside(step);
    step();
    beside.join();
    for (int i = 0; i < 20; ++i)
        InParallel(5, 16, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 2 * 8 * 3 + 20 * 5);
}

// Each meeting's completion runs once, after every thread arrived and
// before any goes on, however long some take to come.
TEST(InParallelTest, MeetingsWaitForEveryThread) {
    constexpr std::size_t kThreads = 6;
    constexpr int kRounds = 200;
    std::atomic<int> arrived { 0 };
    std::vector<int> seen;
    Meeting meeting(kThreads, [&] { seen.push_back(arrived.load()); });
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                if ((round + t) % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                arrived.fetch_add(1);
                meeting.ArriveAndWait();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(seen.size(), std::size_t(kRounds));
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(seen[round], (round + 1) * int(kThreads)) << round;
}

} // namespace

} // namespace velmora

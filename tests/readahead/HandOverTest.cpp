#include "readahead/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// A worker and the scan race for each piece of work, as a directory read
// ahead is raced for: exactly one owns it, and when the worker published
// Done the scan sees everything the worker wrote before (ThreadSanitizer,
// which the test command runs this under, checks the ordering too).
TEST(HandOver, ExactlyOneOwnerAndTheWorkSeenWhole) {
    constexpr int kRounds = 20000;
    struct Work {
        HandOver state;
        std::vector<int> entries;
    };
    std::vector<Work> works(kRounds);
    std::atomic<int> next { 0 };
    std::atomic<int> byWorker { 0 };
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            while (next.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            Work& work = works[static_cast<std::size_t>(i)];
            if (!work.state.Claim(HandOver::Reading))
                continue;
            work.entries.assign(static_cast<std::size_t>(i % 7 + 1), i);
            work.state.Publish(i % 5 == 0 ? HandOver::LeftToScan : HandOver::Done);
            byWorker.fetch_add(1);
        }
    });
    int taken = 0;
    for (int i = 0; i < kRounds; ++i) {
        Work& work = works[static_cast<std::size_t>(i)];
        next.store(i + 1, std::memory_order_release);
        // Now and then the worker gets a head start, so both sides win often.
        for (int spin = 0; spin < (i % 3) * 2000; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        switch (work.state.TakeOrAwait()) {
        case HandOver::Taken:
            ++taken;
            EXPECT_FALSE(work.state.Claim(HandOver::Reading)) << i;
            break;
        case HandOver::Done:
            ASSERT_EQ(work.entries, std::vector<int>(static_cast<std::size_t>(i % 7 + 1), i)) << i;
            break;
        case HandOver::LeftToScan:
            EXPECT_EQ(i % 5, 0) << i;
            break;
        default:
            ADD_FAILURE() << "round " << i << " settled in no final state";
        }
    }
    worker.join();
    EXPECT_EQ(taken + byWorker.load(), kRounds);
    EXPECT_GT(taken, 0);
    EXPECT_GT(byWorker.load(), 0);
}

} // namespace

} // namespace velmora

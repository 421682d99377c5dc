#include "snapshot/Import.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

class ImportLimits : public SnapshotTest { };

// Writes to a FIFO, as a slow disk or another program would hand the bytes
// over, and counts what the reader took before it closed its end.
class FifoWriter {
public:
    explicit FifoWriter(const std::string& path)
        : m_path(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    }
    ~FifoWriter() { Join(); }
    // Calls write(fd) on a thread of its own once the reader opened the FIFO.
    template <typename F> void Start(F write) {
        m_thread = std::thread([this, write] {
            // A reader that is gone gives EPIPE, not a signal for the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
            write(fd);
            close(fd);
        });
    }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Writes bytes whole; false once the reader is gone.
    bool Put(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = write(fd, bytes.data(), bytes.size());
            if (n <= 0)
                return false;
            taken += static_cast<std::size_t>(n);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    std::atomic<std::size_t> taken { 0 };

private:
    std::string m_path;
    std::thread m_thread;
};

// A string's length is what the parser would hold, escapes decoded: a name of
// up to 4,096 bytes and any string of up to 64 KiB is read, one byte more is
// refused where the string begins.
TEST_F(ImportLimits, NamesAndStringsAreMeasuredAsDecoded) {
    auto repeat = [](std::string_view piece, std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text.append(piece);
        return text;
    };
    struct Case {
        const char* what;
        std::string name; // as written in the file
        std::string value; // of an unknown key
        const char* error; // after the file's name; empty when read
    };
    const std::vector<Case> cases = {
        { "plain", std::string(4096, 'n'), std::string(65536, 'v'), "" },
        { "two-byte escapes", repeat("\\u00e9", 2048), repeat("\\u00e9", 32768), "" },
        { "three-byte escapes", "n", repeat("\\u20ac", 21845) + "v", "" },
        { "surrogate pairs", repeat("\\ud83d\\ude00", 1024), repeat("\\ud83d\\ude00", 16384), "" },
        { "one-byte escapes", repeat("\\t", 4096), repeat("\\n", 65536), "" },
        { "name too long", std::string(4097, 'n'), "", "a name is longer than 4096 bytes (at byte 4130)" },
        { "escaped name too long", repeat("\\u00e9", 2049), "", "a name is longer than 4096 bytes (at byte 12327)" },
        { "string too long", "n", std::string(65537, 'v'), "a string is longer than 65536 bytes (at byte 49)" },
        { "escapes too long", "n", repeat("\\u00e9", 32769), "a string is longer than 65536 bytes (at byte 49)" },
        { "pairs too long", "n", repeat("\\ud83d\\ude00", 16385), "a string is longer than 65536 bytes (at byte 49)" },
        { "three bytes too long", "n", repeat("\\u20ac", 21846), "a string is longer than 65536 bytes (at byte 49)" },
        { "key too long", "n", "", "a string is longer than 65536 bytes (at byte 45)" },
    };
    const std::string file = tmp / "x.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = std::string(c.what) == "key too long" ? std::string(65537, 'k') : "x";
        Write(file,
            R"([1,2,{},[{"name":"/r"},{"name":")" + c.name + R"(","asize":1,")" + key + R"(":")" + c.value + R"("}]])");
        ItemStore items;
        const auto result = ImportSnapshot(items, file, Text());
        if (*c.error == '\0') {
            EXPECT_EQ(ErrorOf(result), "");
            EXPECT_EQ(items.Count(), 1u);
        } else {
            EXPECT_EQ(ErrorOf(result), file + ": " + c.error);
            EXPECT_EQ(items.Count(), 0u);
        }
    }
}

// The parser would hold a string whole before handing it on: one that runs on
// is refused after a few buffers of it, not at its end.
TEST_F(ImportLimits, ALongStringIsRefusedAsItIsRead) {
    const std::string file = tmp / "fifo";
    FifoWriter writer(file);
    writer.Start([&](int fd) {
        if (!writer.Put(fd, R"([1,2,{},[{"name":"/r"},{"name":")"))
            return;
        const std::string piece(1 << 16, 'n');
        for (int i = 0; i < 256 && writer.Put(fd, piece); ++i) { }
    });
    ItemStore items;
    const auto result = ImportSnapshot(items, file, Text());
    writer.Join();
    EXPECT_EQ(ErrorOf(result), file + ": a string is longer than 65536 bytes (at byte 31)");
    EXPECT_LT(writer.taken.load(), std::size_t(1) << 20);
}

// Blanks make no parse events: the window is still pumped by the bytes read,
// and its Stop ends the reading there.
TEST_F(ImportLimits, BlanksArePumpedThrough) {
    const std::string file = tmp / "blank.json";
    Write(file, "[1,2,{}," + std::string(std::size_t(3) << 20, ' ') + R"([{"name":"/r"}]])");
    ItemStore items;
    TestHost host;
    host.onPump = [&](int) { host.iStop = 1; };
    const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, { file });
    EXPECT_EQ(ErrorOf(opened), "");
    EXPECT_TRUE(opened && opened->stopped);
    EXPECT_EQ(items.Count(), 0u);
}

// A file that gives no bytes for a while (a pipe, a slow disk) still lets the
// window answer, and Stop ends the reading.
TEST_F(ImportLimits, AWaitForBytesIsPumpedThrough) {
    const std::string file = tmp / "fifo";
    FifoWriter writer(file);
    std::mutex mutex;
    std::condition_variable pumped;
    bool stopped = false;
    writer.Start([&](int fd) {
        writer.Put(fd, "[1,2,{},");
        std::unique_lock lock(mutex);
        pumped.wait_for(lock, std::chrono::seconds(5), [&] { return stopped; });
    });
    ItemStore items;
    TestHost host;
    host.onPump = [&](int) {
        host.iStop = 1;
        std::lock_guard lock(mutex);
        stopped = true;
        pumped.notify_one();
    };
    const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, { file });
    writer.Join();
    EXPECT_EQ(ErrorOf(opened), "");
    EXPECT_TRUE(opened && opened->stopped);
}

// A directory holding one holding one..., levels deep.
std::string Chain(const std::string& top, int levels, const std::string& name) {
    std::string json = R"([{"name":")" + top + R"("})";
    for (int i = 1; i < levels; ++i)
        json += R"(,[{"name":")" + name + R"("})";
    return json + std::string(static_cast<std::size_t>(levels), ']');
}

// What the reading holds is counted as it grows: the items with their paths,
// and the names of an open directory's entries until it closes.
TEST_F(ImportLimits, TheBudgetCountsItemsAndNames) {
    auto names = [](int directories, int files, std::size_t length) {
        std::string json = R"([1,2,{},[{"name":"/r"})";
        for (int d = 0; d < directories; ++d) {
            json += R"(,[{"name":"d)" + std::to_string(d) + R"("})";
            for (int f = 0; f < files; ++f)
                json += R"(,{"name":")" + std::to_string(f) + std::string(length, 'n') + R"(","asize":1})";
            json += "]";
        }
        return json + "]]";
    };
    std::string chains = R"([1,2,{},[{"name":"/r"})";
    for (const char* top : { "c0", "c1", "c2", "c3" })
        chains.append(",").append(Chain(top, 2000, "ddddddd"));
    chains += "]]";
    struct Case {
        const char* what;
        std::string json;
        ImportBudget budget;
        const char* error; // its start; empty when read
    };
    const std::vector<Case> cases = {
        { "deep chains", chains, { 4 << 20, 16 }, "reading it would take more than " },
        { "long names in one directory", names(1, 2000, 2000), { 1 << 20, 0 },
            "reading it would take more than 1 MB of memory, far more than an export of this size needs" },
        { "long names in many directories", names(100, 100, 1000), { 1 << 20, 0 }, "" },
    };
    const std::string file = tmp / "x.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(file, c.json);
        ItemStore items;
        const auto result = ImportSnapshot(items, file, Text(), nullptr, c.budget);
        if (*c.error == '\0') {
            EXPECT_EQ(ErrorOf(result), "");
        } else {
            EXPECT_EQ(ErrorOf(result).rfind(file + ": " + c.error, 0), 0u) << ErrorOf(result);
            EXPECT_EQ(items.Count(), 0u);
        }
    }
}

// A chain of directories made and removed a step at a time: its paths are
// far longer than the kernel takes whole.
class Chain9000 {
public:
    Chain9000(const std::string& root, int levels)
        : m_root(root) {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            mkdirat(fd, "d", 0755);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        const int file = openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_EQ(ftruncate(file, 5000), 0);
        close(file);
        close(fd);
    }
    ~Chain9000() {
        int fd = open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int depth = 0;
        for (int next; (next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++depth) {
            close(fd);
            fd = next;
        }
        unlinkat(fd, "f", 0);
        for (; depth > 0; --depth) {
            const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = up;
            unlinkat(fd, "d", AT_REMOVEDIR);
        }
        close(fd);
    }

private:
    std::string m_root;
};

// velmora-scan's export of a tree 9,000 deep (paths of 18 KB) opens in the
// window with the scan's figures, and ncdu reads it too.
TEST_F(ImportLimits, AnExportOfADeepTreeOpens) {
    const std::string root = tmp / "deep";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const Chain9000 chain(root, 9000);
    const std::string file = tmp / "deep.json";
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", file, root }).first, 0);
    ItemStore items;
    TestHost host;
    ASSERT_EQ(ErrorOf(ReadSnapshots(items, host, { file })), "");
    EXPECT_EQ(items.Count(), 9001u);
    std::string deepest = root;
    for (int i = 0; i < 9000; ++i)
        deepest += "/d";
    for (const std::string& key : { root, deepest }) {
        const tItem* item = items.Find(key);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->nSize, 8192);
        EXPECT_EQ(item->iFiles, 1);
        EXPECT_EQ(item->bDone, kTrue);
    }
    EXPECT_EQ(items.Find(deepest)->iLocalFiles, 1);
    EXPECT_EQ(Output({ "ncdu", "-f", file, "-o", "/dev/null" }).first, 0);
}

} // namespace

} // namespace velmora

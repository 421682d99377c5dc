/*
 * Checks that reading an ncdu-style export in blocks gives just what reading it in one pass gives.
 * Each input is read up to three ways: through a FIFO, as a plain file by ImportSnapshot, and by
 * ParseSplit with a block size the test picks. Every way ends in one string, the error's line
 * followed by the sorted dumps of the store and its statistics, so a plain comparison covers
 * message, items and figures together. The last test stops a reading midway and expects an empty
 * store.
 */
#include "snapshot/ImportSplit.h"
#include "snapshot/ByteSource.h"
#include "snapshot/Import.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

class ImportSplit : public SnapshotTest { };

// What a reading left: its error, less the file's name, the store and its
// statistics.
std::string Outcome(const Result<ImportRead>& result, const ItemStore& items, const std::string& file) {
    std::string error = ErrorOf(result);
    // The FIFO and the plain file have different paths, and an error begins with the path.
    // Swapping it for a fixed word lets the same fault compare equal whichever way the bytes were
    // read.
    if (error.starts_with(file))
        error.replace(0, file.size(), "FILE");
    // The error has the first line to itself, so a reading without one begins with a newline.
    // Split and the checks on the expected string rely on that.
    return error + "\n" + SortedDump(items) + StatsDump(items);
}

// The bytes read through a FIFO, which cannot be read twice: on one thread.
std::string OneThread(const std::string& fifo, const std::string& bytes, const ImportBudget& budget = {}) {
    // The FIFO must exist before either side opens it. It is unlinked at the end because callers
    // reuse one path, and mkfifo fails on a name that is still there.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::thread writer([&] {
        // The reader closes its end early when it meets an error, and a write after that raises
        // SIGPIPE, which would kill the whole test program. With the signal blocked in this thread
        // the write returns -1 instead and the loop ends.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Opening a FIFO for writing waits until someone opens it for reading, so this cannot run
        // on the thread that calls ImportSnapshot.
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t n = write(fd, rest.data(), rest.size());
            if (n <= 0)
                break;
            // A write may take only part of the bytes, so the loop goes on from where the last one
            // stopped.
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // The reader sees the end of the file only once the writing end is closed.
        close(fd);
    });
    ItemStore items;
    const auto result = ImportSnapshot(items, fifo, Text(), nullptr, budget);
    // The thread holds references to the path and the bytes, so it must have ended before this
    // function returns.
    writer.join();
    unlink(fifo.c_str());
    return Outcome(result, items, fifo);
}

// Makes the same call as OneThread, but on a plain file, so the two differ only in how the bytes
// can be reached.
std::string Opened(const std::string& file, const ImportBudget& budget = {}) {
    ItemStore items;
    const auto result = ImportSnapshot(items, file, Text(), nullptr, budget);
    return Outcome(result, items, file);
}

// The reading split in blocks of the size given, and how it ended.
std::string Split(const std::string& file, std::size_t block, SplitOutcome& outcome) {
    ItemStore items;
    auto source = ByteSource::Open(file);
    EXPECT_TRUE(source);
    const Text parent;
    // Unlike ImportSnapshot, this hands the builder straight to ParseSplit, so nothing reads the
    // file again if the split gives up; the caller has to look at the outcome too.
    Builder builder(items, parent, nullptr, ImportBudget {}, Builder::Reading::Tree);
    outcome = ParseSplit(**source, builder, block);
    // Stands for the empty error line that Outcome writes, so the dumps compare directly.
    std::string dump(1, '\n');
    dump += SortedDump(items);
    dump += StatsDump(items);
    return dump;
}

// Every shape an entry may have across lines and within one: runs of files
// broken by listed files, links, odd kinds and subdirectories; escapes, names
// that are not UTF-8, blanks of every kind, values passed over, a name given
// twice, the name not first, entries split over lines.
const std::string kAwkward = "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000,"
                             "\"extra\":[{\"name\":\"no entry\"},{\"a\":[1,{}]}]},\n"
                             "[{\"name\":\"/r\",\"asize\":4096,\"dsize\":4096,\"dev\":7},\n"
                             "{\"name\":\"a.txt\",\"asize\":100,\"dsize\":4096,\"mtime\":1600000000,\"mode\":33188},\n"
                             "{\"name\":\"b.TXT\",\"asize\":5000},\n"
                             "{\"name\":\"big.iso\",\"asize\":2000000},\n"
                             "{\"name\":\"c\",\"asize\":1},\n"
                             "[{\"name\":\"d\",\"asize\":4096},\n"
                             "{\"name\":\"x\\u00e9\\n\\\"q\\\\\\t\",\"asize\":3}\n"
                             ",{\"name\":\"y\",\"asize\":4}\r\n"
                             ", {\"name\" : \"z\" ,\t\"asize\" : 5 }\n"
                             "],\n"
                             "{\"name\":\"split\",\n"
                             "\"asize\":7},\n"
                             "{\"name\":\"first name\",\"asize\":8,\"name\":\"renamed\"},\n"
                             "{\"name\":\"unread\",\"asize\":9,\"read_error\":true},\n"
                             "{\"name\":\"skipped\",\"asize\":10,\"excluded\":\"pattern\"},\n"
                             "{\"name\":\"mnt\",\"excluded\":\"otherfs\"},\n"
                             "{\"name\":\"link1\",\"asize\":11,\"ino\":5,\"nlink\":2},\n"
                             "[{\"name\":\"e\",\"asize\":4096,\"dev\":7},\n"
                             "{\"name\":\"link2\",\"asize\":11,\"ino\":5,\"nlink\":2}],\n"
                             "{\"name\":\"sock\",\"notreg\":true},\n"
                             "{\"name\":\"nested\",\"asize\":12,\"other\":{\"k\":[1,2]}},\n"
                             "{\"name\":\"old\",\"asize\":13,\"mtime\":-5,\"ino\":18446744073709551615,\"x\":-0},\n"
                             "[{\"name\":\"empty dir\"}],\n"
                             "{\"name\":\"\xff\xfe not utf-8\",\"asize\":14},\n"
                             "{\"name\":\"\xc3\x28\",\"asize\":15},\n"
                             "[{\"name\":\"\xc3\x28 dir\"},{\"name\":\"\xff big\",\"asize\":3000000}],\n"
                             "{\"asize\":16,\"name\":\"name not first\"},\n"
                             "{\"name\":\"last\",\"asize\":17,\"mode\":33188,\"mtime\":1700000000}\n"
                             "]]\n";

// Gives the length without the newline. A last line with no newline counts as well: in "ab\nabc"
// the second search finds nothing, the end becomes 6, the length is 3, and the next start of 7
// ends the loop.
std::size_t LongestLine(const std::string& text) {
    std::size_t longest = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        longest = std::max(longest, end - at);
        at = end + 1;
    }
    return longest;
}

// Blocks of every size from one line up cut the lines at every place; each
// reading gives the store of the one-thread reading, and is not refused.
TEST_F(ImportSplit, BlocksOfAnySizeGiveTheOneThreadStore) {
    // And a long run of files of several types and months.
    std::string many = ",\n[{\"name\":\"many\"}";
    // Sixty files, m0 to m59, take the suffixes .c, .H and .h in turn. Their times lie 1000000
    // seconds apart, about eleven and a half days, so the run spans many months.
    for (int i = 0; i < 60; ++i)
        many += ",\n{\"name\":\"m" + std::to_string(i)
            + (i % 3 == 0        ? ".c"
                    : i % 3 == 1 ? ".H"
                                 : ".h")
            + "\",\"asize\":" + std::to_string(i * 997) + ",\"mtime\":" + std::to_string(1600000000 + i * 1000000)
            + "}";
    std::string text = kAwkward;
    // The last "]]" closes the root and the export, so the new directory goes in as the root's
    // last entry. Its own closing bracket is added here.
    text.insert(text.rfind("]]"), many + "]");
    const std::string file = tmp / "awkward.json";
    Write(file, text);
    const std::string expected = OneThread(tmp / "fifo", text);
    // An empty first line means no error; otherwise the comparisons below could pass on two equal
    // failures.
    ASSERT_EQ(expected.substr(0, expected.find('\n')), "");
    ASSERT_NE(expected.find("\xff big"), std::string::npos);
    EXPECT_EQ(Opened(file), expected);
    // One more than the longest line makes room for its newline, so the smallest block still holds
    // any line whole. The 80 sizes from there on move the cuts along the text.
    const std::size_t line = LongestLine(text) + 1;
    for (std::size_t block = line; block < line + 80; ++block) {
        SplitOutcome outcome = SplitOutcome::Unsure;
        EXPECT_EQ(Split(file, block, outcome), expected) << block;
        EXPECT_EQ(outcome, SplitOutcome::Read) << block;
    }
}

// Whatever the split refuses, or finds wrong once it has built items, is
// read again on one thread: the same message at the same byte, or the same
// store.
TEST_F(ImportSplit, WhatItRefusesIsReadOnOneThread) {
    // Holds f0 to f49, so the cases below that add another f3, f7 or f9 clash with a name from
    // this run.
    std::string manyFiles;
    for (int i = 0; i < 50; ++i)
        manyFiles += ",\n{\"name\":\"f" + std::to_string(i) + "\",\"asize\":" + std::to_string(i * 100) + "}";
    // The extra entries follow the run inside the root and bring their own separator, which lets a
    // case put a colon where the comma belongs.
    auto tree = [&](const std::string& entries) {
        return "[1,2,{\"progname\":\"ncdu\"},\n[{\"name\":\"/r\"}" + manyFiles + entries + "\n]]\n";
    };
    // Only the raw line breaks go; the escaped one inside a name is a backslash and a letter, and
    // stays.
    std::string noNewlines = kAwkward;
    std::erase(noNewlines, '\n');
    std::string longLine = kAwkward;
    // Adds 1048576 blanks before the closing brackets. They mean nothing in JSON, so the reading
    // must still succeed.
    longLine.insert(longLine.rfind("]]"), std::string(std::size_t(1) << 20, ' '));
    struct Case {
        const char* what;
        std::string bytes;
        bool fails;
        ImportBudget budget = {};
    };
    // The number too large for 64 bits is 2 to the 64th, one past the largest unsigned value. "No
    // end" cuts the last three bytes, both closing brackets and the newline.
    const std::vector<Case> cases = {
        { "no newlines", noNewlines, false },
        { "a line longer than a block", longLine, false },
        { "twins in a run", tree(",\n{\"name\":\"f7\"}"), true },
        { "a twin of a listed file", tree(",\n{\"name\":\"f3\",\"asize\":5000000}"), true },
        { "a twin of a directory", tree(",\n[{\"name\":\"f9\"}]"), true },
        { "a name with a slash", tree(",\n{\"name\":\"a/b\"}"), true },
        { "a name too long", tree(",\n{\"name\":\"" + std::string(5000, 'n') + "\"}"), true },
        { "a negative size", tree(",\n{\"name\":\"n\",\"asize\":-1}"), true },
        { "a fraction", tree(",\n{\"name\":\"n\",\"asize\":1.5}"), true },
        { "a fraction passed over", tree(",\n{\"name\":\"n\",\"asize\":1,\"mtime\":1e3}"), false },
        { "a number too large for 64 bits", tree(",\n{\"name\":\"n\",\"ino\":18446744073709551616}"), false },
        { "a surrogate pair", tree(",\n{\"name\":\"\\ud83d\\ude00\"}"), false },
        { "a lone surrogate", tree(",\n{\"name\":\"\\ud83d\"}"), true },
        { "a comma too many", tree(",\n{\"name\":\"n\"},"), true },
        { "a colon for a comma", tree(":\n{\"name\":\"n\"}"), true },
        { "a raw newline in a name", tree(",\n{\"name\":\"a\nb\"}"), true },
        { "a NUL byte", tree(",\n{\"name\":\"a\\u0000b\"}"), true },
        { "no end", tree("").substr(0, tree("").size() - 3), true },
        { "the budget", tree(""), true, { .floor = 100, .perByte = 0 } },
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string file = tmp / ("case" + std::to_string(i++) + ".json");
        Write(file, c.bytes);
        const std::string expected = OneThread(tmp / "fifo", c.bytes, c.budget);
        // Checks the table itself: the first character is a newline only when the one-thread
        // reading had no error.
        EXPECT_EQ(expected[0] != '\n', c.fails) << c.what << ": " << expected.substr(0, 200);
        EXPECT_EQ(Opened(file, c.budget), expected) << c.what;
    }
}

// Stop while the blocks are read, of many entries or of blank lines only:
// nothing is left in the store.
TEST_F(ImportSplit, StopEndsIt) {
    // Makes 5000 directories of 20 files each. The file names repeat from one directory to the
    // next, which is allowed, as names must differ only within one directory.
    std::string entries = "[1,2,{},\n[{\"name\":\"/r\"}";
    for (int d = 0; d < 5000; ++d) {
        entries += ",\n[{\"name\":\"d" + std::to_string(d) + "\"}";
        for (int f = 0; f < 20; ++f)
            entries += ",\n{\"name\":\"f" + std::to_string(f) + "\",\"asize\":1}";
        entries += "]";
    }
    entries += "]]\n";
    std::string blanks = "[1,2,{},\n[{\"name\":\"/r\"},\n{\"name\":\"f\"}";
    for (int i = 0; i < 100000; ++i)
        blanks += "                              \n";
    blanks += "]]\n";
    for (const std::string* bytes : { &entries, &blanks }) {
        const std::string file = tmp / "large.json";
        Write(file, *bytes);
        ItemStore items;
        TestHost host;
        int pumps = 0;
        // Asks for the stop at the second pump, when the reading is already under way, not before
        // it starts.
        host.onPump = [&](int) {
            if (++pumps == 2)
                host.iStop = 1;
        };
        const auto result = ImportSnapshot(items, file, Text(), &host);
        // A stop is no error: the result holds a value, and its outcome tells that the reading did
        // not finish.
        ASSERT_EQ(ErrorOf(result), "");
        EXPECT_EQ(result->outcome, ImportOutcome::Stopped) << bytes->size();
        EXPECT_EQ(items.Count(), 0u);
    }
}

} // namespace

} // namespace velmora

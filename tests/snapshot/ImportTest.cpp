/*
 * Checks that exports written by ncdu, gdu and velmora-scan, and small ones written by hand, give
 * the right store, warnings and errors. Most tests write a file, pass it to Open, which reads it
 * into a fresh store, and compare the text dump that comes back, against a scan of the same tree
 * or a literal. Others call ImportSnapshot on a store that already holds an item, to see that a
 * failure leaves it alone. The counting settings are globals read during the import, so a test
 * sets them before it opens a file.
 */
#include "platform/DirReader.h"
#include "snapshot/OpenSnapshots.h"
#include "tests/snapshot/SnapshotSupport.h"
#include "tests/support/SettingsKept.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHost.h"

#include "model/Global.h"
#include "scan/ScanPending.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Holds plain copies of what a reading left, since the store and the host end with Open. The
// warnings are the texts of the message boxes the host was asked to show.
struct Opened {
    std::string error;
    std::vector<SnapshotInfo> read;
    std::string dump;
    std::vector<std::string> warnings;
};

Opened Open(const std::vector<std::string>& files) {
    Opened opened;
    ItemStore items;
    TestHost host;
    const Result<OpenedSnapshots> result = ReadSnapshots(items, host, files);
    opened.error = ErrorOf(result);
    // Only a result without an error has a value to look into; after a failure the list stays
    // empty, which the bad inputs check.
    if (result)
        opened.read = result->read;
    // Dumped after a failure too, so a test can see that nothing stayed behind.
    opened.dump = SortedDump(items);
    for (const MessageBoxRequest& prompt : host.prompts)
        opened.warnings.push_back(prompt.text);
    return opened;
}

// The data is complete only after gzclose, which writes what is still buffered and then the
// trailer, so the file must not be read before that.
void Gzip(const std::string& from, const std::string& to) {
    const std::string bytes = ReadAll(from);
    gzFile out = gzopen(to.c_str(), "wb");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
}

void Zstd(const std::string& from, const std::string& to) {
    const std::string bytes = ReadAll(from);
    // The buffer starts at the largest size the compressed data can take and is then cut to the
    // size ZSTD_compress returns.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    Write(to, out);
}

class Import : public SnapshotTest { };

// ncdu's export of a tree, plain, gzip and zstd (the name says nothing):
// the same store as a scan of the tree.
TEST_F(Import, NcduExportGivesTheScansFigures) {
    const std::string root = tmp / "tree";
    MakeOddTree(root, false);
    const std::string file = tmp / "ncdu.json";
    ASSERT_EQ(Output({ "ncdu", "-o", file, root }).first, 0);
    Gzip(file, tmp / "ncdu.gz.json");
    Zstd(file, tmp / "ncdu.data");
    // One scan serves as the expected dump for all three forms of the export.
    const std::string scanned = ScanDump(root);
    for (const std::string& f : { file, tmp / "ncdu.gz.json", tmp / "ncdu.data" }) {
        const Opened opened = Open({ f });
        EXPECT_EQ(opened.error, "") << f;
        EXPECT_EQ(opened.dump, scanned) << f;
        // Stops the test here if nothing was read, since the next lines index the first element.
        ASSERT_EQ(opened.read.size(), 1u);
        EXPECT_EQ(opened.read[0].program, "ncdu");
        EXPECT_TRUE(opened.read[0].timestamp.has_value());
    }
}

TEST_F(Import, GduExportGivesTheScansFigures) {
    const std::string root = tmp / "tree";
    MakeOddTree(root, true);
    const std::string file = tmp / "gdu.json";
    // The -n option keeps gdu from opening its terminal interface, so it can run under a test.
    ASSERT_EQ(Output({ "gdu", "-n", "-o", file, root }).first, 0);
    const Opened opened = Open({ file });
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(opened.dump, ScanDump(root));
    ASSERT_EQ(opened.read.size(), 1u);
    EXPECT_EQ(opened.read[0].program, "gdu");
}

// gdu writes no directory's own dsize, no ino on a file's first link and no
// dev: its export lacks the data of each of those countings in force, ncdu's
// and Velmora's lack none.
TEST_F(Import, GduExportsLackTheDataOfThreeCountings) {
    const std::string root = tmp / "tree";
    MakeOddTree(root, true);
    ASSERT_EQ(Output({ "gdu", "-n", "-o", tmp / "gdu.json", root }).first, 0);
    ASSERT_EQ(Output({ "ncdu", "-o", tmp / "ncdu.json", root }).first, 0);
    ASSERT_EQ(Output({ VELMORA_SCAN, "--quiet", "-o", tmp / "velmora.json", root }).first, 0);
    // Joins the flags that are set into one string, in a fixed order, so a failed comparison names
    // the countings. The file is opened anew on each call, under the settings in force at that
    // moment.
    const auto lacked = [&](const char* file) {
        const Opened opened = Open({ tmp / file });
        EXPECT_EQ(opened.error, "");
        std::string names;
        for (const SnapshotInfo& info : opened.read)
            names.append(info.lacked.diskUsage ? "disk usage;" : "")
                .append(info.lacked.linksOnce ? "links once;" : "")
                .append(info.lacked.oneFileSystem ? "one file system;" : "");
        return names;
    };
    // Each counting is turned on alone, then all three together. With none on, even gdu's export
    // lacks nothing, because only the countings in force are reported.
    for (const auto& [diskUsage, linksOnce, oneFileSystem, gdu] :
        std::vector<std::tuple<bool, bool, bool, std::string>> { { false, false, false, "" },
            { true, false, false, "disk usage;" }, { false, true, false, "links once;" },
            { false, false, true, "one file system;" },
            { true, true, true, "disk usage;links once;one file system;" } }) {
        SCOPED_TRACE(gdu);
        Global::DiskUsage = diskUsage;
        Global::HardLinksOnce = linksOnce;
        Global::OneFileSystem = oneFileSystem;
        EXPECT_EQ(lacked("gdu.json"), gdu);
        EXPECT_EQ(lacked("ncdu.json"), "");
        EXPECT_EQ(lacked("velmora.json"), "");
    }
}

// As a scan gives up a directory it could not read, with all it had added;
// an excluded mount point is an empty directory, a pattern's match counts
// nothing; unknown keys and values of every kind are passed over.
TEST_F(Import, UnreadAndExcludedEntries) {
    const std::string file = tmp / "x.json";
    // The string "later" after the tree is passed over like an unknown value, whereas an array
    // there would be a second tree and an error.
    Write(file, R"([1,1,{"progname":"x","extra":{"a":[1,{"b":null}]}},
[{"name":"/r","asize":4096,"future":[1,[2,{"c":true}]]},
 {"name":"f","asize":10,"dsize":4096,"mode":33188,"ratio":0.5},
 [{"name":"bad","read_error":true},{"name":"g","asize":2000000},[{"name":"h"},{"name":"i","asize":5}]],
 {"name":"mnt","excluded":"otherfs"},
 {"name":"proc","excluded":"kernfs"},
 {"name":"skip","excluded":"pattern","asize":99},
 {"name":"broken","asize":7,"read_error":true}
],"later"])");
    const Opened opened = Open({ file });
    ASSERT_EQ(opened.error, "");
    // Only f counts towards /r: its 10 bytes stand as 4096. The files below the unread directory,
    // the pattern's match and the unread file add neither size nor count.
    EXPECT_EQ(opened.dump,
        "/r\tDir\t4096\t1\t4096\t1\t\t-1\n"
        "/r/bad\t\t4096\t0\t0\t0\t/r\t-1\n"
        "/r/mnt\tDir\t0\t0\t0\t0\t/r\t-1\n"
        "/r/proc\tDir\t0\t0\t0\t0\t/r\t-1\n");
}

// A tree that fails after it was read whole adds nothing to the item it was
// read below.
TEST_F(Import, AFailedTreeLeavesItsParentAsItWas) {
    const std::string file = tmp / "x.json";
    // The junk comes after the last bracket, so the error is met only when all the tree's entries
    // have been read.
    Write(file, R"([1,2,{},[{"name":"/x"},{"name":"f","asize":1}]] junk)");
    ItemStore items;
    auto system = MakeItem();
    system->sPath = Text(kEntireSystem);
    // An odd size that no import would give, so any change to the parent's totals shows up below.
    system->nSize = 7;
    items.Add(system);
    EXPECT_FALSE(ImportSnapshot(items, file, system->sPath));
    EXPECT_EQ(items.Count(), 1u);
    EXPECT_EQ(system->nSize, 7);
    EXPECT_EQ(system->iFiles, 0);
}

// Several exports are roots under "Entire System"; one whose root is there
// already, or lies inside another's, is skipped with the warning Go gives,
// whatever the order they are given in.
TEST_F(Import, SeveralExportsAreRootsOfOneStore) {
    const std::string a = tmp / "a.json";
    const std::string b = tmp / "b.json";
    Write(a, R"([1,2,{},[{"name":"/x"},{"name":"f","asize":1}]])");
    // The root is written with a slash at its end, yet the dump must show it as "/y".
    Write(b, R"([1,2,{},[{"name":"/y/"},{"name":"f","asize":5000}]])");
    const Opened opened = Open({ a, b, a });
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(opened.read.size(), 2u);
    // Sizes are rounded up to 4096: the 1 byte in /x gives 4096, the 5000 in /y give 8192, and the
    // item above them holds the sum, 12288, with 2 files. The second reading of the first export
    // adds nothing.
    EXPECT_EQ(opened.dump,
        "/x\tDir\t4096\t1\t4096\t1\tEntire System\t-1\n"
        "/y\tDir\t8192\t1\t8192\t1\tEntire System\t-1\n"
        "Entire System\t\t12288\t2\t0\t0\t\t-1\n");
    EXPECT_EQ(opened.warnings, std::vector<std::string> { "Skipped /x: it is already part of this scan." });

    const std::string above = tmp / "above.json";
    // The root "/" holds a directory y, whose path must come out as "/y" with a single slash. That
    // is also the root of the second export, and the third one's root lies inside it.
    Write(above, R"([1,2,{},[{"name":"/"},[{"name":"y"},{"name":"g","asize":1}]]])");
    const std::string below = tmp / "below.json";
    Write(below, R"([1,2,{},[{"name":"/y/z"},{"name":"h","asize":1}]])");
    const std::string aboveOnly = "/\tDir\t4096\t1\t0\t0\tEntire System\t-1\n"
                                  "/y\tDir\t4096\t1\t4096\t1\t/\t-1\n"
                                  "Entire System\t\t4096\t1\t0\t0\t\t-1\n";
    // The widest export comes second, second and first, so a narrower one is dropped even when it
    // was given before the one that covers it.
    for (const std::vector<std::string>& order :
        std::vector<std::vector<std::string>> { { b, above, below }, { below, above, b }, { above, below, b } }) {
        const Opened overlapping = Open(order);
        EXPECT_EQ(overlapping.error, "");
        EXPECT_EQ(overlapping.dump, aboveOnly);
        std::vector<std::string> warnings = overlapping.warnings;
        // The warnings may come in a different order for each order of files, so they are sorted
        // first. The path "/y/z" sorts before "/y:" because a slash comes before a colon.
        std::sort(warnings.begin(), warnings.end());
        EXPECT_EQ(warnings,
            (std::vector<std::string> {
                "Skipped /y/z: it is already part of this scan.", "Skipped /y: it is already part of this scan." }));
    }
}

// Opens the given number of directories inside one another and closes them all at the end. For one
// level it gives [1,2,{},[{"name":"/r"},[{"name":"d"}]]]. They can share one name because each has
// a different parent.
std::string Deep(int levels) {
    std::string json = R"([1,2,{},[{"name":"/r"})";
    for (int i = 0; i < levels; ++i)
        json += R"(,[{"name":"d"})";
    json += std::string(static_cast<std::size_t>(levels), ']');
    return json + "]]";
}

// The message is compared as a prefix, so a case may leave out the byte offset or the parser's own
// words.
struct BadInput {
    const char* what;
    std::string bytes;
    const char* message; // the part of the error after the file's name
};

// A clear error that names the file and the fault, and an empty store.
TEST_F(Import, BadInputsSayWhatIsWrong) {
    // This text is 47 bytes long, which is why the cases that add something after it expect the
    // fault at byte 47.
    const std::string valid = R"([1,2,{},[{"name":"/r"},{"name":"f","asize":1}]])";
    // A good export that is read before each bad one, to show that its tree is dropped as well.
    Write(tmp / "other", R"([1,2,{},[{"name":"/other"}]])");
    std::string gzipped;
    {
        Write(tmp / "v", valid);
        Gzip(tmp / "v", tmp / "v.gz");
        gzipped = ReadAll(tmp / "v.gz");
    }
    std::string corruptGzip = gzipped;
    // The gzip header written here takes the first 10 bytes, so these two lie in the compressed
    // data and the file is still recognised as gzip.
    corruptGzip[12] = static_cast<char>(corruptGzip[12] ^ 0x55);
    corruptGzip[13] = static_cast<char>(corruptGzip[13] ^ 0x55);
    // With a checksum, as the zstd program writes it.
    std::string zstd(ZSTD_compressBound(valid.size()), '\0');
    {
        // The simple ZSTD_compress call writes no checksum by default, so a context is needed to
        // ask for one. It lets the decoder notice changed content that still decodes. The checksum
        // is the frame's last 4 bytes, so the truncated case, 3 bytes short, cuts into it.
        ZSTD_CCtx* context = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        zstd.resize(ZSTD_compress2(context, zstd.data(), zstd.size(), valid.data(), valid.size()));
        ZSTD_freeCCtx(context);
    }
    std::string corruptZstd = zstd;
    corruptZstd[zstd.size() / 2] = static_cast<char>(corruptZstd[zstd.size() / 2] ^ 0x5a);
    // Offsets count from 0. In both long cases the string begins at byte 32. One over 65536 bytes
    // is reported there, while the name of 4097 bytes is reported where it ends, at 32 + 4097 + 2
    // quotes = 4131. The text with a NUL is built with an explicit length, as it would otherwise
    // end at that byte.
    const std::vector<BadInput> cases = {
        { "empty", "", "the file is empty" },
        { "not json", "hello", "this is not valid JSON: Invalid value. (at byte 0)" },
        { "an object", "{}", "this is not an export of major version 1 (at byte 0)" },
        { "major 2", R"([2,0,{},[{"name":"/r"}]])", "this is not an export of major version 1 (at byte 2)" },
        { "no tree", R"([1,2,{}])", "the export ends before its tree (at byte 7)" },
        { "truncated", valid.substr(0, 30), "the export ends too soon: " },
        { "nul after", valid + std::string("\0junk", 5), "a NUL byte stands where the export should end (at byte 47)" },
        { "deep value", R"([1,2,{},[{"name":"/r","x":)" + std::string(1100, '[') + std::string(1100, ']') + "}]]",
            "a value nests deeper than 1024 levels" },
        { "garbage after", valid + "x",
            "this is not valid JSON: The document root must not be followed by other values. (at byte 47)" },
        { "gzip truncated", gzipped.substr(0, gzipped.size() - 12),
            "the gzip data ends too soon (the file is truncated)" },
        { "gzip corrupt", corruptGzip, "the gzip data is corrupt" },
        { "zstd truncated", zstd.substr(0, zstd.size() - 3), "the zstd data ends too soon (the file is truncated)" },
        { "zstd corrupt", corruptZstd, "the zstd data is corrupt" },
        { "root unnamed", R"([1,2,{},[{"asize":1}]])", "the tree's root has no name" },
        { "file unnamed", R"([1,2,{},[{"name":"/r"},{"asize":1}]])", "an entry has no name (at byte 33)" },
        { "negative", R"([1,2,{},[{"name":"/r"},{"name":"f","asize":-1}]])", "a size is negative" },
        { "fraction", R"([1,2,{},[{"name":"/r"},{"name":"f","asize":1e30}]])", "a size is not a whole number" },
        { "size array", R"([1,2,{},[{"name":"/r"},{"name":"f","asize":[1]}]])",
            "a size is not a whole number (at byte 43)" },
        { "size object", R"([1,2,{},[{"name":"/r"},[{"name":"d","dsize":{"n":1}}]]])",
            "a size is not a whole number (at byte 44)" },
        { "name array", R"([1,2,{},[{"name":"/r"},{"name":["f"]}]])", "a name is not a string (at byte 31)" },
        { "second tree", R"([1,2,{},[{"name":"/r"}],[{"name":"/s"}]])",
            "the export holds more than one tree (at byte 24)" },
        { "absurd", R"([1,2,{},[{"name":"/r"},{"name":"f","asize":18446744073709551615}]])",
            "a size is larger than any file can be" },
        { "slash", R"([1,2,{},[{"name":"/r"},{"name":"a/b","asize":1}]])",
            "an entry has a name holding \"/\": \"a/b\"" },
        { "dot dot", R"([1,2,{},[{"name":"/r"},[{"name":".."}]]])", "a directory is named \"..\"" },
        { "twins", R"([1,2,{},[{"name":"/r"},{"name":"f"},[{"name":"f"}]]])", "two entries of \"/r\" are named \"f\"" },
        { "twins among many",
            [] {
                std::string json = R"([1,2,{},[{"name":"/r"})";
                // Writes n0 to n39, after which n17 comes again, so the twin is found among many
                // names and not just beside its double.
                for (int i = 0; i < 40; ++i)
                    json += R"(,{"name":"n)" + std::to_string(i) + R"("})";
                return json + R"(,{"name":"n17"}]])";
            }(),
            "two entries of \"/r\" are named \"n17\"" },
        { "twin dirs", R"([1,2,{},[{"name":"/r"},[{"name":"d"}],[{"name":"d"}]]])",
            "two entries of one directory are named \"d\"" },
        { "no info", R"([1,2,{},[{"name":"/r"},[]]])", "a directory does not begin with its info object" },
        { "number in tree", R"([1,2,{},[{"name":"/r"},5]])",
            "a directory holds a value that is neither a file nor a directory" },
        { "root a file", R"([1,2,{},{"name":"/r"}])", "the tree is not a directory" },
        { "long name", R"([1,2,{},[{"name":"/r"},[{"name":")" + std::string(4097, 'n') + R"("}]]])",
            "a name is longer than 4096 bytes (at byte 4131)" },
        { "long string", R"([1,2,{},[{"name":"/r"},[{"name":")" + std::string(70000, 'n') + R"("}]]])",
            "a string is longer than 65536 bytes (at byte 32)" },
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        const std::string file = tmp / "bad";
        Write(file, bad.bytes);
        ItemStore items;
        // An item unrelated to the import: the store must still hold it, and nothing more, after
        // the failure.
        auto kept = MakeItem();
        kept->sPath = Text("/kept");
        items.Add(kept);
        const auto result = ImportSnapshot(items, file, Text());
        EXPECT_FALSE(result);
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // just when the error begins with the file's name and the message.
        EXPECT_EQ(ErrorOf(result).rfind(file + ": " + bad.message, 0), 0u) << ErrorOf(result);
        EXPECT_EQ(items.Count(), 1u);
        // Here the good export comes first. The bad one after it makes the whole reading fail,
        // with no item and no list of files read.
        const Opened opened = Open({ tmp / "other", file });
        EXPECT_EQ(opened.dump, "");
        EXPECT_TRUE(opened.read.empty());
    }
    // A file that cannot be opened gives the system's own message, with no byte offset.
    const Opened missing = Open({ tmp / "none" });
    EXPECT_EQ(missing.error, tmp / "none" + ": No such file or directory");
}

// Nesting costs no stack.
TEST_F(Import, DeepNestingIsRead) {
    const std::string file = tmp / "deep.json";
    // With the root this makes 8192 directories and so 8192 lines in the dump. The deepest path is
    // 2 + 8191 * 2 = 16384 bytes long; the limit of 4096 bytes holds for a single name, not for
    // the path.
    Write(file, Deep(8191));
    const Opened opened = Open({ file });
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(std::count(opened.dump.begin(), opened.dump.end(), '\n'), 8192);
}

} // namespace

} // namespace velmora

/*
 * Tests the search for files and directories from its criteria up to whole searches. Criteria are
 * first made into a matcher, which the early tests ask directly about single names, sizes and
 * times. The later tests pass such a matcher to FindOnDisk together with a scripted directory
 * tree, and a sink turns the results into lines of text that can be compared. The settings in
 * Global shape the sizes found, so the tests that depend on them set them before the search runs.
 */
#include "scan/Find.h"
#include "readahead/ReadAheadReader.h"
#include "tests/scan/RandomTree.h"
#include "tests/scan/ScanFixture.h"

#include <cstdlib>
#include <ctime>

namespace velmora {

namespace {

// Throws with the refusal's reason, so a test whose criteria are refused fails with that text
// instead of reading a result that holds no matcher.
std::shared_ptr<const FindMatcher> Matcher(FindCriteria criteria) {
    auto made = FindMatcher::Make(std::move(criteria));
    if (!made)
        throw std::runtime_error(made.Error().Reason());
    return *made;
}

// Sets nothing but the wildcard and the case rule, so the name alone decides whether an entry
// matches.
FindCriteria Named(std::string wildcard, bool ignoreCase = false) {
    FindCriteria criteria;
    criteria.wildcards.push_back(std::move(wildcard));
    criteria.ignoreCase = ignoreCase;
    return criteria;
}

// Random trees side by side below /t, so every seed gives plenty.
void MakeRandomTrees(ScriptedReader& reader, unsigned seed) {
    // One generator feeds all twelve trees in turn, so they differ from each other while the seed
    // still fixes the whole.
    std::mt19937 rng(seed);
    std::vector<ScriptedReader::Entry> top;
    for (int i = 0; i < 12; ++i) {
        top.push_back(Sub("r" + std::to_string(i)));
        MakeRandomTree(reader, rng, "/t/r" + std::to_string(i));
        // Overrides any open error the random tree left on its own top, since an unreadable top
        // would take everything below it out of the search.
        reader["/t/r" + std::to_string(i)].openError = 0;
    }
    reader.AddDir("/t", std::move(top));
}

// Keeps each result as one line of path, "d" or "f", size and time, for example "/t/x.dat f 4096"
// and then the time. Lines are appended in the order the batches arrive, so where one batch ends
// and the next begins leaves no trace in a comparison.
class Collected final : public FindSink {
public:
    void Add(std::vector<Found>& batch) override {
        for (Found& found : batch)
            lines.push_back(found.path + (found.directory ? " d " : " f ") + std::to_string(found.size) + " "
                + std::to_string(found.mtime));
    }
    std::vector<std::string> lines;
};

TEST(FindMatcherTest, WildcardsMatchCharactersOfNamesNotBytes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool ignoreCase;
        bool matches;
    };
    const Case cases[] = {
        { "*.dat", "a.dat", false, true },
        { "*.dat", ".dat", false, true }, // a leading dot, as find -name
        { "*.dat", "a.DAT", false, false },
        { "*.dat", "a.DAT", true, true },
        { "?", "\xc3\xa4", false, true }, // a UTF-8 sequence is one character
        { "??", "\xc3\xa4", false, false },
        { "?", "\xff", false, true }, // a byte of no sequence is one too
        { "a?b",
            "a\xff\xfe"
            "b",
            false, false },
        { "a??b",
            "a\xff\xfe"
            "b",
            false, true },
        { "\xff*",
            "\xff"
            "abc",
            false, true },
        { "a?", "a\xc3", false, true }, // a sequence cut short
        { "[a-c]x", "bx", false, true },
        { "[!a-c]x", "bx", false, false },
        { "[^a-c]x", "dx", false, true },
        { "[]]", "]", false, true },
        { "[\\]]", "]", false, true },
        { "[a-]", "-", false, true },
        { "[\xc3\xa4-\xc3\xb6]", "\xc3\xb6", false, true }, // ranges of code points
        { "[\xc3\xa4-\xc3\xb6]", "o", false, false },
        { "\\*", "*", false, true },
        { "\\*", "a", false, false },
        { "a\\[1].txt", "a[1].txt", false, true },
        { "\xc3\x84PFEL*", "\xc3\xa4pfel.txt", false, false }, // Ä and ä
        { "\xc3\x84PFEL*", "\xc3\xa4pfel.txt", true, true },
        { "[A-Z]*", "q", true, true },
        { "[\xc3\x84]", "\xc3\xa4", true, true },
        { "*a*b*c", "xaybzc", false, true },
        { "*a*b*c", "xaybzcd", false, false },
        { "**", "", false, true },
        { "node_modules", "node_modules", false, true },
        { "node_modules", "node_modules2", false, false },
    };
    for (const Case& c : cases) {
        const auto matcher = Matcher(Named(c.pattern, c.ignoreCase));
        EXPECT_EQ(matcher->NameMatches(c.name), c.matches)
            << c.pattern << " on " << c.name << (c.ignoreCase ? " ignoring case" : "");
    }
}

// Unlike a wildcard, both criteria may match any part of a name unless the expression is anchored.
// A stray byte is not a character to an expression: "b.d" fails where a "?" in a wildcard would
// have taken the byte.
TEST(FindMatcherTest, ExpressionsAndContainsFindTheirTextAnywhere) {
    struct Case {
        // An empty optional leaves that criterion out altogether, so most rows test one of the two
        // alone.
        std::optional<std::string> regex;
        std::optional<std::string> contains;
        bool ignoreCase;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        { "name$", {}, false, "bad\xffname", true }, // byte-wise past what is not UTF-8
        { "b.d", {}, false,
            "b\xff"
            "d",
            false },
        { "\xc3\x84PFEL", {}, true, "das \xc3\xa4pfel", true },
        { "\xc3\x84PFEL", {}, false, "das \xc3\xa4pfel", false },
        { "^\\d+$", {}, false, "2024", true },
        { "w\\nl", {}, false, "ne\nw\nline", true },
        { {}, "PF", true, "\xc3\xa4pfel", true },
        { {}, "\xc3\x84P", true, "\xc3\xa4pfel", true },
        { {}, "\xc3\x84P", false, "\xc3\xa4pfel", false },
        { {}, "\xff", false, "a\xff", true },
        { "a", "b", false, "ab", true }, // both must hold
        { "a", "c", false, "ab", false },
    };
    for (const Case& c : cases) {
        FindCriteria criteria;
        criteria.regex = c.regex;
        criteria.contains = c.contains;
        criteria.ignoreCase = c.ignoreCase;
        EXPECT_EQ(Matcher(criteria)->NameMatches(c.name), c.matches)
            << c.regex.value_or("-") << " / " << c.contains.value_or("-") << " on " << c.name;
    }
}

TEST(FindMatcherTest, BadCriteriaAreRefusedNamingThemAndWhy) {
    // Gives "made" where the criteria are accepted, so a missing refusal shows up as a readable
    // mismatch and no error is read from a good result.
    const auto refused = [](FindCriteria criteria) {
        auto made = FindMatcher::Make(std::move(criteria));
        return made ? std::string("made") : made.Error().Reason();
    };
    FindCriteria regex;
    regex.regex = "ab(c";
    // Offset 4 is the end of the four-byte pattern, where the closing parenthesis was still being
    // waited for.
    EXPECT_EQ(
        refused(regex), "the regular expression \"ab(c\" is not valid: missing closing parenthesis (at offset 4)");
    // The expression itself has to be UTF-8, though the names it is tried on need not be. Only the
    // mention of UTF-8 is checked here, not the full wording.
    regex.regex = "\xff";
    EXPECT_NE(refused(regex).find("UTF-8"), std::string::npos) << refused(regex);
    EXPECT_EQ(refused(Named("[ab")), "the wildcard \"[ab\" is not valid: a \"[\" has no closing \"]\"");
    EXPECT_EQ(refused(Named("ab\\")), "the wildcard \"ab\\\" is not valid: it ends in a lone \"\\\"");
    // The message quotes the pattern from its bracket up to the end of the bad range, so the
    // reader sees which range is meant.
    EXPECT_EQ(refused(Named("[z-a]")), "the wildcard \"[z-a]\" is not valid: the range \"[z-a\" runs backwards");
    FindCriteria sizes;
    // Each bound would do alone; it is the pair that no size can meet, and it is refused when the
    // matcher is made instead of giving an empty search.
    sizes.minSize = 10;
    sizes.maxSize = 5;
    EXPECT_EQ(refused(sizes), "the least size 10 is more than the greatest, 5");
}

// Every row that fails breaks just one criterion and meets the rest, so a failure points at the
// check that went wrong. Times run from 1000 up to but not including 2000, while both ends of the
// size range are included.
TEST(FindMatcherTest, SizesTimesAndKindsAllHold) {
    FindCriteria criteria;
    criteria.minSize = 100;
    criteria.maxSize = 200;
    criteria.newer = 1000;
    criteria.older = 2000;
    criteria.what = FindWhat::Files;
    const auto matcher = Matcher(criteria);
    EXPECT_TRUE(matcher->Matches("a", false, 100, 1000)); // inclusive bounds, newer at its second
    EXPECT_TRUE(matcher->Matches("a", false, 200, 1999));
    EXPECT_FALSE(matcher->Matches("a", false, 201, 1500));
    EXPECT_FALSE(matcher->Matches("a", false, 99, 1500));
    EXPECT_FALSE(matcher->Matches("a", false, 150, 2000)); // older: before it
    EXPECT_FALSE(matcher->Matches("a", false, 150, 999));
    EXPECT_FALSE(matcher->Matches("a", false, 150, kNoTime)); // a time not known holds for neither
    EXPECT_FALSE(matcher->Matches("a", true, 150, 1500));
    // Without criteria even a directory of size 0 and unknown time matches; an unknown time counts
    // against an entry only when a time is asked for.
    EXPECT_TRUE(Matcher({})->Matches("a", true, 0, kNoTime));
}

TEST(FindMatcherTest, LocalMidnightIsTheStartOfTheDayInTheZone) {
    const char* const was = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may no longer hold the old value once
    // setenv has changed the variable.
    const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
    // A zone spelled out in full, five hours behind UTC and four in summer, needs no zone files on
    // the machine. Midnight of 2024-07-01 is therefore 04:00 UTC, and that of 1969-12-31 is 05:00
    // UTC, 19 hours or 68400 seconds before 1970.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // Makes the C library take up the changed TZ before any conversion.
    tzset();
    struct Case {
        const char* day;
        std::optional<std::int64_t> midnight;
    };
    const Case cases[] = {
        { "2024-03-10", 1710046800 }, // the day clocks go forward, at 2:00
        { "2024-07-01", 1719806400 }, // summer time
        { "1969-12-31", -68400 }, // before 1970: -1 is no failure
        { "1969-12-31", -68400 },
        { "2024-02-29", 1709182800 },
        { "2023-02-29", std::nullopt },
        { "2024-13-01", std::nullopt },
        { "2024-1-01", std::nullopt },
        { "2024-01-01x", std::nullopt },
        { "+024-01-01", std::nullopt },
        { "", std::nullopt },
    };
    // A day that is not in the calendar, such as 2023-02-29, is refused with the same message as a
    // badly formed one, and is not carried over into March.
    for (const Case& c : cases) {
        const Result<std::int64_t> midnight = LocalMidnight(c.day);
        if (c.midnight) {
            ASSERT_TRUE(midnight) << c.day;
            EXPECT_EQ(*midnight, *c.midnight) << c.day;
        } else {
            ASSERT_FALSE(midnight) << c.day;
            EXPECT_EQ(midnight.Error().Reason(), "\"" + std::string(c.day) + "\" is not a date of the form YYYY-MM-DD");
        }
    }
    // A TZ that was not set must be removed again, since an empty value does not mean the same as
    // none.
    if (kept)
        setenv("TZ", kept->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

using FindOnDiskTest = ScanFixture;

// A tree whose results the tests know: a directory given with its total
// once all below it is read, the start none.
TEST_F(FindOnDiskTest, GivesFilesAsMetAndDirectoriesWithTheirTotals) {
    // File sizes are rounded up to whole clusters, so 10 bytes become 4096 and 5000 become 8192.
    Global::ClusterSize = 4096;
    reader.AddDir("/t", { Sub("a"), File("x.dat", 10), Sub("locked") });
    reader.AddDir("/t/a", { File("y.dat", 5000), Sub("b.dat") });
    reader.AddDir("/t/a/b.dat", { File("z.txt", 1) });
    reader["/t/locked"].openError = EACCES;
    Collected sink;
    const std::string starts[] = { "/t" };
    const FindSummary summary = FindOnDisk(starts, *Matcher(Named("*.dat")), host, reader, sink);
    EXPECT_EQ(summary.end, RunEnd::Done);
    // The six are a, x.dat, locked, y.dat, b.dat and z.txt. The start itself is not counted, while
    // the directory that cannot be opened is, and it also makes up the one unreadable. No question
    // is asked about it.
    EXPECT_EQ(summary.entries, 6u);
    EXPECT_EQ(summary.unreadable, 1u);
    EXPECT_TRUE(host.asked.empty());
    // z.txt does not match, yet its 4096 bytes are in the total of b.dat: the criteria choose what
    // is reported, not what is summed.
    const std::vector<std::string> expected { "/t/x.dat f 4096 " + std::to_string(kNoTime),
        "/t/a/y.dat f 8192 " + std::to_string(kNoTime), "/t/a/b.dat d 4096 " + std::to_string(kNoTime) };
    EXPECT_EQ(sink.lines, expected);
    // The settings in force are left as they were.
    EXPECT_EQ(Global::FileThreshold, Global::kDefaultFileThreshold);
    EXPECT_TRUE(items.Count() == 0);
}

// Under Hard Links Once a file of two links is a result at both its paths,
// its bytes counted at the one met first only, as the scan counts them.
TEST_F(FindOnDiskTest, EveryLinkOfAFileIsAResult) {
    ScriptedReader::Entry first = File("x.iso", 5000), second = File("y.iso", 5000);
    // The shared inode and a link count of 2 are what make these two entries one file.
    first.inode = second.inode = 77;
    first.links = second.links = 2;
    reader.AddDir("/t", { Sub("a"), Sub("b") });
    reader.AddDir("/t/a", { first });
    reader.AddDir("/t/b", { second });
    const std::string starts[] = { "/t" };
    // With the setting off both paths carry 5000; with it on, the path met second is still
    // reported, but with size 0.
    for (const bool once : { false, true }) {
        Global::HardLinksOnce = once;
        Collected sink;
        FindOnDisk(starts, *Matcher(Named("*.iso")), host, reader, sink);
        std::sort(sink.lines.begin(), sink.lines.end());
        // The scan takes the subdirectory found last first: /t/b's link is met first.
        const std::string unknown = " " + std::to_string(kNoTime);
        const std::vector<std::string> expected { "/t/a/x.iso f " + std::string(once ? "0" : "5000") + unknown,
            "/t/b/y.iso f 5000" + unknown };
        EXPECT_EQ(sink.lines, expected) << once;
    }
}

// Stopped after any number of entries, the results so far are those a
// whole search gives first.
TEST_F(FindOnDiskTest, StopGivesAPrefixOfTheResults) {
    MakeRandomTrees(reader, 7);
    FindCriteria criteria;
    criteria.maxSize = 2000000;
    const auto matcher = Matcher(criteria);
    const std::string starts[] = { "/t" };
    Collected whole;
    // The whole search has to finish and give plenty of results, or the shorter ones below would
    // have nothing firm to be compared with.
    ASSERT_EQ(FindOnDisk(starts, *matcher, host, reader, whole).end, RunEnd::Done);
    ASSERT_GT(whole.lines.size(), 100u);
    for (int stopAt : { 1, 2, 17, 150, 600 }) {
        // Each stop has a host of its own, so a request to stop made in one search cannot reach
        // the next.
        TestHost stopping;
        stopping.onPump = [&](int pump) {
            if (pump == stopAt)
                stopping.iStop = 1;
        };
        Collected part;
        EXPECT_EQ(FindOnDisk(starts, *matcher, stopping, reader, part).end, RunEnd::Cancelled) << stopAt;
        // Shows that the stop cut something off, and also keeps the end of the range taken from
        // the whole list inside that list, so it has to end the test on failure.
        ASSERT_LT(part.lines.size(), whole.lines.size()) << stopAt;
        EXPECT_EQ(part.lines, std::vector<std::string>(whole.lines.begin(), whole.lines.begin() + part.lines.size()))
            << "stopped at pump " << stopAt;
    }
}

// The workers test what they sum, the scan the rest: whoever reads, the
// same results, also by other countings and when most is left to the scan.
TEST_F(FindOnDiskTest, ReadAheadFindsWhatThePlainReaderFinds) {
    // The seed also picks the settings, so eight seeds cover different mixes. Seed 8, for example,
    // gives batches of 3, a cluster size of 0, case ignored and a least size of 5000, with no time
    // asked for.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ScriptedReader script(1 + seed % 3);
        MakeRandomTrees(script, seed);
        Global::ClusterSize = seed % 2 ? 4096 : 0;
        Global::HardLinksOnce = seed % 3 == 0;
        FindCriteria criteria;
        criteria.wildcards = { "*.txt", "e1*" };
        criteria.ignoreCase = seed % 2 == 0;
        criteria.minSize = seed % 4 == 0 ? std::optional<std::int64_t>(5000) : std::nullopt;
        criteria.newer = seed % 5 == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
        const auto matcher = Matcher(criteria);
        const std::string starts[] = { "/t" };
        const auto search = [&](DirReader& reader) {
            Collected sink;
            const FindSummary summary = FindOnDisk(starts, *matcher, host, reader, sink);
            // The order may differ between readers, so only the set of results is compared. The
            // counts are added after sorting, which keeps them on the last line.
            std::sort(sink.lines.begin(), sink.lines.end());
            sink.lines.push_back(
                "entries " + std::to_string(summary.entries) + " unreadable " + std::to_string(summary.unreadable));
            return sink.lines;
        };
        const std::vector<std::string> plain = search(script);
        // The line of counts is one of these, so at least ten real results are required.
        ASSERT_GT(plain.size(), 10u);
        for (unsigned threads : { 2u, 7u }) {
            for (ReadAheadLimits limits : { ReadAheadLimits(), ReadAheadLimits { 40, 8, 2, 1 } }) {
                // Each call of the factory copies the script, so the readers it makes do not share
                // one object between threads.
                auto ahead
                    = MakeReadAheadReader([&] { return std::make_unique<ScriptedReader>(script); }, threads, limits);
                EXPECT_EQ(search(*ahead), plain) << threads << " threads";
            }
        }
    }
}

} // namespace

} // namespace velmora

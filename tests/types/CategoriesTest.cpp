/*
 * Checks how FileCategories turns an extension and a file kind into a category, and how its styles
 * are saved and loaded. The table tests turn their Cases into two texts, one by asking the
 * categories and one from the expected column, so a single failure shows all the wrong rows.
 * Together they pin the order of the rules: the kind, then the user's patterns, then what is known
 * of the extension, and last the execute bit. The settings tests work in a configuration directory
 * of their own, so the user's settings are neither read nor written.
 */
#include "types/Categories.h"

#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// The extension has no leading dot and may have several parts, as in "tar.gz"; empty means the
// name has none.
struct Case {
    const char* extension;
    FileKind kind;
    Category expected;
};

// One line for each case, with the extension, the number of its kind and the category's name. Two
// categories of the same name would look alike here, so tests that use it leave the names as they
// are.
std::string Dump(const FileCategories& categories, const std::vector<Case>& cases) {
    std::string text;
    for (const Case& c : cases)
        text += std::string(c.extension) + "/" + std::to_string(static_cast<int>(c.kind)) + " "
            + categories.Style(categories.Of(c.extension, c.kind)).name + "\n";
    return text;
}

// Has to build its lines just as Dump does, with the table's category in place of the one looked
// up.
std::string Expected(const FileCategories& categories, const std::vector<Case>& cases) {
    std::string text;
    for (const Case& c : cases)
        text += std::string(c.extension) + "/" + std::to_string(static_cast<int>(c.kind)) + " "
            + categories.Style(c.expected).name + "\n";
    return text;
}

// Keeps the category's present name and colour. The result is a copy, which counts only once it is
// handed to SetStyle.
CategoryStyle WithPatterns(const FileCategories& categories, Category category, std::vector<std::string> patterns) {
    CategoryStyle style = categories.Style(category);
    style.patterns = std::move(patterns);
    return style;
}

constexpr FileKind R = FileKind::Regular;
constexpr FileKind X = FileKind::Executable;

// The kind settles links, special files and directory blocks before the extension is looked at: a
// link named jpg is a link. The execute bit counts only where the extension says nothing, so "0"
// with the bit set is still a library.
TEST(CategoriesTest, KindsAndUnknownExtensionsNeedNoDatabase) {
    const FileCategories categories;
    const std::vector<Case> cases {
        { "", R, Category::Other },
        { "", X, Category::Executables },
        { "jpg", FileKind::Link, Category::Links },
        { "", FileKind::Link, Category::Links },
        { "jpg", FileKind::Special, Category::Other },
        { "", FileKind::DirectoryBlocks, Category::Other },
        // Version suffixes of shared libraries: "libfoo.so.6", "libbar.so.1.2.0".
        { "6", R, Category::Libraries },
        { "0", X, Category::Libraries },
        // Nothing a file name holds, from an export.
        { "a/b", R, Category::Other },
        { "a/b", X, Category::Executables },
    };
    EXPECT_EQ(Dump(categories, cases), Expected(categories, cases));
}

TEST(CategoriesTest, UserPatternsComeFirstInTheOrderOfTheCategories) {
    FileCategories categories;
    categories.SetStyle(Category::Images, WithPatterns(categories, Category::Images, { "*.LOG", "[" }));
    // Images stands before Music and so wins "log". The "*" here then takes every other regular or
    // executable file, which leaves nothing for the patterns of Other below.
    categories.SetStyle(Category::Music, WithPatterns(categories, Category::Music, { "*.log", "*" }));
    categories.SetStyle(Category::Other, WithPatterns(categories, Category::Other, { "*.tar.*", "*.xyz", "*.so" }));
    const std::vector<Case> cases {
        { "log", R, Category::Images }, // any case; the first category that has it
        { "log", X, Category::Images }, { "log", FileKind::Link, Category::Links }, // links and pipes are never matched
        { "log", FileKind::Special, Category::Other },
        { "tar.gz", R, Category::Music }, // "*" matches every extension...
        { "", R, Category::Music }, // ...and none
        { "", X, Category::Music }, // a known category beats the execute bit
        { "[", R, Category::Music }, // a malformed pattern matches itself at most
        { "6", R, Category::Music }, // before the library versions
    };
    EXPECT_EQ(Dump(categories, cases), Expected(categories, cases));

    // With no "*" in the way, the patterns of Other show their effect: "6" goes there although it
    // looks like a library version. "7" and "*" stand only under Links, whose patterns are not
    // used, so "7" stays a library.
    FileCategories others;
    others.SetStyle(Category::Links, WithPatterns(others, Category::Links, { "*.7", "*" }));
    others.SetStyle(Category::Other, WithPatterns(others, Category::Other, { "*.tar.*", "*.xyz", "*.6" }));
    const std::vector<Case> otherCases {
        { "tar.gz", R, Category::Other },
        { "xyz", X, Category::Other }, // put in Other on purpose: not an Executable
        { "6", R, Category::Other },
        { "7", R, Category::Libraries }, // no pattern makes a file a link
        { "", X, Category::Executables },
    };
    EXPECT_EQ(Dump(others, otherCases), Expected(others, otherCases));
}

TEST(CategoriesTest, NewPatternsAreNotHiddenByWhatWasFoundBefore) {
    FileCategories before;
    before.SetStyle(Category::Other, WithPatterns(before, Category::Other, { "*.xyz" }));
    // Asked before the copy is made, so that an answer remembered for "xyz" would be there to be
    // copied along.
    EXPECT_EQ(before.Of("xyz", R), Category::Other);
    FileCategories after = before;
    after.SetStyle(Category::Images, WithPatterns(after, Category::Images, { "*.xyz" }));
    after.SetStyle(Category::Other, WithPatterns(after, Category::Other, {}));
    EXPECT_EQ(after.Of("xyz", R), Category::Images);
    // Changes to the copy must not reach back into the object it was made from.
    EXPECT_EQ(before.Of("xyz", R), Category::Other);
}

// What shared-mime-info as Debian 12 ships it answers, read through the
// categories' rules.
TEST(CategoriesTest, CommonExtensionsByTheMimeDatabase) {
    // One common type stands for the whole database: without it the rows would fail for want of
    // data, not because of a wrong rule.
    if (!QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).isValid())
        GTEST_SKIP() << "no MIME database installed";
    const FileCategories categories;
    // Some extensions matter together with the kind: "xyz" is Other as a regular file and an
    // executable with the bit set, while "sh" stays source code even then. The last row is not
    // valid UTF-8 and must still get an answer.
    const std::vector<Case> cases {
        { "jpg", R, Category::Images },
        { "png", R, Category::Images },
        { "svg", R, Category::Images },
        { "mp4", R, Category::Videos },
        { "mkv", R, Category::Videos },
        { "mp3", R, Category::Music },
        { "flac", R, Category::Music },
        { "ogg", R, Category::Music },
        { "pdf", R, Category::Documents },
        { "odt", R, Category::Documents }, // a zip file below
        { "docx", R, Category::Documents },
        { "xls", R, Category::Documents },
        { "epub", R, Category::Documents },
        { "txt", R, Category::Documents },
        { "md", R, Category::Documents },
        { "log", R, Category::Documents }, // text/x-log is no code
        { "html", R, Category::Documents },
        { "tar.gz", R, Category::Archives },
        { "tar.zst", R, Category::Archives },
        { "tar.z", R, Category::Archives },
        { "zip", R, Category::Archives },
        { "7z", R, Category::Archives },
        { "deb", R, Category::Archives },
        { "rpm", R, Category::Archives },
        { "iso", R, Category::Archives },
        { "jar", R, Category::Archives },
        { "c", R, Category::SourceCode },
        { "cpp", R, Category::SourceCode },
        { "h", R, Category::SourceCode },
        { "py", R, Category::SourceCode }, // an executable below
        { "sh", X, Category::SourceCode },
        { "rs", R, Category::SourceCode },
        { "go", R, Category::SourceCode },
        { "js", R, Category::SourceCode },
        { "json", R, Category::SourceCode },
        { "mk", R, Category::SourceCode },
        { "o", R, Category::Generated }, // drawn as a document by the database
        { "pyc", R, Category::Generated },
        { "class", R, Category::Generated },
        { "so", R, Category::Libraries },
        { "so", X, Category::Libraries },
        { "a", R, Category::Libraries },
        { "exe", R, Category::Executables },
        { "xyz", R, Category::Other },
        { "xyz", X, Category::Executables },
        { "bin", X, Category::Executables }, // application/octet-stream tells nothing
        { "\xff\xfe", R, Category::Other },
    };
    EXPECT_EQ(Dump(categories, cases), Expected(categories, cases));
}

// The windows' painting and the bench may ask at once; one set of styles
// answers each the same.
TEST(CategoriesTest, AnswersFromSeveralThreadsAtOnce) {
    FileCategories categories;
    categories.SetStyle(Category::Images, WithPatterns(categories, Category::Images, { "*.x1*" }));
    // The threads share this one object and nothing here locks around it, so Of() itself has to
    // bear calls at the same time.
    const FileCategories shared = categories;
    std::vector<std::thread> threads;
    std::vector<std::string> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // t is captured by value because the loop goes on changing it. Each thread appends only to
        // its own string, and seen has its full size already, so no string moves under a running
        // thread.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string extension = "x";
                // The names x0 to x49 come round four times, so later rounds can meet answers that
                // were remembered earlier, by this thread or another.
                extension.append(std::to_string(i % 50));
                seen[t] += shared.Style(shared.Of(extension, R)).name[0];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0].substr(0, 12), "OIOOOOOOOOII");
}

// Points XDG_CONFIG_HOME at a fresh directory for each test and afterwards restores the old value,
// or its absence. The environment belongs to the whole process, so no other thread may read it
// meanwhile.
class CategoriesSettingsTest : public testing::Test {
protected:
    CategoriesSettingsTest() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old;
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    }
    // Runs before m_config is destroyed, so the variable no longer names the directory when that
    // is removed.
    ~CategoriesSettingsTest() override {
        if (m_old)
            setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::string File() const { return m_config / "Velmora/Velmora.conf"; }

    TempDir m_config;
    std::optional<std::string> m_old;
};

// One line for each category, such as "Images 123456 [*.raw] [*.CR2]", so that two sets compare as
// text and a failure shows what differs.
std::string Styles(const FileCategories& categories) {
    std::string text;
    for (int i = 0; i < kCategories; ++i) {
        const CategoryStyle& style = categories.Style(static_cast<Category>(i));
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "%06x", style.rgb);
        text += style.name + " " + rgb;
        for (const std::string& pattern : style.patterns)
            text += " [" + pattern + "]";
        text += "\n";
    }
    return text;
}

TEST_F(CategoriesSettingsTest, SavedStylesLoadAgain) {
    // Nothing has been saved in the fresh directory yet, so loading has to give the built-in
    // styles.
    EXPECT_EQ(Styles(FileCategories::Loaded()), Styles(FileCategories()));
    FileCategories categories;
    categories.SetStyle(Category::Images, { "Images", 0x123456, { "*.raw", "*.CR2" } });
    // The comma and the # have to come back unchanged; in the stored text a semicolon parts the
    // patterns.
    categories.SetStyle(Category::Other, { "Other", 0xffffff, { "*.a,b", "*.#1" } });
    // Black and an empty list are values like others and must not load as if they were unset.
    categories.SetStyle(Category::Videos, { "Videos", 0x000000, {} });
    ASSERT_TRUE(categories.Save().Ok());
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Images/Colour"), "#123456");
    EXPECT_EQ(ReadSetting("Velmora", "FileTypes", "Images/Patterns"), "*.raw;*.CR2");
    const FileCategories loaded = FileCategories::Loaded();
    EXPECT_EQ(Styles(loaded), Styles(categories));
    // The saved pattern is "*.CR2": case does not count after loading either.
    EXPECT_EQ(loaded.Of("cr2", R), Category::Images);
}

TEST_F(CategoriesSettingsTest, ValuesNotUnderstoodLoadAsTheDefaults) {
    const FileCategories defaults;
    // A stream does not create missing directories.
    std::filesystem::create_directories(m_config / "Velmora");
    // Written by hand, as Save would not produce such values. The backslash in the file is the
    // slash of the key, so this line sets Images/Colour. The temporary stream closes at the end of
    // the statement, before Loaded() reads the file.
    std::ofstream(File()) << "[FileTypes]\n"
                             "Images\\Colour=red\n"
                             "Videos\\Colour=#12345\n"
                             "Music\\Colour=\"#gg0000\"\n"
                             "Documents\\Colour=\"#ABCDEF\"\n"
                             "Archives\\Colour=#1234567\n"
                             "Archives\\Patterns=\" *.log ;; *.tmp;\"\n"
                             "Names\\Colour=#000000\n";
    const FileCategories loaded = FileCategories::Loaded();
    // A word, five digits, seven digits and digits that are not hexadecimal leave the default
    // colour; only #ABCDEF is taken. The bad colour of Archives does not spoil its patterns: "
    // *.log ;; *.tmp;" is split at the semicolons, trimmed and rid of empty parts, which leaves
    // two. Names is no category and changes nothing.
    FileCategories expected;
    expected.SetStyle(Category::Documents, { "Documents", 0xabcdef, {} });
    expected.SetStyle(Category::Archives,
        { defaults.Style(Category::Archives).name, defaults.Style(Category::Archives).rgb, { "*.log", "*.tmp" } });
    EXPECT_EQ(Styles(loaded), Styles(expected));
}

TEST_F(CategoriesSettingsTest, SaveSaysWhyItCouldNotWrite) {
    // Below a regular file no directory can be made, whoever asks.
    const std::string file = m_config / "FILE";
    std::ofstream(file) << "not a directory";
    // Replaces the fixture's value for this test alone; its destructor still restores the one from
    // before.
    setenv("XDG_CONFIG_HOME", (file + "/sub").c_str(), 1);
    const Result<void> saved = FileCategories().Save();
    ASSERT_FALSE(saved.Ok());
    // The message names the settings file that was to be written, then the system's reason.
    EXPECT_EQ(saved.Error().Message(), file + "/sub/Velmora/Velmora.conf: Not a directory");
}

} // namespace

} // namespace velmora

/*
 * Checks SaveSettings and LoadSettings through the Global fields and the settings file between
 * them. The fixture points XDG_CONFIG_HOME at a fresh directory and sets the default locale; a
 * test then writes the file by hand or saves the fields, calls Load and compares. Numbers are read
 * and written in the form of the default QLocale, hence the suites for English and the German
 * cases. Fields, locale and environment belong to the whole process, so TearDown puts them back
 * for the tests that follow.
 */
#include "model/Global.h"

#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace velmora {

namespace {

// The two locales swap the roles of point and comma: a half is "0.5" here and "0,5" in German, a
// million "1,000,000" here and "1.000.000" there.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

void ResetGlobals() {
    Global::RefreshTime = Global::kDefaultRefreshTime;
    Global::FileThreshold = Global::kDefaultFileThreshold;
    Global::ClusterSize = Global::kDefaultClusterSize;
    Global::FreeLetter = Global::kDefaultFreeLetter;
}

// Values no key defaults to, so a load that leaves one alone shows.
void ScrambleGlobals() {
    Global::RefreshTime = 99.25f;
    Global::FileThreshold = -77;
    Global::ClusterSize = -88;
    Global::FreeLetter = "Q";
}

// Empty when saved, else the failure's message.
std::string SaveMessage() {
    const Result<void> saved = SaveSettings();
    return saved ? std::string() : saved.Error().Message();
}

// Reads the stored text past LoadSettings, so a test can tell a wrong text from a wrong
// conversion.
std::optional<std::string> Stored(const char* key) {
    return ReadSetting("Velmora", "Settings", key);
}

// Every test gets a store of its own: the settings file lives under
// XDG_CONFIG_HOME, which points at a fresh directory.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied before setenv runs, since the pointer from getenv may not outlive
        // that call. An unset variable leaves the optional empty, and TearDown then unsets it
        // again, which is not the same as setting it to an empty string.
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_oldConfigHome = old;
        UseConfigHome(m_config.path());
        QLocale::setDefault(kEnglish);
    }

    void TearDown() override {
        ResetGlobals();
        QLocale::setDefault(m_oldLocale);
        if (m_oldConfigHome)
            setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    // A failed ASSERT returns from this helper alone; the test is marked failed but its caller
    // goes on.
    static void UseConfigHome(const std::string& path) { ASSERT_EQ(setenv("XDG_CONFIG_HOME", path.c_str(), 1), 0); }

    std::string SettingsFile() const { return m_config / "Velmora/Velmora.conf"; }

    // Writes the file as a user would edit it.
    void WriteFileByHand(const std::string& contents) const {
        std::filesystem::create_directories(m_config / "Velmora");
        // The stream is a temporary, closed at the end of the statement, so the contents are in
        // the file before a Load follows.
        std::ofstream(SettingsFile(), std::ios::binary) << contents;
    }

    std::string ReadFile() const {
        std::ifstream in(SettingsFile(), std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Scrambling comes first: a default seen afterwards was put there by LoadSettings and is not
    // left over from an earlier test.
    static void Load() {
        ScrambleGlobals();
        LoadSettings();
    }

    TempDir m_config;

private:
    std::optional<std::string> m_oldConfigHome;
    // A default-constructed QLocale copies the default locale of that moment. The fixture is
    // constructed before SetUp runs, so this holds the locale from before SetUp changed it.
    QLocale m_oldLocale;
};

TEST_F(SettingsTest, EmptyStoreGivesDefaults) {
    Load();
    // Literals, not the kDefault constants, so that a changed default has to be changed here too.
    EXPECT_EQ(Global::RefreshTime, 5.0f);
    EXPECT_EQ(Global::FileThreshold, 1000000);
    EXPECT_EQ(Global::ClusterSize, 4096);
    EXPECT_EQ(Global::FreeLetter, "C");
}

TEST_F(SettingsTest, KeysOfAnotherSectionAreNotOurs) {
    // The keys are right and their values would load, but the heading differs; getting 1000000 and
    // not 7 shows that the section counts.
    WriteFileByHand("[General]\nRefreshTime=1\nFileThreshold=7\nClusterSize=8\nFreeLetter=e\n");
    Load();
    EXPECT_EQ(Global::RefreshTime, 5.0f);
    EXPECT_EQ(Global::FileThreshold, 1000000);
    EXPECT_EQ(Global::ClusterSize, 4096);
    EXPECT_EQ(Global::FreeLetter, "C");
}

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> expected; // nullopt: the key's default
};

// Googletest prints a parameter through this operator. The quotes keep the empty text visible in a
// failure message.
std::ostream& operator<<(std::ostream& out, const IntegerCase& c) {
    return out << '"' << c.text << '"';
}

class SettingsIntegerTest : public SettingsTest, public ::testing::WithParamInterface<IntegerCase> { };

// Both integer keys go through the same conversion; each case is run on both.
TEST_P(SettingsIntegerTest, TextLoadsRoundedOrAsDefault) {
    const IntegerCase& c = GetParam();
    WriteFileByHand(std::string("[Settings]\nFileThreshold=") + c.text + "\nClusterSize=" + c.text + "\n");
    Load();
    EXPECT_EQ(Global::FileThreshold, c.expected.value_or(Global::kDefaultFileThreshold));
    EXPECT_EQ(Global::ClusterSize, c.expected.value_or(Global::kDefaultClusterSize));
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 2.51 is past
// the half and gives 3. Both ends of the 32-bit range load; one past the top, 2147483648, gives
// the default and is not clamped. Text that is a number only in part, such as "12abc", gives the
// default as well.
INSTANTIATE_TEST_SUITE_P(English, SettingsIntegerTest,
    ::testing::Values(IntegerCase { "2.5", 2 }, IntegerCase { "3.5", 4 }, IntegerCase { "-2.5", -2 },
        IntegerCase { "0.5", 0 }, IntegerCase { "-0.5", 0 }, IntegerCase { "2.51", 3 }, IntegerCase { "7", 7 },
        IntegerCase { "-1", -1 }, IntegerCase { "1,000,000", 1000000 }, IntegerCase { "1,234,567", 1234567 },
        IntegerCase { "2147483647", std::numeric_limits<std::int32_t>::max() },
        IntegerCase { "-2147483648", std::numeric_limits<std::int32_t>::min() },
        IntegerCase { "2147483648", std::nullopt }, IntegerCase { "3000000000", std::nullopt },
        IntegerCase { "-3000000000", std::nullopt }, IntegerCase { "abc", std::nullopt },
        IntegerCase { "12abc", std::nullopt }, IntegerCase { "", std::nullopt }));

struct FloatCase {
    const char* text;
    std::optional<float> expected; // nullopt: the default
};

std::ostream& operator<<(std::ostream& out, const FloatCase& c) {
    return out << '"' << c.text << '"';
}

class SettingsRefreshTimeTest : public SettingsTest, public ::testing::WithParamInterface<FloatCase> { };

TEST_P(SettingsRefreshTimeTest, TextLoadsOrGivesDefault) {
    const FloatCase& c = GetParam();
    WriteFileByHand(std::string("[Settings]\nRefreshTime=") + c.text + "\n");
    Load();
    EXPECT_EQ(Global::RefreshTime, c.expected.value_or(Global::kDefaultRefreshTime));
}

// 1e40 fits a double but not a float, whose largest value is about 3.4e38, so it counts as no
// value, just as "inf" and "nan" do.
INSTANTIATE_TEST_SUITE_P(English, SettingsRefreshTimeTest,
    ::testing::Values(FloatCase { "0.5", 0.5f }, FloatCase { "0.1", 0.1f }, FloatCase { "12", 12.0f },
        FloatCase { "3.4e38", 3.4e38f }, FloatCase { "1e40", std::nullopt }, FloatCase { "-1e40", std::nullopt },
        FloatCase { "inf", std::nullopt }, FloatCase { "nan", std::nullopt }, FloatCase { "abc", std::nullopt },
        FloatCase { "", std::nullopt }));

TEST_F(SettingsTest, HandTypedDecimalCommaLoadsInGermanLocale) {
    // Set after SetUp chose English, and before Load, which reads numbers by the default locale.
    QLocale::setDefault(kGerman);
    // Unquoted, the store reads this back as the list "0", "5".
    WriteFileByHand("[Settings]\nRefreshTime=0,5\nFileThreshold=1.000.000\n");
    Load();
    EXPECT_EQ(Global::RefreshTime, 0.5f);
    EXPECT_EQ(Global::FileThreshold, 1000000);
}

// The text and the loaded value are given apart from the value saved, because the text keeps seven
// significant digits. 1.0f / 3 is stored as "0.3333333", and the float nearest to that lies just
// below the one saved.
struct RoundTripCase {
    const char* name;
    QLocale locale;
    float refreshTime;
    const char* storedText;
    float loaded;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) {
    return out << c.name;
}

class SettingsRoundTripTest : public SettingsTest, public ::testing::WithParamInterface<RoundTripCase> { };

TEST_P(SettingsRoundTripTest, SavedTextsLoadBack) {
    const RoundTripCase& c = GetParam();
    QLocale::setDefault(c.locale);
    Global::RefreshTime = c.refreshTime;
    Global::FileThreshold = 1000000;
    Global::ClusterSize = -1;
    Global::FreeLetter = "d";

    // Comparing the message with "" makes a failed save print its reason.
    ASSERT_EQ(SaveMessage(), "");

    // The file being here proves that the save went to the test's own directory.
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_NE(ReadFile().find("[Settings]"), std::string::npos) << ReadFile();
    EXPECT_EQ(Stored("RefreshTime"), c.storedText);
    EXPECT_EQ(Stored("FileThreshold"), "1000000");
    EXPECT_EQ(Stored("ClusterSize"), "-1");
    EXPECT_EQ(Stored("FreeLetter"), "d");

    // Load scrambles the fields set above, so the values compared below must have come from the
    // store.
    Load();
    EXPECT_EQ(Global::RefreshTime, c.loaded);
    EXPECT_EQ(Global::FileThreshold, 1000000);
    EXPECT_EQ(Global::ClusterSize, -1);
    EXPECT_EQ(Global::FreeLetter, "d");
}

// The last argument names each test after its case; googletest wants such names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Locales, SettingsRoundTripTest,
    ::testing::Values(RoundTripCase { "EnglishHalf", kEnglish, 0.5f, "0.5", 0.5f },
        RoundTripCase { "EnglishTenth", kEnglish, 0.1f, "0.1", 0.1f },
        RoundTripCase { "EnglishWhole", kEnglish, 5.0f, "5", 5.0f },
        RoundTripCase { "EnglishNoGrouping", kEnglish, 1234567.0f, "1234567", 1234567.0f },
        RoundTripCase { "EnglishSevenDigits", kEnglish, 1.0f / 3, "0.3333333", 0.3333333f },
        RoundTripCase { "GermanHalf", kGerman, 0.5f, "0,5", 0.5f },
        RoundTripCase { "GermanQuarter", kGerman, 2.25f, "2,25", 2.25f },
        RoundTripCase { "GermanNoGrouping", kGerman, 1234567.0f, "1234567", 1234567.0f }),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, SaveOverwritesEarlierValues) {
    Global::FileThreshold = 1;
    Global::FreeLetter = "x";
    ASSERT_EQ(SaveMessage(), "");
    // The second save meets a file that already holds both keys.
    Global::FileThreshold = 2;
    Global::FreeLetter = "y";
    ASSERT_EQ(SaveMessage(), "");

    Load();
    EXPECT_EQ(Global::FileThreshold, 2);
    EXPECT_EQ(Global::FreeLetter, "y");
}

TEST_F(SettingsTest, SaveFailsWhenStoreCannotBeWritten) {
    // Below a regular file no directory can be made, whoever asks.
    const std::string file = m_config / "FILE";
    std::ofstream(file) << "not a directory";
    UseConfigHome(file + "/sub");

    Global::FileThreshold = 123;
    // The message is the path of the settings file followed by the system's text for ENOTDIR.
    EXPECT_EQ(SaveMessage(), file + "/sub/Velmora/Velmora.conf: Not a directory");

    // Loading from the same unusable place gives the default, neither the 123 that failed to save
    // nor the scrambled -77.
    Load();
    EXPECT_EQ(Global::FileThreshold, 1000000);
}

} // namespace

} // namespace velmora

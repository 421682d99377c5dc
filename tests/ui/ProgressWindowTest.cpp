#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"

#include <QLabel>
#include <QProgressBar>

#include <optional>

namespace velmora {

namespace {

struct Shown {
    bool bar = false;
    int value = -1;
    bool label = false;
    QString text;

    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "bar " << shown.bar << " " << shown.value << ", label " << shown.label << " \""
               << shown.text.toStdString() << "\"";
}

class ProgressWindowTest : public MainWindowTest {
protected:
    ProgressWindowTest() {
        // No scripted path is a file system's top.
        scripted.session.progress = ProgressEstimator([](const std::string&) { return std::nullopt; });
        // Read last: the prompt comes with /r, /r/b and /r/a counted.
        (*reader)["/r/a/deep"].openError = EACCES;
        scripted.session.answerPrompt = [this](const MessageBoxRequest&) {
            atPrompt = Now();
            return Answer::No;
        };
    }
    Shown Now() const {
        const StatusProgress& progress = window.Progress();
        return { progress.Bar()->isVisible(), progress.Bar()->value(), progress.Label()->isVisible(),
            progress.Label()->text() };
    }
    Shown atPrompt;
};

// The first Go of /r has nothing to measure against: the figures so far.
// The second measures against the first: /r, a, deep, b and the files f, x
// and z are 7 entries, 6 read when deep fails. Nothing shows once a scan ends.
TEST_F(ProgressWindowTest, BarAndFiguresShowDuringAGoOnly) {
    const Shown hidden { false, window.Progress().Bar()->value(), false, QString() };
    EXPECT_EQ(Now(), hidden);

    ClickGo();
    EXPECT_EQ(atPrompt, (Shown { false, hidden.value, true, QStringLiteral("3 directories, 3 files, 1,110 bytes") }));
    EXPECT_FALSE(Now().bar || Now().label);
    EXPECT_EQ(window.StatusBar1().Text(1), QStringLiteral("Done"));

    ClickGo();
    EXPECT_EQ(atPrompt, (Shown { true, 857, true, QStringLiteral("3 directories, 3 files, 1,110 bytes") }));
    EXPECT_FALSE(Now().bar || Now().label);
}

// A snapshot of /r measures the next Go of it as a Go would: here 1
// directory and 2 files, so the 6 entries read hold the bar just below full.
TEST_F(ProgressWindowTest, ASnapshotMeasuresTheNextGo) {
    TempDir dir;
    Write(dir / "r.json",
        R"([1,2,{"progname":"test"},[{"name":"/r"},{"name":"f","asize":10},{"name":"x","asize":100}]])");
    ASSERT_TRUE(scripted.session.OpenSnapshots({ dir / "r.json" }));
    ClickGo();
    EXPECT_EQ(atPrompt.bar, true);
    EXPECT_EQ(atPrompt.value, 999);
}

} // namespace

} // namespace velmora

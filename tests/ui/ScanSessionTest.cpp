#include "ui/ScanSession.h"
#include "tests/support/ScriptedReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {

namespace {

// Shows nothing; notes what it is asked.
class NotingView : public SessionView {
public:
    void ClearList() override { notes.push_back("clear"); }
    void ShowNode(std::string_view key) override { notes.push_back("node " + std::string(key)); }
    void ShowStatusText(const std::string& text) override { notes.push_back("status " + text); }
    Answer ShowPrompt(const MessageBoxRequest& request) override {
        notes.push_back("prompt " + request.text);
        return Answer::Yes;
    }
    void HandleEvents() override { notes.push_back("events"); }
    std::vector<std::string> notes;
};

// One scan at a time; the status text held back while it runs; prompts to
// the test's answers where given, else to the window; none once it ends.
TEST(ScanSession, PacesAndEndsWhatScansAskOfTheWindow) {
    ScanSession session(std::make_unique<ScriptedReader>());
    NotingView view;
    session.Show(&view);
    bool nested = true;
    EXPECT_TRUE(session.Run([&] {
        EXPECT_TRUE(session.Scanning());
        nested = session.Run([] {});
        session.SetStatusText("Processing /a");
        session.SetStatusText("Processing /b");
    }));
    EXPECT_FALSE(nested);
    EXPECT_EQ(view.notes, std::vector<std::string> { "status Processing /b" });

    MessageBoxRequest request;
    request.text = "question";
    EXPECT_EQ(session.MessageBox(request), Answer::Yes);
    std::vector<std::string> answered;
    session.answerPrompt = [&](const MessageBoxRequest& asked) {
        answered.push_back(asked.text);
        return Answer::No;
    };
    EXPECT_EQ(session.MessageBox(request), Answer::No);
    EXPECT_EQ(answered, std::vector<std::string> { "question" });

    session.End();
    EXPECT_EQ(session.MessageBox(request), Answer::Cancel);
    session.ClearStop();
    EXPECT_TRUE(session.StopRequested());
    EXPECT_EQ(answered.size(), 1u);
    session.Show(nullptr);
}

} // namespace

} // namespace velmora

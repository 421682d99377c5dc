#pragma once

#include "scan/ScanHost.h"
#include "ui/Messages.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// A scan host that records what the scan asks of the window and answers
// prompts from a script. Its clock stands still unless a test moves it.
class TestHost : public ScanHost, public MessageBoxes {
public:
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void ClearList() override { list.clear(); }
    void ShowNode(std::string_view key) override { list.emplace_back(key); }
    void Refresh() override;
    void Pump() override;
    void ClearStop() override { iStop = 0; }
    bool StopRequested() override { return iStop == 1; }
    Answer Ask(const Prompt& prompt) override;
    Answer MessageBox(const MessageBoxRequest& request) override;
    double Clock() override;

    std::int16_t iStop = 0;
    // Keys of the views shown since the list was last cleared.
    std::vector<std::string> list;
    std::vector<std::string> statusTexts;
    // What was asked, and in the words the window would show.
    std::vector<Prompt> asked;
    std::vector<MessageBoxRequest> prompts;
    // Answers given in turn; once used up, every prompt is answered No.
    std::deque<Answer> answers;
    int pumps = 0;
    int refreshes = 0;
    // Called at every pump with its 1-based number within the host's life.
    std::function<void(int pump)> onPump;
    std::function<void()> onRefresh;
    // Readings the clock gives in turn; once used up it repeats the last.
    std::deque<double> clockReadings;
    double now = 0;
};

} // namespace velmora

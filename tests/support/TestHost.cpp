/*
 * Counts and records what a scan asks of its host, and plays back scripted answers and clock
 * readings from the front of their queues.
 */
#include "tests/support/TestHost.h"

namespace velmora {

void TestHost::Refresh() {
    ++refreshes;
    if (onRefresh)
        onRefresh();
}

void TestHost::Pump() {
    ++pumps;
    if (onPump)
        onPump(pumps);
}

Answer TestHost::Ask(const Prompt& prompt) {
    // MessageBox records the same question a second time, as worded, and takes the answer.
    asked.push_back(prompt);
    return MessageBox(MessageFor(prompt));
}

Answer TestHost::MessageBox(const MessageBoxRequest& request) {
    prompts.push_back(request);
    if (answers.empty())
        return Answer::No;
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

double TestHost::Clock() {
    if (!clockReadings.empty()) {
        now = clockReadings.front();
        clockReadings.pop_front();
    }
    return now;
}

} // namespace velmora

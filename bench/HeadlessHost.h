#pragma once

#include "cli/Console.h"
#include "cli/ProgressLine.h"
#include "platform/Clock.h"
#include "scan/ScanHost.h"

#include <cstdint>
#include <cstdio>

namespace velmora {

// A window that is not there: every prompt is answered No, texts, views and
// refreshes go nowhere; failures are told on standard error. With stopEvery K
// it presses Stop at the (K * r)-th pump of run r, so each run gets further
// than the last and the scan always ends.
class HeadlessHost final : public ScanHost {
public:
    explicit HeadlessHost(std::uint64_t stopEvery = 0)
        : m_stopEvery(stopEvery) { }

    void SetStatusText(const std::string&) override { }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override {
        ++m_pumps;
        // The clock is read every few hundred entries only.
        if (progress && (m_pumps & 255) == 0)
            WriteProgress(false);
        if (m_stopEvery != 0 && ++m_pumpsThisRun == m_stopEvery * m_runs)
            m_stop = 1;
    }
    // Every run begins here; its pumps are counted from here.
    void ClearStop() override {
        ++m_runs;
        m_pumpsThisRun = 0;
        m_stop = 0;
    }
    bool StopRequested() override { return m_stop == 1; }
    Answer Ask(const Prompt& prompt) override {
        const MessageBoxRequest request = MessageFor(prompt);
        ++m_prompts;
        // What could not be read goes to standard error, as du reports it.
        if (echoPrompts || request.buttons == Buttons::YesNoCancel)
            std::fprintf(stderr, "velmora-bench: %s\n", PromptLine(request).c_str());
        return request.buttons == Buttons::OK ? Answer::OK : answer;
    }
    // How questions are answered, and whether their texts go to stderr.
    Answer answer = Answer::No;
    bool echoPrompts = false;
    double Clock() override { return MonotonicSeconds(); }
    ScanCounts* Counts() override { return progress ? &progress->counts : nullptr; }

    // With an estimator, a progress record goes to standard error ten times
    // a second, and at the end one of fraction 1.
    ProgressEstimator* progress = nullptr;
    void WriteProgress(bool finished) {
        const double now = MonotonicSeconds();
        if (!finished && now - m_lastProgress < 0.1)
            return;
        m_lastProgress = now;
        const std::string record = ProgressRecord(finished ? progress->Finished() : progress->Estimate(now));
        std::fprintf(stderr, "%s\n", record.c_str());
    }

    std::uint64_t Runs() const { return m_runs; }
    std::uint64_t Pumps() const { return m_pumps; }
    std::uint64_t Prompts() const { return m_prompts; }

private:
    std::uint64_t m_stopEvery;
    std::uint64_t m_runs = 0;
    std::uint64_t m_pumps = 0;
    std::uint64_t m_pumpsThisRun = 0;
    std::uint64_t m_prompts = 0;
    std::int16_t m_stop = 0;
    double m_lastProgress = 0;
};

} // namespace velmora

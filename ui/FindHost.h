#pragma once

#include "scan/ScanHost.h"
#include "ui/ScanSession.h"

#include <functional>

namespace velmora {

// A search's host: the window's events pumped through the session, as a Go
// pumps them, and a stop flag of its own (the results window's Stop) beside
// the session's (the main window's Stop, closing the program). Nothing is
// shown and nothing asked: the search reads into a store of its own.
class FindHost final : public ScanHost {
public:
    explicit FindHost(ScanSession& session)
        : m_session(session) { }

    void RequestStop() { m_stop = true; }
    // Called at every pump with its 1-based number; tests stop from here.
    std::function<void(int pump)> onPump;

    void SetStatusText(const std::string&) override { }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override {
        if (onPump)
            onPump(++m_pumps);
        m_session.Pump();
    }
    void ClearStop() override {
        m_stop = false;
        m_session.ClearStop();
    }
    bool StopRequested() override { return m_stop || m_session.StopRequested(); }
    Answer Ask(const Prompt&) override { return Answer::No; }
    double Clock() override { return m_session.Clock(); }

private:
    ScanSession& m_session;
    bool m_stop = false;
    int m_pumps = 0;
};

} // namespace velmora

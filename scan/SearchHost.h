#pragma once

#include "scan/ScanHost.h"

#include <cstdint>
#include <variant>

namespace velmora {

// The search's window onto the caller's: nothing is shown and nothing asked;
// a directory that cannot be read is counted and the search goes on.
class SearchHost final : public ScanHost {
public:
    SearchHost(ScanHost& outer, std::uint64_t& unreadable)
        : m_outer(outer)
        , m_unreadable(unreadable) { }

    void SetStatusText(const std::string&) override { }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override { m_outer.Pump(); }
    // Once for the whole search: a Stop ends all of it, not one start.
    void ClearStop() override { }
    bool StopRequested() override { return m_outer.StopRequested(); }
    Answer Ask(const Prompt& prompt) override {
        if (const auto* error = std::get_if<AccessError>(&prompt); error && error->directory)
            ++m_unreadable;
        return Answer::No;
    }
    double Clock() override { return m_outer.Clock(); }
    ScanCounts* Counts() override { return m_outer.Counts(); }

private:
    ScanHost& m_outer;
    std::uint64_t& m_unreadable;
};

} // namespace velmora

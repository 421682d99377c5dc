#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora {

// An immutable byte string shared by reference. A child's sParent and its
// parent's sPath are one allocation, which keeps a store of millions of items
// small and makes "same key" usually a pointer comparison. Bytes are kept
// exactly as given (paths need not be UTF-8); the data is always followed by a
// NUL so it can be handed to the kernel.
class Text {
public:
    Text() noexcept = default;
    explicit Text(std::string_view s);
    explicit Text(const char* s)
        : Text(std::string_view(s)) { }
    explicit Text(const std::string& s)
        : Text(std::string_view(s)) { }
    // A text that is never freed and whose copies count no references: the
    // few every item carries (its type) would otherwise take an atomic add
    // per item, which waits for the scan's pending stores.
    static Text Lasting(std::string_view s);
    Text(const Text& other) noexcept
        : m_rep(other.m_rep) {
        retain();
    }
    Text(Text&& other) noexcept
        : m_rep(other.m_rep) {
        other.m_rep = nullptr;
    }
    ~Text() {
        if (m_rep)
            release();
    }

    Text& operator=(const Text& other) noexcept {
        if (m_rep != other.m_rep) {
            release();
            m_rep = other.m_rep;
            retain();
        }
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            release();
            m_rep = other.m_rep;
            other.m_rep = nullptr;
        }
        return *this;
    }
    Text& operator=(std::string_view s) { return *this = Text(s); }

    std::string_view view() const noexcept {
        return m_rep ? std::string_view(data(), m_rep->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* c_str() const noexcept { return m_rep ? data() : ""; }
    std::size_t size() const noexcept { return m_rep ? m_rep->size : 0; }
    bool empty() const noexcept { return m_rep == nullptr; }

    // True when both name the same allocation; equal texts may still differ here.
    bool sharesWith(const Text& other) const noexcept { return m_rep == other.m_rep; }

    friend bool operator==(const Text& a, const Text& b) noexcept { return a.m_rep == b.m_rep || a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }

private:
    struct Rep {
        std::atomic<std::uint32_t> refs;
        std::uint32_t size;
    };
    const char* data() const noexcept { return reinterpret_cast<const char*>(m_rep + 1); }
    static constexpr std::uint32_t kLasting = UINT32_MAX;
    void retain() const noexcept {
        if (m_rep && m_rep->refs.load(std::memory_order_relaxed) != kLasting)
            m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Rep* m_rep = nullptr;
};

} // namespace velmora

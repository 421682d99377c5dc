#include "model/Text.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace velmora {

Text::Text(std::string_view s) {
    if (s.empty())
        return;
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Text too long");
    void* raw = ::operator new(sizeof(Rep) + s.size() + 1);
    m_rep = new (raw) Rep { { 1 }, static_cast<std::uint32_t>(s.size()) };
    char* chars = reinterpret_cast<char*>(m_rep + 1);
    std::memcpy(chars, s.data(), s.size());
    chars[s.size()] = '\0';
}

Text Text::Lasting(std::string_view s) {
    Text text(s);
    if (text.m_rep)
        text.m_rep->refs.store(kLasting, std::memory_order_relaxed);
    return text;
}

void Text::release() noexcept {
    if (m_rep && m_rep->refs.load(std::memory_order_relaxed) != kLasting
        && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_rep->~Rep();
        ::operator delete(m_rep);
    }
    m_rep = nullptr;
}

} // namespace velmora

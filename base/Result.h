#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora {

// What went wrong, as the layer that met it knows it: the system's error
// number where there is one, the path it concerns and what was being done.
// The window puts it in words; nothing below it writes a message.
// A name or value in double quotes, as the messages name them.
std::string Quoted(std::string_view text);

struct Failure {
    int error = 0; // errno; 0 when the reason is not the system's
    std::string path;
    // What was being done ("reading", "opening the trash"), or the reason
    // itself when error is 0.
    std::string what;
    // A rule forbids it (a mount point to the trash), not a failure met.
    bool refused = false;

    static Failure System(int error, std::string path, std::string what = {}) {
        return Failure { error, std::move(path), std::move(what) };
    }
    static Failure Said(std::string reason, std::string path = {}) {
        return Failure { 0, std::move(path), std::move(reason) };
    }
    static Failure Refusal(std::string reason) {
        Failure failure = Said(std::move(reason));
        failure.refused = true;
        return failure;
    }
    // The system's words for error, else what.
    std::string Reason() const;
    // "PATH: REASON", or the reason alone without a path.
    std::string Message() const;
};

// A value or the failure that kept it from being made: one way to fail for
// every layer (std::expected is C++23).
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) { }
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure)) { }

    bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& operator*() & { return std::get<0>(m_state); }
    const T& operator*() const& { return std::get<0>(m_state); }
    T&& operator*() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    const Failure& Error() const& { return std::get<1>(m_state); }
    Failure&& Error() && { return std::get<1>(std::move(m_state)); }
    T ValueOr(T otherwise) const& { return Ok() ? **this : std::move(otherwise); }

private:
    std::variant<T, Failure> m_state;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : m_failure(std::move(failure)) { }

    bool Ok() const { return !m_failure; }
    explicit operator bool() const { return Ok(); }
    const Failure& Error() const& { return *m_failure; }
    Failure&& Error() && { return std::move(*m_failure); }

private:
    std::optional<Failure> m_failure;
};

#define VELMORA_JOIN_(a, b) a##b
#define VELMORA_JOIN(a, b) VELMORA_JOIN_(a, b)

// VELMORA_TRY(auto name, Call()): name is Call()'s value, or the function
// returns Call()'s failure.
#define VELMORA_TRY(declaration, expression) VELMORA_TRY_(VELMORA_JOIN(tried_, __LINE__), declaration, expression)
#define VELMORA_TRY_(held, declaration, expression)                                                                    \
    auto held = (expression);                                                                                          \
    if (!held)                                                                                                         \
        return std::move(held).Error();                                                                                \
    declaration = std::move(*held)

// VELMORA_CHECK(Call()): the function returns Call()'s failure, if any.
#define VELMORA_CHECK(expression)                                                                                      \
    do {                                                                                                               \
        if (auto held = (expression); !held)                                                                           \
            return std::move(held).Error();                                                                            \
    } while (false)

} // namespace velmora

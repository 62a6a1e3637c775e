#pragma once
// A value or an error, spelled like std::expected so one alias can switch to it later.
// Failures are carried back to the caller as values; nothing here throws. The error is an Error
// unless a caller needs more than a code and a text.

#include <string>
#include <utility>
#include <variant>

namespace base {

// An error: a numeric code (an OS error code where one exists, else 0) and a text.
// The text is what callers show; it never carries secrets.
struct Error {
    int code = 0;
    std::string message;
};

inline Error make_error(std::string message, int code = 0) { return Error{code, std::move(message)}; }

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_v(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_v.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(m_v); }
    T const& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    E const& error() const { return std::get<1>(m_v); }
    template <typename U>
    T value_or(U&& fallback) const { return has_value() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, E> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}
    bool has_value() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    Error const& error() const { return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

using Status = Result<void>;

}  // namespace base

#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace orvelle {

// Outcome of an operation that can fail. No exception crosses a core API: callers test ok() and
// show error() to the user (a message box in the windows, stderr in the command-line tool).
class [[nodiscard]] Status
{
public:
    Status() = default;
    static Status failure(QString text)
    {
        Status s;
        s.m_ok = false;
        s.m_error = std::move(text);
        return s;
    }
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString& error() const { return m_error; }

private:
    bool m_ok = true;
    QString m_error;
};

template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status failed) : m_error(failed.error()) {}
    static Result failure(QString text) { return Result(Status::failure(std::move(text))); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }
    T& value() { return *m_value; }
    const T& value() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    Status status() const { return ok() ? Status() : Status::failure(m_error); }

private:
    std::optional<T> m_value;
    QString m_error;
};

} // namespace orvelle

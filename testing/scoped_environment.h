#pragma once
// One environment variable set (or removed, for a null value) for the life of the value, and
// put back as it was afterwards.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kv::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        value ? qputenv(name, QByteArray(value)) : qunsetenv(name);
    }
    ~ScopedEnvironment() { m_old ? qputenv(m_name, *m_old) : qunsetenv(m_name); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

} // namespace kv::testing

#pragma once
// A user-defaults domain that lives only in memory: for tests, and for a process that must
// not write a file. flush() counts its calls so tests can see that a flush was asked for.

#include "platform/user_defaults.h"

namespace kv {

class MemoryUserDefaults final : public MapUserDefaults {
public:
    std::expected<void, QString> flush() override
    {
        ++m_flushCount;
        return {};
    }
    int flushCount() const { return m_flushCount; }
    int changeCount() const { return m_changeCount; }

private:
    void changed() override { ++m_changeCount; }
    int m_flushCount = 0;
    int m_changeCount = 0;
};

} // namespace kv

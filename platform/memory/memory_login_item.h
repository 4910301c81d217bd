#pragma once
// A login item that lives in memory; `refuse` makes every change fail, as a desktop without
// an autostart folder would.

#include "platform/login_item.h"

namespace kv {

class MemoryLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return m_enabled; }
    std::expected<void, QString> setEnabled(bool enabled) override
    {
        ++m_changeRequests;
        if (m_refuse)
            return std::unexpected(QStringLiteral("The login item could not be changed."));
        m_enabled = enabled;
        return {};
    }
    void setRegistered(bool enabled) { m_enabled = enabled; }
    void setRefuse(bool refuse) { m_refuse = refuse; }
    int changeRequests() const { return m_changeRequests; }

private:
    bool m_enabled = false;
    bool m_refuse = false;
    int m_changeRequests = 0;
};

} // namespace kv

#pragma once
// Ties an observation to its owner's lifetime: the owner keeps the token, and dropping the
// token ends the observation. Holds either a Qt connection or one of our Subscriptions.

#include "platform/subscription.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace kv {

class NotificationToken {
public:
    NotificationToken() = default;
    explicit NotificationToken(QMetaObject::Connection connection) : m_connection(std::move(connection)) {}
    explicit NotificationToken(Subscription subscription) : m_subscription(std::move(subscription)) {}
    NotificationToken(NotificationToken&& other) noexcept
        : m_connection(std::exchange(other.m_connection, {})), m_subscription(std::move(other.m_subscription)) {}
    NotificationToken& operator=(NotificationToken&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_connection = std::exchange(other.m_connection, {});
            m_subscription = std::move(other.m_subscription);
        }
        return *this;
    }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;
    ~NotificationToken() { reset(); }

    void reset()
    {
        if (m_connection)
            QObject::disconnect(m_connection);
        m_connection = {};
        m_subscription.reset();
    }
    bool isActive() const { return static_cast<bool>(m_connection) || m_subscription.isActive(); }

private:
    QMetaObject::Connection m_connection;
    Subscription m_subscription;
};

} // namespace kv

#pragma once
// A status item that only remembers: what it shows, and clicks a test makes. Main thread.

#include "platform/status_item.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QRect>

namespace kv {

class MemoryStatusItem final : public StatusItem {
public:
    explicit MemoryStatusItem(StatusItemIdentity identity) : m_identity(std::move(identity)) {}

    const StatusItemIdentity& identity() const override { return m_identity; }
    void setIcon(const QIcon& icon) override { m_icon = icon; }
    const QIcon& icon() const { return m_icon; }
    void setToolTip(const QString& text) override { m_toolTip = text; }
    QString toolTip() const override { return m_toolTip; }
    void setMenu(QMenu* menu) override { m_menu = menu; }
    QMenu* menu() const override { return m_menu; }
    void setVisible(bool visible) override { m_visible = visible; }
    bool isVisible() const override { return m_visible; }
    QRect geometry() const override { return {}; }

    // The desktop reporting a click on the item.
    void activate(Activation activation)
    {
        if (onActivated)
            onActivated(activation);
    }

private:
    StatusItemIdentity m_identity;
    QIcon m_icon;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    bool m_visible = false;
};

} // namespace kv

#pragma once
// The desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts) as a test
// serves it on a bus of its own: sessions, bound shortcuts with their preferred triggers, a
// dialog the "user" can dismiss, and presses sent as Activated and Deactivated signals. It owns
// org.freedesktop.portal.Desktop on its own connection, so the program under test talks to it
// as to a real portal.

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace kv::testing {

class FakeShortcutsPortal {
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;
    };
    // `busAddress`: the test's private bus. False from isServing() when the name was not taken.
    explicit FakeShortcutsPortal(const QString& busAddress);
    ~FakeShortcutsPortal();
    FakeShortcutsPortal(const FakeShortcutsPortal&) = delete;
    FakeShortcutsPortal& operator=(const FakeShortcutsPortal&) = delete;

    bool isServing() const { return m_serving; }
    // The user dismisses the next dialogs: BindShortcuts answers 1.
    void setDismissesDialog(bool dismisses);
    // The trigger the user is said to have chosen, as BindShortcuts describes it.
    void setTriggerDescription(const QString& description);

    int bindCount() const;
    // The shortcuts of the latest BindShortcuts call.
    std::vector<Shortcut> boundShortcuts() const;
    QString sessionPath() const;
    bool sessionClosed() const;

    void press(const QString& shortcutID);
    void release(const QString& shortcutID);

    struct State;

private:
    QDBusConnection m_connection;
    std::shared_ptr<State> m_state;
    std::unique_ptr<class FakePortalObject> m_object;
    bool m_serving = false;
};

} // namespace kv::testing

/*
 * Tracks the desktop's icon theme name through the settings portal on D-Bus. The constructor
 * subscribes to changes and then starts a chain of asynchronous reads, one setting at a time,
 * until one gives a usable name. Replies and change signals both pass through decodeThemeName and
 * end in update, which stores the name and tells the observers. Until a usable value arrives, or
 * when the bus isn't connected, themeName stays empty.
 */
#include "platform/icon_theme_name.h"

#include "platform/linux/portal_settings.h"
#include "platform/observable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

namespace kv {

namespace {

constexpr char kIconService[] = "org.freedesktop.portal.Desktop";
constexpr char kIconPath[] = "/org/freedesktop/portal/desktop";
constexpr char kIconInterface[] = "org.freedesktop.portal.Settings";

struct ThemeSetting {
    const char* ns;
    const char* key;
};
// GNOME and its relatives first, then KDE.
constexpr ThemeSetting kThemeSettings[] = {{"org.gnome.desktop.interface", "icon-theme"},
                                           {"org.kde.kdeglobals.Icons", "Theme"}};

// Gives nothing both for a value that isn't a string and for a string iconThemeFolderName refuses,
// so callers need only one check.
std::optional<QString> decodeThemeName(QVariant value)
{
    value = portal::unwrapSetting(std::move(value));
    if (value.userType() != QMetaType::QString)
        return std::nullopt;
    return iconThemeFolderName(value.toString());
}

class PortalIconThemeName final : public QObject, public IconThemeNameSource {
public:
    explicit PortalIconThemeName(QDBusConnection bus)
    {
        if (!bus.isConnected())
            return;
        qRegisterMetaType<QDBusVariant>();
        // Subscribed before the first read goes out, so a change made while the read is under way
        // is still heard.
        bus.connect(QLatin1String(kIconService), QLatin1String(kIconPath), QLatin1String(kIconInterface),
                    QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        read(bus, 0);
    }

    std::optional<QString> themeName() const override { return m_name; }
    Subscription observe(std::function<void(const QString&)> callback) override { return m_observers.add(std::move(callback)); }

private:
    Q_OBJECT
public Q_SLOTS:
    // Public: the bus only delivers signals to public slots.
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        // A value that doesn't decode leaves the last good name in place.
        for (const ThemeSetting& setting : kThemeSettings)
            if (ns == QLatin1String(setting.ns) && key == QLatin1String(setting.key))
                if (auto name = decodeThemeName(value.variant()))
                    update(*name);
    }

private:
    // Tries the settings in table order: an error or unusable value at index 0 leads to index 1,
    // and a failure there to index 2, which equals the table's size and ends the chain.
    void read(QDBusConnection bus, std::size_t index)
    {
        if (index >= std::size(kThemeSettings))
            return; // no portal or no such setting: the name stays unknown
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kIconService), QLatin1String(kIconPath),
                                                              QLatin1String(kIconInterface), QStringLiteral("Read"));
        message << QLatin1String(kThemeSettings[index].ns) << QLatin1String(kThemeSettings[index].key);
        // The call gives up after 2000 ms. The watcher is a child of this object, so a reply that
        // comes after destruction runs no callback.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus, index](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QVariant> reply = *w;
            if (!reply.isError())
                if (auto name = decodeThemeName(reply.value())) {
                    update(*name);
                    return;
                }
            read(bus, index + 1);
        });
    }

    void update(const QString& name)
    {
        // An empty m_name equals no string, so the first name is always announced; repeats are
        // not.
        if (m_name == name)
            return;
        // Stored before notifying, so an observer that calls themeName sees the new name.
        m_name = name;
        m_observers.notify(name);
    }

    std::optional<QString> m_name;
    ObserverList<QString> m_observers;
};

} // namespace

std::optional<QString> iconThemeFolderName(const QString& raw)
{
    const QString name = raw.trimmed();
    // Only a single path component passes: " Adwaita " becomes "Adwaita", while "a/b" and ".." are
    // refused. The size counts UTF-16 units, not bytes.
    if (name.isEmpty() || name.size() > 255 || name.contains(u'/') || name == u"." || name == u".." || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

std::unique_ptr<IconThemeNameSource> IconThemeNameSource::portal()
{
    return std::make_unique<PortalIconThemeName>(QDBusConnection::sessionBus());
}

std::unique_ptr<IconThemeNameSource> IconThemeNameSource::portalOnBus(const QString& address)
{
    // Qt shares connections by name, so the address in the name keeps different buses apart.
    return std::make_unique<PortalIconThemeName>(
        QDBusConnection::connectToBus(address, QStringLiteral("kestrova-icon-theme-") + address));
}

} // namespace kv

#include "portal_icon_theme_name.moc"

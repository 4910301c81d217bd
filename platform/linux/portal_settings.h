#pragma once
// The freedesktop desktop portal: where it answers, the path of a request it answers later, and
// how the settings portal's values arrive.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QString>
#include <QDBusVariant>
#include <QVariant>

namespace kv::portal {

inline constexpr char kService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
inline constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";

// The portal names a request after the caller and its token: listening there before the call
// keeps a quick Response from getting lost.
inline QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// A setting's value, which comes wrapped in one or two variants depending on the portal's version.
inline QVariant unwrapSetting(QVariant value)
{
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        qvariant_cast<QDBusArgument>(value) >> inner;
        value = inner.variant();
    }
    return value;
}

} // namespace kv::portal

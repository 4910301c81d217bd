#pragma once
// The freedesktop settings portal: where it answers, and how its values arrive.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QVariant>

namespace kv::portal {

inline constexpr char kService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";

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

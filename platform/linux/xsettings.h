#pragma once
// The XSETTINGS protocol's settings blob (the `_XSETTINGS_SETTINGS` property of the
// `_XSETTINGS_Sn` selection owner), as the settings daemons of Xfce, MATE, Cinnamon and LXQt
// publish it on X11 desktops without the settings portal.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kv::xsettings {

// The text value of the setting `name` ("Net/IconThemeName"); none when the blob is cut short,
// names no such setting, or holds it as a number or a colour.
std::optional<QString> stringSetting(const QByteArray& blob, QByteArrayView name);

} // namespace kv::xsettings

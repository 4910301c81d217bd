#include "core/launch_at_login.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLaunchAtLogin, "com.kestrova.launchatlogin")

namespace kv {

void setLaunchAtLogin(LoginItem& loginItem, bool enabled)
{
    // A switched-off entry (Hidden=true) counts as not enabled, so enabling writes it again.
    if (loginItem.isEnabled() == enabled)
        return;
    if (auto changed = loginItem.setEnabled(enabled); !changed)
        qCWarning(lcLaunchAtLogin).noquote() << QStringLiteral("Kestrova: launch-at-login change failed: ") + changed.error();
}

} // namespace kv

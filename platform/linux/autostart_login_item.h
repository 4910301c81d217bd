#pragma once
// The login item as an XDG autostart entry: ~/.config/autostart/com.lornquist.kestrova.desktop.
// Enabled means the entry exists and is not switched off with "Hidden=true" or
// "X-GNOME-Autostart-enabled=false".

#include "platform/login_item.h"
#include "platform/paths.h"

namespace kv {

class AutostartLoginItem final : public LoginItem {
public:
    // `executable` is the program the entry starts.
    AutostartLoginItem(const Paths& paths, QString executable);
    bool isEnabled() const override;
    std::expected<void, QString> setEnabled(bool enabled) override;
    QString entryPath() const;
    // An entry an earlier version wrote started the program with no argument, which opens the
    // palette at login where the session does not say it autostarted the program; such an entry
    // is written anew. An entry the user changed is left as it is.
    void upgradeEarlierEntry();

private:
    QByteArray execLine(bool background) const;

    Paths m_paths;
    QString m_executable;
};

} // namespace kv

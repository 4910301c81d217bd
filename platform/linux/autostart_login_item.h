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

private:
    Paths m_paths;
    QString m_executable;
};

} // namespace kv

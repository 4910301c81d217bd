#pragma once
// Makes the login-item registration match the user's wish. A failure is only logged
// ("Kestrova: launch-at-login change failed: …"); the setting keeps its new value.

#include "platform/login_item.h"

namespace kv {

void setLaunchAtLogin(LoginItem& loginItem, bool enabled);

} // namespace kv

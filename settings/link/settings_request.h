#pragma once
// Where the settings window is to open and what it is to take over when it opens. Travels in the
// `show` message; the window applies it.
#include "settings/link/wire_json.h"

#include <optional>
#include <variant>

namespace kv {

// Open the window-layout editor on a layout (or on a new capture). The identifier is not sent:
// each decoded copy is a new edit.
struct WindowLayoutEditRequest {
    QUuid id = QUuid::createUuid();
    std::optional<QJsonValue> layout; // the layout's own JSON form, owned by the layouts feature
    bool isCapture = false;
};

struct StoreInstallHandoff {
    QString handle;
    QString name;
    bool operator==(const StoreInstallHandoff&) const = default;
};

using SettingsHandoff = std::variant<WindowLayoutEditRequest, StoreInstallHandoff>;

struct SettingsRequest {
    std::optional<QString> tab;        // the tab's identifier, such as "general"
    std::optional<QJsonObject> target; // {"section": …} or {"row": …}
    std::optional<SettingsHandoff> handoff;
};

QJsonObject encodeSettingsHandoff(const SettingsHandoff& handoff);
wire::Decoded<SettingsHandoff> decodeSettingsHandoff(const QJsonValue& value, const wire::Path& path = {});
QJsonObject encodeSettingsRequest(const SettingsRequest& request);
wire::Decoded<SettingsRequest> decodeSettingsRequest(const QJsonValue& value, const wire::Path& path = {});

} // namespace kv

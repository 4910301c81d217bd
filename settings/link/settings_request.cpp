/*
 * Turns a settings request, and the handoff it may carry, into JSON for the link and back.
 * Encoding leaves out what is not set; decoding accepts what is left out but fails as a whole when
 * a present member has the wrong form. Each decoding step passes a path along, so an error names
 * the place in the message where it arose.
 */
#include "settings/link/settings_request.h"

namespace kv {

QJsonObject encodeSettingsHandoff(const SettingsHandoff& handoff)
{
    // A capture without a layout becomes {"editWindowLayout": {"_0": {"isCapture": true}}}. The
    // edit's identifier is left out.
    if (const auto* edit = std::get_if<WindowLayoutEditRequest>(&handoff)) {
        QJsonObject request{{QStringLiteral("isCapture"), edit->isCapture}};
        if (edit->layout)
            request.insert(QStringLiteral("layout"), *edit->layout);
        return wire::caseObject(QStringLiteral("editWindowLayout"), {{QStringLiteral("_0"), request}});
    }
    // The variant has two alternatives and the first has returned above, so this std::get cannot
    // throw.
    const auto& install = std::get<StoreInstallHandoff>(handoff);
    const QJsonObject payload{{QStringLiteral("handle"), install.handle}, {QStringLiteral("name"), install.name}};
    return wire::caseObject(QStringLiteral("installFromStore"), {{QStringLiteral("_0"), payload}});
}

wire::Decoded<SettingsHandoff> decodeSettingsHandoff(const QJsonValue& value, const wire::Path& path)
{
    auto which = wire::readCase(value, {QStringLiteral("editWindowLayout"), QStringLiteral("installFromStore")}, path);
    if (!which)
        return std::unexpected(which.error());
    auto inner = wire::readMember(which->payload, QStringLiteral("_0"), which->payloadPath, wire::readObject);
    if (!inner)
        return std::unexpected(inner.error());
    // Errors about the members read below point beneath "_0", not at the case as a whole.
    const wire::Path at = which->payloadPath.child(QStringLiteral("_0"));
    if (which->name == QLatin1String("editWindowLayout")) {
        WindowLayoutEditRequest edit;
        auto capture = wire::readMember(*inner, QStringLiteral("isCapture"), at, wire::readBool);
        if (!capture)
            return std::unexpected(capture.error());
        edit.isCapture = *capture;
        // Taken over unchecked, whatever JSON it is; absent stays empty.
        edit.layout = wire::optionalMember(*inner, QStringLiteral("layout"));
        return edit;
    }
    auto handle = wire::readMember(*inner, QStringLiteral("handle"), at, wire::readString);
    if (!handle)
        return std::unexpected(handle.error());
    auto name = wire::readMember(*inner, QStringLiteral("name"), at, wire::readString);
    if (!name)
        return std::unexpected(name.error());
    return StoreInstallHandoff{*handle, *name};
}

QJsonObject encodeSettingsRequest(const SettingsRequest& request)
{
    QJsonObject object;
    // A request with nothing set encodes as an empty object, which decodes back to an empty
    // request.
    if (request.tab)
        object.insert(QStringLiteral("tab"), *request.tab);
    if (request.target)
        object.insert(QStringLiteral("target"), *request.target);
    if (request.handoff)
        object.insert(QStringLiteral("handoff"), encodeSettingsHandoff(*request.handoff));
    return object;
}

wire::Decoded<SettingsRequest> decodeSettingsRequest(const QJsonValue& value, const wire::Path& path)
{
    auto object = wire::readObject(value, path);
    if (!object)
        return std::unexpected(object.error());
    SettingsRequest request;
    // A missing tab is fine, but one that is present and not a string fails the whole request.
    if (auto tab = wire::optionalMember(*object, QStringLiteral("tab"))) {
        auto text = wire::readString(*tab, path.child(QStringLiteral("tab")));
        if (!text)
            return std::unexpected(text.error());
        request.tab = *text;
    }
    if (auto target = wire::optionalMember(*object, QStringLiteral("target"))) {
        const wire::Path at = path.child(QStringLiteral("target"));
        // Checks that the target is one of the two known cases. What the case holds is not
        // examined here.
        auto which = wire::readCase(*target, {QStringLiteral("section"), QStringLiteral("row")}, at);
        if (!which)
            return std::unexpected(which.error());
        // Keeps the whole object with its case name, as encoding writes it back unchanged. The
        // conversion is sound because readCase has accepted the value.
        request.target = target->toObject();
    }
    if (auto handoff = wire::optionalMember(*object, QStringLiteral("handoff"))) {
        auto decoded = decodeSettingsHandoff(*handoff, path.child(QStringLiteral("handoff")));
        if (!decoded)
            return std::unexpected(decoded.error());
        request.handoff = std::move(*decoded);
    }
    return request;
}

} // namespace kv

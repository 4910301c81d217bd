/*
 * Turns a message or a running task into a pill view and hands it to the presenter. The accessory
 * alone decides glyph and tint: progress has fixed ones, and a tone message takes them from its
 * tone.
 */
#include "palette/kit/message_hud.h"

#include "palette/kit/ui/message_hud_view.h"

namespace kv::kit {

QString messageHUDGlyph(const MessageHUDAccessory& accessory)
{
    // Progress is tested first because its tone is merely a neutral filler, which would otherwise
    // select the info glyph.
    if (accessory.kind == MessageHUDAccessory::Kind::progress)
        return QStringLiteral("progress.indicator");
    switch (accessory.tone) {
    case DialogTone::neutral: return QStringLiteral("info");
    case DialogTone::success: return QStringLiteral("checkmark");
    case DialogTone::danger: return QStringLiteral("exclamationmark");
    }
    return {};
}

DynamicColor messageHUDTint(const MessageHUDAccessory& accessory)
{
    if (accessory.kind == MessageHUDAccessory::Kind::progress)
        return DesignTokens::statusInfo();
    switch (accessory.tone) {
    case DialogTone::neutral: return DesignTokens::secondaryLabel();
    case DialogTone::success: return DesignTokens::statusSuccess();
    case DialogTone::danger: return DesignTokens::statusDanger();
    }
    return DesignTokens::secondaryLabel();
}

MessageHUDGeometry MessageHUDGeometry::at(double scale)
{
    // Each length is rounded on its own: at scale 1.25 the vertical padding of 10 becomes 12.5 and
    // is drawn as 13.
    const InterfaceMetrics m{scale};
    return {m.scaled(12), m.scaled(10), m.scaled(20), m.scaled(8), m.scaled(420)};
}

MessageHUDController::MessageHUDController(HUDPresenter& presenter, KitEnvironment& environment)
    : m_presenter(presenter), m_environment(environment)
{
}

void MessageHUDController::show(const QString& message, DialogTone tone)
{
    auto* view = new MessageHUDView(message, MessageHUDAccessory::forTone(tone), {}, m_environment);
    // A three-line message stays 2.4 + 2 × 2.0 = 6.4 seconds.
    m_presenter.present(view, std::nullopt, true, false, messageHUDDwell + messageHUDDwellPerExtraLine * (view->lineCount() - 1));
}

void MessageHUDController::showProgress(const QString& message, std::function<void()> onCancel)
{
    // Read before the handler is moved into the view, since a moved-from function no longer tells
    // whether one was given.
    const bool interactive = static_cast<bool>(onCancel);
    auto* view = new MessageHUDView(message, MessageHUDAccessory::progress(), std::move(onCancel), m_environment);
    m_presenter.present(view, std::nullopt, false, interactive);
}

} // namespace kv::kit

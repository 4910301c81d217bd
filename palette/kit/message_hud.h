#pragma once
// The program-wide transient message: a pill near the bottom of the screen with a tone glyph, or
// a progress glyph with an optional cancel handler that turns the pill into a button. A message
// too long for one line wraps onto more lines, and stays longer, rather than being cut: a
// sentence cut before the place it names cannot be acted on.

#include "palette/kit/dialog_request.h"
#include "palette/kit/hud_presenter.h"
#include "palette/kit/kit_environment.h"

#include <functional>

namespace kv::kit {

struct MessageHUDAccessory {
    enum class Kind { tone, progress };
    Kind kind = Kind::tone;
    DialogTone tone = DialogTone::neutral;
    static MessageHUDAccessory forTone(DialogTone t) { return {Kind::tone, t}; }
    static MessageHUDAccessory progress() { return {Kind::progress, DialogTone::neutral}; }
};

// Glyph and tint of an accessory.
QString messageHUDGlyph(const MessageHUDAccessory& accessory);
DynamicColor messageHUDTint(const MessageHUDAccessory& accessory);

// Lengths of the pill at a scale.
struct MessageHUDGeometry {
    double horizontalPadding, verticalPadding, glyphSide, spacing, maxWidth;
    static MessageHUDGeometry at(double scale);
};

// The shared presenter of the message and room HUDs sits 48 points above the screen's bottom
// edge and lets a message stay 2.4 s.
inline constexpr double messageHUDEdgeInset = 48;
inline constexpr double messageHUDDwell = 2.4;
// The dwell of a message that wraps, per line after the first.
inline constexpr double messageHUDDwellPerExtraLine = 2.0;
// Lines shown at most; a longer text is cut at the end of the last.
inline constexpr int messageHUDMaxLines = 8;

class MessageHUDController {
public:
    MessageHUDController(HUDPresenter& presenter, KitEnvironment& environment);
    void show(const QString& message, DialogTone tone);
    void showProgress(const QString& message, std::function<void()> onCancel = {});

private:
    HUDPresenter& m_presenter;
    KitEnvironment& m_environment;
};

} // namespace kv::kit

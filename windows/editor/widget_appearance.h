#pragma once
// The editor's widgets draw their fills from the design tokens, picked by whether the widget
// itself is drawn dark or light (the settings process follows the desktop's palette).

#include "palette/kit/design_tokens.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kv::editor {

inline kit::Appearance appearanceOf(const QWidget& widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128 ? kit::Appearance::dark : kit::Appearance::light;
}

inline QColor overlay(const QWidget& widget, double darkAlpha, double lightAlpha)
{
    return kit::dynamicOverlayColor(darkAlpha, lightAlpha).resolve(appearanceOf(widget));
}

} // namespace kv::editor

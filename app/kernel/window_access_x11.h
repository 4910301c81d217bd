#pragma once
// The toolkit's window as the X11 window manager shows it: positions and sizes are the outer
// frame's, in y-down root coordinates, so that a move lands the frame where the engine asked.

#include "app/kernel/window_access.h"
#include "platform/linux/x11_window_element.h"

namespace kv::ax {

class X11Element final : public WindowElement {
public:
    explicit X11Element(X11WindowElement element) : m_element(element) {}

    std::optional<QPointF> position() const override;
    std::optional<QSizeF> size() const override;
    bool setPosition(QPointF origin) override;
    bool setSize(QSizeF size) override;
    std::optional<bool> isNormalWindow() const override { return m_element.isNormal(); }
    std::optional<bool> isMinimized() const override { return m_element.isMinimized(); }
    std::optional<bool> isFullScreen() const override { return m_element.isFullScreen(); }
    std::optional<QSizeF> minimumSize() const;

    const X11WindowElement& element() const { return m_element; }

private:
    X11WindowElement m_element;
};

} // namespace kv::ax

#pragma once
// The application-wide appearance of a widgets process: every window paints with a light or a
// dark palette as the effective appearance says, at once and again on every later change. The
// palette the application started with is the desktop's own look: it is kept whenever its
// lightness is the one wanted, and a standard palette of the other lightness replaces it
// otherwise. It also sets the launch-time interface timing both processes share: tool tips
// appear after a quarter of a second (the toolkit's own default is 700 ms). Main thread only.
#include "platform/observable.h"
#include "platform/subscription.h"

#include <QIcon>
#include <QPalette>
#include <QStyle>

#include <functional>

namespace kv {

class ApplicationAppearance {
public:
    // Reads the application's palette now, as the one it started with.
    explicit ApplicationAppearance(Observable<bool>& isDark);
    ApplicationAppearance(const ApplicationAppearance&) = delete;
    ApplicationAppearance& operator=(const ApplicationAppearance&) = delete;

    // What the application paints with for the wanted lightness.
    static QPalette paletteFor(bool dark, const QPalette& startPalette);
    static bool isDarkPalette(const QPalette& palette);
    // What the application's style draws a message box's symbol with, for the kinds it answers
    // with an icon (the others, and all of them while unset, are the desktop style's own).
    using MessageBoxSymbols = std::function<QIcon(QStyle::StandardPixmap)>;
    static void setMessageBoxSymbols(MessageBoxSymbols symbols);
    // How long the pointer rests on a widget before its tool tip shows.
    static constexpr int kToolTipDelayMs = 250;

private:
    void apply(bool dark);

    QPalette m_startPalette;
    Subscription m_subscription;
};

} // namespace kv

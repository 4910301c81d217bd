#pragma once
// The menu bar of another program's window: every enabled, visible item with its menu path and
// key binding, and pressing one. GTK and Qt programs publish their menus on the accessibility bus
// (AT-SPI) when it runs; a program whose menu bar was taken out of its window by a menu
// registrar already on the session bus serves it as a D-Bus menu (com.canonical.dbusmenu). Each
// call waits at most 0.2 s and a whole read at most 1 s, so a program that hangs cannot hold the
// caller long; a press never waits for the program to run the item (a modal dialog it opens
// would hold the answer until it closes). One thread at a time.

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace kv {

struct MenuItemRecord {
    int id = 0;         // the item's number within the read that found it
    QStringList path;   // the menus above it, from the menu bar down
    QString title;
    QString shortcut;   // as the program states it ("Ctrl+Shift+S"); empty when none
    friend bool operator==(const MenuItemRecord&, const MenuItemRecord&) = default;
};

class MenuReader {
public:
    enum class Failure { noAccessibilityBus, noApplication, noMenuBar };
    virtual ~MenuReader() = default;
    // `window`: the program's window in front (an X window), 0 when unknown.
    virtual std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid, std::uint32_t window) = 0;
    // Presses an item of the last read; false when it is gone or has no press action. The
    // press is sent, not awaited.
    virtual bool press(int id) = 0;
    // Lets go of the last read's items.
    virtual void release() = 0;

    static std::unique_ptr<MenuReader> atspi();
    // Menus a registrar on the bus (the session bus when `busAddress` is empty) knows by window.
    // `callTimeout` bounds each call to the menu's program; a whole read takes at most five.
    static std::unique_ptr<MenuReader> dbusMenu(const QString& busAddress = {},
                                                std::chrono::milliseconds callTimeout = std::chrono::milliseconds(200));
    // The accessibility bus first, then a registrar's D-Bus menu.
    static std::unique_ptr<MenuReader> desktop();
};

} // namespace kv

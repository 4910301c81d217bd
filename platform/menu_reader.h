#pragma once
// The menu bar of another program's window, as the accessibility bus (AT-SPI) shows it: every
// enabled, visible item with its menu path and key binding, and pressing one. GTK and Qt
// programs publish their menus there when the bus runs. Each call to the bus waits at most
// 0.2 s and a whole read at most 1 s, so a program that hangs cannot hold the caller long.
// Main thread.

#include <QString>
#include <QStringList>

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
    virtual std::expected<std::vector<MenuItemRecord>, Failure> read(std::int64_t pid) = 0;
    // Presses an item of the last read; false when it is gone or refuses.
    virtual bool press(int id) = 0;
    // Lets go of the last read's items.
    virtual void release() = 0;

    static std::unique_ptr<MenuReader> atspi();
};

} // namespace kv

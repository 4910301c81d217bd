#pragma once
// One window as the window switcher lists it, and the switcher's order: windows that are not
// minimised first, then by the front-to-back place of their application, then by application
// name (windows of one application keep the order the window manager listed them in).

#include <QString>

#include <vector>

namespace kv {

struct WindowSwitchEntry {
    int handle = 0;      // the window's number within the sweep that found it, from 0
    QString appName;     // the application's name; its identifier when it has none
    QString bundleID;    // the application's desktop-file ID, else its lower-case WM_CLASS
    QString iconName;    // the application's icon (a theme name or a file); empty when it has none
    QString title;
    bool isMinimized = false;
    int appRank = 0;     // 0 for the application in front; the largest int when it shows nothing

    QString id() const { return QString::number(handle); }
    // The title, or the application's name when the title is blank.
    QString displayTitle() const;
    friend bool operator==(const WindowSwitchEntry&, const WindowSwitchEntry&) = default;
};

// Whether `a` goes before `b` in the switcher order. Two names that differ only in case are
// neither before nor after each other, so the order is not transitive: sort only with
// sortWindowSwitchEntries, which keeps such pairs as they were.
bool windowSwitchEntryBefore(const WindowSwitchEntry& a, const WindowSwitchEntry& b);
// A stable insertion sort into the switcher order.
void sortWindowSwitchEntries(std::vector<WindowSwitchEntry>& entries);

} // namespace kv

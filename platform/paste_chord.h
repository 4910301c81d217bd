#pragma once
// Which keys paste into a window, decided by its X window class (the class part of WM_CLASS).
// Ctrl+V is the paste of ordinary programs; in a terminal it reaches the shell, which reads it
// as "insert the next key literally" and so swallows whatever is typed next. Most terminals
// paste the clipboard with Ctrl+Shift+V. xterm and its kin ignore that chord and paste with
// Shift+Insert, which reads PRIMARY (or CLIPBOARD, depending on their resources), so for them
// the text must be offered on both selections before the keys go out.

#include <QString>
#include <QStringList>

namespace kv {

enum class PasteChord {
    controlV,      // Ctrl+V
    controlShiftV, // Ctrl+Shift+V
    shiftInsert,   // Shift+Insert, with the text on PRIMARY as well as CLIPBOARD
};

// `extraTerminalClasses`: window classes the user named as terminals (compared without case);
// they paste with Ctrl+Shift+V, unless a built-in entry says otherwise.
PasteChord pasteChordFor(const QString& windowClass, const QStringList& extraTerminalClasses);
// The same with the classes of the setting, as last handed to setExtraTerminalClasses.
PasteChord pasteChordFor(const QString& windowClass);

// Main thread; the program calls it at start and whenever the setting changes.
void setExtraTerminalClasses(QStringList classes);

inline bool isTerminalChord(PasteChord chord) { return chord != PasteChord::controlV; }

// The chord as the user presses it, for the sentences that tell them to.
inline QString pasteChordKeys(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::shiftInsert: return QStringLiteral("Shift+Insert");
    case PasteChord::controlV: break;
    }
    return QStringLiteral("Ctrl+V");
}

} // namespace kv

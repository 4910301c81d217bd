#include "platform/paste_chord.h"

#include <QHash>

namespace kv {

namespace {

QStringList& extraClasses()
{
    static QStringList classes;
    return classes;
}

// Class names as the terminals set them (compared in lower case): xterm "XTerm", uxterm
// "UXTerm", rxvt-unicode "URxvt", st "St" (or "st-256color" in some builds), GNOME Terminal
// "Gnome-terminal", WezTerm "org.wezfurlong.wezterm", and so on.
const QHash<QString, PasteChord>& builtIn()
{
    static const QHash<QString, PasteChord> table = [] {
        QHash<QString, PasteChord> t;
        for (const char* name : {"xterm", "uxterm", "rxvt", "urxvt", "urxvtc", "rxvt-unicode", "st", "st-256color",
                                 "stterm", "aterm", "eterm", "mlterm"})
            t.insert(QString::fromLatin1(name), PasteChord::shiftInsert);
        for (const char* name : {"alacritty", "kitty", "foot", "footclient", "gnome-terminal", "gnome-terminal-server",
                                 "konsole", "xfce4-terminal", "mate-terminal", "tilix", "terminator", "lxterminal",
                                 "qterminal", "terminology", "wezterm", "org.wezfurlong.wezterm", "sakura", "guake",
                                 "tilda", "yakuake", "kgx", "org.gnome.console", "ptyxis", "deepin-terminal",
                                 "cool-retro-term", "terminix", "roxterm", "kermit", "termite", "contour"})
            t.insert(QString::fromLatin1(name), PasteChord::controlShiftV);
        return t;
    }();
    return table;
}

} // namespace

PasteChord pasteChordFor(const QString& windowClass, const QStringList& extraTerminalClasses)
{
    const QString name = windowClass.trimmed().toLower();
    if (name.isEmpty())
        return PasteChord::controlV;
    if (const auto it = builtIn().constFind(name); it != builtIn().constEnd())
        return *it;
    // Wayland names a window by its app ID, often reverse-DNS ("org.kde.konsole"): its last
    // part is the name the X11 class had.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        if (const auto it = builtIn().constFind(name.mid(dot + 1)); it != builtIn().constEnd())
            return *it;
    for (const QString& extra : extraTerminalClasses)
        if (extra.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return PasteChord::controlShiftV;
    // Terminals of desktops not listed above mostly say so in their class.
    if (name.endsWith(QLatin1String("terminal")) || name.endsWith(QLatin1String("-term")))
        return PasteChord::controlShiftV;
    return PasteChord::controlV;
}

PasteChord pasteChordFor(const QString& windowClass) { return pasteChordFor(windowClass, extraClasses()); }

void setExtraTerminalClasses(QStringList classes) { extraClasses() = std::move(classes); }

} // namespace kv

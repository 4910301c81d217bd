#include "platform/paste_chord.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(PasteChord, TheWindowClassPicksTheKeysThatPaste)
{
    struct Case {
        const char* windowClass;
        QStringList extra;
        PasteChord chord;
    };
    using C = PasteChord;
    const std::vector<Case> cases{
        // Ordinary programs.
        {"firefox", {}, C::controlV},
        {"Gedit", {}, C::controlV},
        {"", {}, C::controlV},
        // Ctrl+V would reach the shell there: Ctrl+Shift+V, whatever the case of the class.
        {"Gnome-terminal", {}, C::controlShiftV},
        {"konsole", {}, C::controlShiftV},
        {"Alacritty", {}, C::controlShiftV},
        {"kitty", {}, C::controlShiftV},
        {"Xfce4-terminal", {}, C::controlShiftV},
        {"org.wezfurlong.wezterm", {}, C::controlShiftV},
        {"Tilix", {}, C::controlShiftV},
        {"Guake", {}, C::controlShiftV},
        // Wayland app IDs: reverse-DNS names end in the class's name.
        {"foot", {}, C::controlShiftV},
        {"org.kde.konsole", {}, C::controlShiftV},
        {"org.gnome.Ptyxis", {}, C::controlShiftV},
        {"org.mozilla.firefox", {}, C::controlV},
        // An unknown terminal that says so in its class.
        {"Io.elementary.terminal", {}, C::controlShiftV},
        // xterm and its kin ignore Ctrl+Shift+V.
        {"XTerm", {}, C::shiftInsert},
        {"UXTerm", {}, C::shiftInsert},
        {"URxvt", {}, C::shiftInsert},
        {"Rxvt", {}, C::shiftInsert},
        {"St", {}, C::shiftInsert},
        {"st-256color", {}, C::shiftInsert},
        // Classes the user added; a built-in entry keeps its own chord.
        {"Zutty", {}, C::controlV},
        {"Zutty", {"zutty"}, C::controlShiftV},
        {"Zutty", {" Zutty "}, C::controlShiftV},
        {"XTerm", {"XTerm"}, C::shiftInsert},
        {"firefox", {"Zutty"}, C::controlV},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pasteChordFor(QString::fromLatin1(c.windowClass), c.extra), c.chord)
            << c.windowClass << " with " << c.extra.join(u',').toStdString();

    // The setting is what the one-argument form reads.
    setExtraTerminalClasses({QStringLiteral("Zutty")});
    EXPECT_EQ(pasteChordFor(QStringLiteral("zutty")), C::controlShiftV);
    setExtraTerminalClasses({});
    EXPECT_EQ(pasteChordFor(QStringLiteral("zutty")), C::controlV);
}

} // namespace
} // namespace kv

#pragma once
// Picks the backends of typed-keyword observation and synthetic typing once at start: in a
// Wayland session typing goes through the compositor's virtual keyboard where it offers one,
// KWin's fake keys where it grants them, GNOME's remote desktop portal under GNOME, else it is
// refused; in an X11 session the X11 backends serve; elsewhere in-memory ones refuse
// with the sentence the user sees. No Wayland session lets a program watch keys typed into other windows, so keywords
// there are refused even where XWayland would show the keys of X11 programs.

#include "platform/accessible_text.h"
#include "platform/key_synthesizer.h"
#include "platform/keyword_key_source.h"

#include <QString>

#include <memory>

namespace kv {

class WaylandSession;
class X11Session;

struct TextInputBackends {
    std::unique_ptr<KeywordKeySource> keywordKeys;
    std::unique_ptr<KeySynthesizer> keys;
    std::unique_ptr<AccessibleText> accessibleText;
};

// `session` is the program's X session, `wayland` its Wayland connection; null when none could
// be opened.
TextInputBackends makeTextInputBackends(X11Session* session, WaylandSession* wayland = nullptr);

// Whether keys the program makes reach other apps in this session: XTest and XInput on X11, the
// compositor's virtual keyboard in a Wayland session, GNOME's portal once the user allows it.
// The settings process asks it without making the keyboard, so both processes tell the user the
// same.
bool keysReachOtherApps(X11Session* session, WaylandSession* wayland);
// Why keys do not reach other apps, in the user's words; `hasX11`: an X server connection is
// open.
QString keysUnavailableReason(bool hasX11);
// Where keys reach other apps only once the desktop has asked the user (GNOME's remote desktop
// question, which it asks the first time keys are needed after each start): the sentence that
// says so. Empty elsewhere.
QString keysAskedAtFirstUseNote(WaylandSession* wayland);

} // namespace kv

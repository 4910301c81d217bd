#pragma once
// What the user types straight after a global shortcut is meant for the window the shortcut
// opens (Create Note's, Clipboard History's, the AI chat's), which the window manager maps and
// focuses only a moment later: typed meanwhile, the keys went to the window the user was in.
// They are held from the shortcut's press until a window of the program takes the keyboard, and
// then typed into it in order; a shortcut whose action returns with no window shown, nor one
// announced as on its way (WindowOnItsWay), lets them go at once. Main thread only.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>

namespace kv {

class KeywordKeySource;
class TypedKeyHold;

class ShortcutWindowKeys final : public QObject, public QAbstractNativeEventFilter {
public:
    // `keys` holds the keyboard (none: keys are never held, as on Wayland).
    explicit ShortcutWindowKeys(KeywordKeySource* keys);
    ~ShortcutWindowKeys() override;

    // Runs the shortcut's `action`, holding what is typed from now until the window it shows or
    // raises (then or a moment later) has the keyboard, or a few seconds at most (a window
    // manager that keeps the focus elsewhere delays the keys, it does not take them).
    void run(const std::function<void()>& action);
    bool isHolding() const { return static_cast<bool>(m_hold); }
    // The window the held keys are for is another process's, which they cannot be typed into
    // again: they are held on until a window of the process `pid` names (0: none known yet) has
    // the keyboard, or the limit, and then go to `receive` as the text they type. Keys typed after
    // go where the keyboard is. False (and nothing comes) when no keys are held now.
    bool sendHeldKeysToProcess(std::function<qint64()> pid, std::function<void(const QString&)> receive);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void letGo();
    void letGoOnceOwnWindowHasKeyboard();
    // Lets go when no window is shown or on its way: nothing the keys could be meant for.
    void letGoUnlessWindowComes();
    std::shared_ptr<void> awaitAnnouncedWindow();

    KeywordKeySource* m_keys;
    std::shared_ptr<TypedKeyHold> m_hold;
    bool m_windowShown = false; // since the hold began, one that is to take the keyboard
    int m_windowsOnTheirWay = 0; // announced by the actions of this hold, not dropped yet
    std::uint64_t m_holdNumber = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QTimer m_limit;
    std::function<qint64()> m_otherProcess; // whose window the keys are for, as text
    QTimer m_otherProcessWatch;
    QMetaObject::Connection m_focusWatch;
};

} // namespace kv

#pragma once
// The program's ordinary windows (the support window, later the AI chat and command output):
// one controller per window that makes it on first show, brings it forward, closes it on
// Ctrl+W and on Escape where asked, and keeps the set of open windows that puts the program in the task bar.
// Kestrova otherwise lives in the tray and the palette; while one of these windows is open it
// is an ordinary application with a task-bar entry, and it is none again once the last one
// closes. Main thread only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace kv {

class UserDefaults;

// The set of open ordinary windows. While it is not empty the program shows in the task bar.
class ActivationPolicy {
public:
    void windowOpened(QWidget* window);
    void windowClosed(QWidget* window);
    // Closes every window of the set (each through its normal close).
    void closeWindows();
    bool isRegular() const { return !m_openWindows.empty(); }
    std::size_t openWindowCount() const { return m_openWindows.size(); }
    // Told when the program becomes regular or goes back to the tray only.
    std::function<void(bool regular)> onChange;

private:
    std::set<QWidget*> m_openWindows;
};

// Decorates a newly made window before its content goes in.
class WindowChrome {
public:
    virtual ~WindowChrome() = default;
    virtual void apply(QWidget& window) = 0;
};

struct AppWindowSettings {
    QString title;
    QSize contentSize;
    QSize minimumSize;
    bool isResizable = false;
    // Where the frame is kept between showings (in `defaults`); none centres every new window.
    std::optional<QString> autosaveName;
    ActivationPolicy* activation = nullptr;
    bool closesOnEscape = false;
    std::function<void()> onClose;
    UserDefaults* defaults = nullptr;
    // The window is mapped before its content is built: the window manager frames and maps it
    // meanwhile, and the content's first frame follows at once. For a fixed size only.
    bool mapsBeforeContent = false;
    // Ctrl+W, the desktop's shortcut for closing a window, closes it; off where the window's
    // keys may be recorded as a shortcut of their own.
    bool closesOnCloseShortcut = true;
};

class AppWindowController final : public QObject {
public:
    explicit AppWindowController(AppWindowSettings settings);
    ~AppWindowController() override;

    // Makes the window around the content `makeContent` builds, unless it exists already.
    // True when this call made it.
    bool show(const std::function<QWidget*()>& makeContent, std::shared_ptr<WindowChrome> chrome = {}, bool activate = true);
    // Shows, restores and focuses the existing window.
    void bringToFront();
    void close();
    QWidget* window() const { return m_window.data(); }
    const AppWindowSettings& settings() const { return m_settings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();
    QString frameKey() const;
    // Kept as it changes too, not only at a close: a quit with the window open keeps it.
    void saveFrame();

    AppWindowSettings m_settings;
    QPointer<QWidget> m_window;
    std::shared_ptr<WindowChrome> m_chrome;
    QTimer* m_frameSave = nullptr;
};

} // namespace kv

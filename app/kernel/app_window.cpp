/*
 * Keeps one top-level window per controller and a shared set of the windows that are open. Showing
 * builds and places the window, then registers it with the set. From then on an event filter on
 * the window drives the rest: moves and resizes start a delayed save of the frame, keys may close
 * it, and its close event leads to the clean-up. The set reports a change only when it stops or
 * starts being empty. A closed window is gone for good, and the next showing builds a new one.
 */
#include "app/kernel/app_window.h"
#include "palette/kit/ui/window_fit.h"

#include "platform/user_defaults.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

void ActivationPolicy::windowOpened(QWidget* window)
{
    const bool wasRegular = isRegular();
    m_openWindows.insert(window);
    if (!wasRegular && onChange)
        onChange(true);
}

void ActivationPolicy::windowClosed(QWidget* window)
{
    // A window not in the set erases nothing, so a repeated call reports no second change.
    if (m_openWindows.erase(window) && m_openWindows.empty() && onChange)
        onChange(false);
}

void ActivationPolicy::closeWindows()
{
    // Iterates over a copy, because closing a window comes back through windowClosed() and erases
    // it from the set.
    const std::set<QWidget*> open = m_openWindows;
    for (QWidget* window : open)
        window->close();
}

AppWindowController::AppWindowController(AppWindowSettings settings) : m_settings(std::move(settings))
{
    m_frameSave = new QTimer(this);
    m_frameSave->setSingleShot(true);
    m_frameSave->setInterval(400); // the end of a drag, not each step of it
    connect(m_frameSave, &QTimer::timeout, this, [this] { saveFrame(); });
}

AppWindowController::~AppWindowController()
{
    // Destruction does not pass through windowWillClose(), so onClose is not called. The frame is
    // saved first, while the window still exists and is visible.
    if (m_window) {
        saveFrame();
        m_window->removeEventFilter(this);
        if (m_settings.activation)
            m_settings.activation->windowClosed(m_window);
        delete m_window.data();
    }
}

QString AppWindowController::frameKey() const
{
    return QStringLiteral("NSWindow Frame ") + m_settings.autosaveName.value_or(QString());
}

bool AppWindowController::show(const std::function<QWidget*()>& makeContent, std::shared_ptr<WindowChrome> chrome, bool activate)
{
    if (m_window) {
        if (activate)
            bringToFront();
        return false;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (!m_settings.isResizable)
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    auto* window = new QWidget(nullptr, flags);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(m_settings.title);
    window->setMinimumSize(kit::honouredMinimumSize(m_settings.minimumSize));
    if (m_settings.isResizable)
        window->resize(m_settings.contentSize);
    else
        window->setFixedSize(m_settings.contentSize);
    if (chrome)
        chrome->apply(*window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only a fixed-size window can be mapped first; a resizable one gets its content first even
    // when mapsBeforeContent is set.
    const bool contentFirst = !m_settings.mapsBeforeContent || m_settings.isResizable;
    if (contentFirst)
        if (QWidget* content = makeContent ? makeContent() : nullptr)
            layout->addWidget(content);
    bool restored = false;
    if (m_settings.autosaveName && m_settings.defaults)
        if (const auto saved = m_settings.defaults->value(frameKey()))
            if (const auto* bytes = saved->asData())
                restored = window->restoreGeometry(*bytes);
    // Also reached when saved bytes exist but restoreGeometry() rejects them. A 300x200 window on
    // a free area of 1920x1080 at the origin lands at (810, 440).
    if (!restored) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), m_settings.contentSize);
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    kit::fitWindowToScreen(*window); // a large scale factor leaves less room than the design
    // Installed after the window is placed, so the moves and resizes of the set-up do not start a
    // save.
    window->installEventFilter(this);
    m_window = window;
    m_chrome = std::move(chrome);
    if (m_settings.activation)
        m_settings.activation->windowOpened(window);
    if (activate)
        bringToFront();
    else
        window->show();
    if (!contentFirst) {
        // Nothing is painted before the event loop runs again, so the first frame has it all.
        if (QWidget* content = makeContent ? makeContent() : nullptr) {
            layout->addWidget(content);
            // A child added to a parent that is already visible stays hidden until it is shown.
            content->show();
            layout->activate();
        }
    }
    return true;
}

void AppWindowController::bringToFront()
{
    if (!m_window)
        return;
    // Only the minimised state goes: a window maximised before it was minimised stays maximised.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Once more on the next turn: a window manager may map the new window after this request.
    QPointer<QWidget> window = m_window;
    QPointer<AppWindowController> self = this;
    QTimer::singleShot(0, this, [window, self] {
        // By then the window may have been closed and another made in its place; the request is
        // dropped unless it is still the current one.
        if (window && self && self->m_window == window) {
            window->raise();
            window->activateWindow();
        }
    });
}

void AppWindowController::close()
{
    if (m_window)
        m_window->close();
}

void AppWindowController::saveFrame()
{
    // This save covers any that is pending. A hidden window is not saved, so the last stored frame
    // stays.
    m_frameSave->stop();
    if (m_window && m_settings.autosaveName && m_settings.defaults && m_window->isVisible())
        m_settings.defaults->setValue(frameKey(), DefaultsValue::data(m_window->saveGeometry()));
}

void AppWindowController::windowWillClose()
{
    if (!m_window)
        return;
    QWidget* closing = m_window;
    saveFrame();
    closing->removeEventFilter(this);
    // Cleared before the callbacks run, so an onClose that calls show() gets a new window instead
    // of the one closing. The widget deletes itself through WA_DeleteOnClose.
    m_window = nullptr;
    m_chrome.reset();
    if (m_settings.activation)
        m_settings.activation->windowClosed(closing);
    if (m_settings.onClose)
        m_settings.onClose();
}

bool AppWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close) {
            windowWillClose();
        } else if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && m_settings.autosaveName && m_window->isVisible()) {
            // Restarts a running timer: events at 0, 100 and 200 ms give one save, at 600 ms.
            m_frameSave->start();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool escape = m_settings.closesOnEscape && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
            if (escape || (m_settings.closesOnCloseShortcut && key->matches(QKeySequence::Close))) {
                // The close event re-enters this filter and clears m_window, so nothing may use it
                // afterwards.
                m_window->close();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv

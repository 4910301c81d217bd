#include "app/kernel/wayland_frame_settling.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QVersionNumber>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>

#include <cstring>
#include <typeinfo>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcFrameSettling, "com.kestrova.wayland.frames")

// The longest a hide waits for the compositor: a repaint comes within a frame or two where the
// window shows, and a compositor that draws no frame of it never answers.
constexpr int kFrameAnswerMilliseconds = 100;

// Marks a window whose showing and hiding is watched already.
constexpr const char* kFramesWatched = "kestrovaFramesWatched";

} // namespace

std::unique_ptr<WaylandFrameSettling> WaylandFrameSettling::install()
{
    if (QGuiApplication::platformName() != QLatin1StringView("wayland"))
        return nullptr;
    // Later toolkits destroy the callback under a lock on both threads.
    const QVersionNumber toolkit = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    if (toolkit.majorVersion() != 6 || toolkit.minorVersion() != 4)
        return nullptr;
    // The Wayland platform plugin loaded the library privately: it is reached by its name.
    void* library = ::dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* wait = library ? ::dlsym(library, "_ZN15QtWaylandClient14QWaylandWindow16waitForFrameSyncEi") : nullptr;
    if (library)
        ::dlclose(library);
    if (!wait) {
        qCWarning(lcFrameSettling) << "the toolkit's frame wait is not found; a window hidden as its frame is answered may crash the program";
        return nullptr;
    }
    std::unique_ptr<WaylandFrameSettling> settling(new WaylandFrameSettling(reinterpret_cast<FrameWait>(wait)));
    for (QWindow* window : QGuiApplication::allWindows())
        settling->watch(window);
    qApp->installEventFilter(settling.get());
    return settling;
}

WaylandFrameSettling::WaylandFrameSettling(FrameWait wait) : m_wait(wait) {}

WaylandFrameSettling::~WaylandFrameSettling()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void WaylandFrameSettling::watch(QWindow* window)
{
    if (!window || window->property(kFramesWatched).toBool())
        return;
    window->setProperty(kFramesWatched, true);
    // Emitted as a hide begins, before the toolkit lets go of the window's surface.
    QPointer<QWindow> watched(window);
    connect(window, &QWindow::visibleChanged, this, [this, watched](bool visible) {
        if (!visible && watched)
            settle(watched);
    });
}

void WaylandFrameSettling::settle(QWindow* window) const
{
    QPlatformWindow* platform = window ? window->handle() : nullptr;
    if (!platform)
        return;
    // Only the toolkit's own Wayland windows (a window on the screen buffer or on GL): their first
    // base is the QObject of the toolkit's QWaylandWindow, whose member the wait is.
    if (!std::strstr(typeid(*platform).name(), "QtWaylandClient"))
        return;
    void* whole = dynamic_cast<void*>(platform);
    if (!whole || !static_cast<QObject*>(whole)->inherits("QtWaylandClient::QWaylandWindow"))
        return;
    m_wait(whole, kFrameAnswerMilliseconds);
}

bool WaylandFrameSettling::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::PlatformSurface && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        // A window destroyed while shown lets go of its surface as a hidden one does.
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            settle(window);
        else
            watch(window);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv

/*
 * Posts a frame's answer to the application object's event queue.
 */
#include "platform/window_frames.h"

#include <QCoreApplication>

namespace kv {

void answerFrameLater(std::weak_ptr<bool> alive, std::function<void(std::optional<QRect>)> done, std::optional<QRect> landed,
                      std::shared_ptr<void> keep)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !done)
        return;
    QMetaObject::invokeMethod(app, [alive = std::move(alive), done = std::move(done), landed, keep = std::move(keep)] {
        // Checked as the queued call runs, since the owner may go after it was posted.
        if (alive.lock())
            done(landed);
    }, Qt::QueuedConnection);
}

} // namespace kv

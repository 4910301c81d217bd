#pragma once
// Turns every new copy on the desktop into a clipboard history entry. A clipboard that reports
// each new owner is looked at then and again 50 ms later; any other is polled twice a second. A change
// is read off the main thread (clipboard_capture.h decides what it becomes) and handed to the
// store. The snippet injector pauses capture while it borrows the clipboard. Main thread only.

#include "clipboard/clipboard_capture.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class ClipboardStore;

// What the text injector needs of capture while it borrows the clipboard.
class PasteboardCaptureControlling {
public:
    virtual ~PasteboardCaptureControlling() = default;
    virtual bool isCapturing() const = 0;
    virtual void captureChange() = 0;
    virtual void setCapturePaused(bool paused) = 0;
    virtual bool isCapturePaused() const = 0;
    // The injector's own write (its change count, which may be counted on a connection other
    // than capture's): capture does not record it.
    virtual void noteOwnChange(qint64 changeCount) = 0;
};

class ClipboardManager final : public PasteboardCaptureControlling {
public:
    struct Environment {
        // Desktop-file IDs whose copies are not recorded.
        std::function<QStringList()> disabledApps;
        // The desktop-file ID of the active window's application, when known.
        std::function<std::optional<QString>()> source;
        QStringList excludedPrefixes;
        QString home;
        // Whether the clipboard holds what this program wrote through another connection (the
        // text injector's borrowed clipboard and what it puts back); such changes are not recorded.
        std::function<bool()> holdsOwnContents;
    };

    ClipboardManager(ClipboardStore& store, Pasteboard& pasteboard, Scheduler& scheduler, Environment environment);
    ~ClipboardManager() override;

    bool isCapturing() const override { return m_isCapturing; }
    void captureChange() override;
    void noteOwnChange(qint64 changeCount) override;
    void setCapturePaused(bool paused) override;
    bool isCapturePaused() const override { return m_isCapturePaused; }

    // Switching on: what the clipboard holds now is not recorded.
    void start();
    void stop();

    // Told after each change was handled (recorded or skipped); tests wait on it.
    std::function<void()> onChangeHandled;

private:
    void arm();
    void handle(const CapturedCopy& copy, const std::optional<QString>& source, const QUuid& generation);

    ClipboardStore& m_store;
    Pasteboard& m_pasteboard;
    Environment m_environment;
    ScheduledTask m_timer;
    ScheduledTask m_now;
    ScheduledTask m_soon;
    Subscription m_changes;
    std::int64_t m_lastChangeCount = 0;
    bool m_isCapturing = false;
    bool m_isCapturePaused = false;
    bool m_reading = false;
    bool m_stepAgain = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv

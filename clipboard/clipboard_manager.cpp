#include "clipboard/clipboard_manager.h"

#include "clipboard/clipboard_store.h"

#include <chrono>

namespace kv {

using namespace std::chrono_literals;

ClipboardManager::ClipboardManager(ClipboardStore& store, Pasteboard& pasteboard, Scheduler& scheduler, Environment environment)
    : m_store(store), m_pasteboard(pasteboard), m_environment(std::move(environment)), m_timer(scheduler), m_now(scheduler),
      m_soon(scheduler)
{
}

ClipboardManager::~ClipboardManager()
{
    *m_alive = false;
}

void ClipboardManager::start()
{
    if (m_isCapturing)
        return;
    m_isCapturing = true;
    m_lastChangeCount = m_pasteboard.changeCount();
    // The new owner answers as soon as it owns the clipboard, so the copy is read at once (after
    // the notices queued with it, which share one read); the step 50 ms later catches an owner
    // that replaced its contents right after taking the clipboard, and costs one count check
    // otherwise.
    m_changes = m_pasteboard.observeChanges([this] {
        if (!m_isCapturing)
            return;
        m_now.arm(0ms, [this] { captureChange(); });
        m_soon.arm(50ms, [this] { captureChange(); });
    });
    arm();
}

void ClipboardManager::stop()
{
    m_isCapturing = false;
    m_changes = {};
    m_timer.cancel();
    m_now.cancel();
    m_soon.cancel();
}

// A pasteboard that announces every change needs no poll, and the program then sleeps while
// nothing is copied; the others are looked at twice a second.
void ClipboardManager::arm()
{
    if (m_pasteboard.announcesChanges())
        return;
    m_timer.arm(500ms, [this] {
        captureChange();
        if (m_isCapturing)
            arm();
    });
}

void ClipboardManager::setCapturePaused(bool paused)
{
    const bool resumed = m_isCapturePaused && !paused;
    m_isCapturePaused = paused;
    // A copy made during the pause is looked at now, not only at the next change (a polled
    // pasteboard would see it at the next look anyway).
    if (resumed && m_isCapturing && m_pasteboard.announcesChanges())
        m_soon.arm(50ms, [this] { captureChange(); });
}

void ClipboardManager::noteOwnChange(qint64 changeCount)
{
    // Capture counts changes on its own connection, so the injector's count cannot be taken
    // over; a step while the clipboard still holds the injector's contents passes them over.
    (void)changeCount;
    if (m_isCapturing && !m_isCapturePaused && m_environment.holdsOwnContents)
        m_soon.arm(50ms, [this] { captureChange(); });
}

void ClipboardManager::captureChange()
{
    if (m_isCapturePaused)
        return;
    if (m_reading) {
        // One read at a time; the change that arrived meanwhile is looked at right after.
        m_stepAgain = true;
        return;
    }
    const std::int64_t count = m_pasteboard.changeCount();
    if (count == m_lastChangeCount)
        return;
    m_lastChangeCount = count;
    if (m_environment.holdsOwnContents && m_environment.holdsOwnContents()) {
        if (onChangeHandled)
            onChangeHandled();
        return;
    }
    const std::optional<QString> source = m_environment.source ? m_environment.source() : std::nullopt;
    if (source && m_environment.disabledApps && m_environment.disabledApps().contains(*source)) {
        if (onChangeHandled)
            onChangeHandled();
        return;
    }
    const QUuid generation = m_store.captureGeneration();
    const CaptureRules rules{m_environment.excludedPrefixes, m_environment.home, source};
    auto result = std::make_shared<CapturedCopy>();
    m_reading = true;
    std::weak_ptr<bool> alive = m_alive;
    m_pasteboard.read([rules, result](PasteboardReader& reader) { *result = readCopy(reader, rules); },
                      [this, alive, result, source, generation, count] {
                          if (!alive.lock())
                              return;
                          m_reading = false;
                          // A read begun before a pause is the step the injector runs just
                          // before it borrows the clipboard: it holds the user's last copy,
                          // which nothing would read again, as the clipboard later holds only
                          // the injector's contents and its own restoring write. It is kept
                          // unless the clipboard changed owner while it ran, when it may hold
                          // what the injector or its target put there.
                          const bool unchanged = m_pasteboard.changeCount() == count;
                          if (m_isCapturing && (!m_isCapturePaused || unchanged))
                              handle(*result, source, generation);
                          if (onChangeHandled)
                              onChangeHandled();
                          if (std::exchange(m_stepAgain, false))
                              captureChange();
                      });
}

void ClipboardManager::handle(const CapturedCopy& copy, const std::optional<QString>& source, const QUuid& generation)
{
    if (const auto* files = std::get_if<CapturedFiles>(&copy))
        m_store.addFiles(files->paths, source);
    else if (const auto* text = std::get_if<CapturedText>(&copy))
        m_store.addText(text->text, source);
    else if (const auto* image = std::get_if<CapturedImage>(&copy))
        m_store.addImage(image->png, source, generation);
    else if (std::holds_alternative<CapturedTooLong>(copy))
        m_store.noteTextTooLong();
}

} // namespace kv

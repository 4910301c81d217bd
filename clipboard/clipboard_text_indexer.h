#pragma once
// Words in copied images and PDF files become searchable: the text worker runs Inkgleaner on one
// file (nice 19, idle I/O class, 60 s, at most 32,000 bytes of output), and the indexer works
// through the image and file entries without recognised text, newest first, one at a time,
// only while the user has left keyboard and pointer alone for 2 s. Failures are retried 30 s
// later, three times at most until text search is switched on again. Main thread, except the
// worker's run.

#include "clipboard/clipboard_item.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class ClipboardStore;

namespace clipboard_text {

enum class Failure { recognition, outputLimit, cancelled };

inline constexpr std::size_t kOutputLimit = 32000;
inline constexpr std::chrono::seconds kTimeout{60};

enum class Mode { none, image, pdf };
// What the worker reads of an entry: image entries and image files as images, PDF files as PDF,
// anything else not at all.
Mode modeFor(const ClipboardItem& entry, QString* path = nullptr);

// Runs `executable` ("image"|"pdf", path) and reads its standard output. Blocks: call it off
// the main thread. `cancelled` is polled while the worker runs; a true answer ends the worker.
// The time limit runs on `now`, the clock that goes on counting while the computer sleeps
// unless another is given, so a worker left running across a suspend still ends on time.
std::expected<QString, Failure> extract(const QString& executable, Mode mode, const QString& path,
                                        std::chrono::milliseconds timeout, const std::function<bool()>& cancelled,
                                        const std::function<Duration()>& now = {});

// The entry's text: empty without starting anything for entries the worker does not read.
std::expected<QString, Failure> extractEntryText(const QString& executable, const ClipboardItem& entry,
                                                 const std::function<bool()>& cancelled);

// The installed worker beside the program (libexec/kestrova/inkgleaner), else the one of the
// build tree.
QString inkgleanerPath();

} // namespace clipboard_text

class ClipboardTextIndexer {
public:
    struct Services {
        ClipboardStore& store;
        Scheduler& scheduler;
        const Clock& clock;
        // Whether extraction may run now (the user has been idle long enough).
        std::function<bool()> canRun;
        // The extraction, run off the main thread.
        std::function<std::expected<QString, clipboard_text::Failure>(const ClipboardItem&, const std::function<bool()>&)> extract;
    };

    explicit ClipboardTextIndexer(Services services);
    ~ClipboardTextIndexer();

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void wake();
    bool isRunning() const { return m_running; }

private:
    void pass();
    void finish();
    double now() const;

    Services m_services;
    ScheduledTask m_next;
    bool m_enabled = false;
    bool m_running = false;
    bool m_waitingForRetry = false;
    std::shared_ptr<std::atomic_bool> m_cancel;
    QObject m_context;
};

} // namespace kv

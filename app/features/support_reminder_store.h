#pragma once
// When to ask the user, rarely, to support the program: "support-reminder.json" keeps when the
// program was first seen and when the user was last asked; a slow check on the scheduler calls
// `onDue` about once a month while "Remind me occasionally" is on, else at most once a year
// inside a fixed window around the end of November. Main thread only.

#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kv {

class AppSettings;

class SupportReminderStore {
public:
    struct State {
        WallTime firstSeenAt;
        std::optional<WallTime> lastAskedAt;
        friend bool operator==(const State&, const State&) = default;
    };
    struct Window {
        WallTime start;
        WallTime end; // included
    };

    static constexpr std::chrono::seconds askInterval{2'592'000};
    static constexpr std::chrono::seconds retryAfterUnanswered{600};
    static constexpr std::chrono::seconds yearlyCheckInterval{3'600};
    static constexpr std::chrono::seconds firstCheck{60};
    static constexpr std::chrono::seconds yearlyWindowLength{529'200};

    // Loads the state from `applicationSupport`/"support-reminder.json", or starts a fresh one
    // when the file is missing, unreadable or malformed: written at once, or with
    // `writeFreshLater` by `writeFreshState` (at the latest when the store goes).
    SupportReminderStore(const AppSettings& settings, const QString& applicationSupport, const Clock& clock,
                         Scheduler& scheduler, bool writeFreshLater = false);
    ~SupportReminderStore();
    SupportReminderStore(const SupportReminderStore&) = delete;
    SupportReminderStore& operator=(const SupportReminderStore&) = delete;

    std::function<void()> onDue;

    const State& state() const { return m_state; }
    const QString& filePath() const { return m_filePath; }

    // (Re)starts the checks: the first one a minute from now.
    void start();
    // Writes a fresh state the constructor kept back, or one an earlier write failed to save;
    // nothing otherwise.
    void writeFreshState();
    // The same write as work for any thread (the file is written and flushed to disk), empty when
    // there is nothing to write; the state counts as written from here on.
    std::function<void()> freshStateWork();
    void markAsked(WallTime date);
    bool isDue(WallTime now) const;
    // One check; the wait until the next.
    std::chrono::seconds tick();
    // 05:00 UTC on the fourth Thursday of November of `year`, for 147 hours.
    static Window yearlyWindow(int year);

private:
    void schedule(std::chrono::seconds wait);
    QByteArray record() const;
    // False, logged, when the file could not be written.
    static bool writeRecord(const QString& path, const QByteArray& record);
    void write();
    WallTime reference() const { return m_state.lastAskedAt.value_or(m_state.firstSeenAt); }

    const AppSettings& m_settings;
    QString m_filePath;
    const Clock& m_clock;
    State m_state;
    // A state the file does not hold yet: a fresh one kept back, or one whose write failed.
    bool m_stateUnwritten = false;
    ScheduledTask m_pump;
};

} // namespace kv

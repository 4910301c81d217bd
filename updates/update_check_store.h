#pragma once
// The store behind update checks: the build's channel and version, the newest release of the
// channel found by the last successful check, when that was, the automatic schedule (30 s after
// start, then 12 hours after a successful check and 2 hours after a failed one, measured from
// the last success, which the cache keeps across restarts), the announcement of a newer release
// once per version and run, and the version staged for installation at quit. Main thread.

#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "updates/release_model.h"

#include <functional>
#include <memory>

namespace kv::updates {

class UpdateCheckStore {
public:
    // Gets the raw release list; nothing on any failure.
    using Fetch = std::function<void(std::function<void(std::optional<QByteArray>)> done)>;

    UpdateCheckStore(std::optional<QString> bundleIdentifier, std::optional<AppVersion> runningVersion, QString cacheFile,
                     Fetch fetch, Scheduler& scheduler, Clock& clock);
    ~UpdateCheckStore();

    ReleaseChannel channel() const { return m_channel; }
    const std::optional<AppVersion>& runningVersion() const { return m_runningVersion; }
    const std::optional<AvailableRelease>& latest() const { return m_latest.value(); }
    const std::optional<double>& lastCheckedAt() const { return m_lastCheckedAt; } // seconds since 2001
    const std::optional<AppVersion>& installedVersion() const { return m_installedVersion; }
    int checksInFlight() const { return m_checksInFlight.value(); }
    [[nodiscard]] Subscription observeChecksInFlight(std::function<void(const int&)> observer)
    {
        return m_checksInFlight.observe(std::move(observer));
    }

    std::function<void(const AvailableRelease&)> onUpdateAvailable;

    // `done` hears whether the release list was fetched.
    void check(std::function<void(bool)> done = {});
    void scheduleChecks(Duration initialDelay);
    void stopSchedule();
    bool isScheduled() const { return m_scheduled; }
    void setInstalledVersion(std::optional<AppVersion> version);

    enum class OutcomeKind { updated, failed };
    struct InstallOutcome {
        OutcomeKind kind;
        AppVersion version;
        friend bool operator==(const InstallOutcome&, const InstallOutcome&) = default;
    };
    std::optional<InstallOutcome> takeInstallOutcome();
    // "Updated to Kestrova 1.0.1", or that it could not be installed.
    static QString noticeText(const InstallOutcome& outcome);

    // The release newer than the running version, if one is known.
    std::optional<AvailableRelease> newerRelease() const;

    static constexpr Duration kInterval = std::chrono::hours(12);
    static constexpr Duration kRetry = std::chrono::hours(2);
    // The longest single timer of a wait: how late a check may come after a resume.
    static constexpr Duration kWaitSlice = std::chrono::minutes(15);

private:
    void saveCache() const;
    void loadCache();
    void wake();
    // A check whose answer is dropped when `dropped` says so by the time it comes.
    void check(std::function<bool()> dropped, std::function<void(bool)> done);
    // Runs `then` once `delay` has passed, counted through a suspend (see the .cpp).
    void waitThen(Duration delay, std::function<void()> then);
    void waitUntil(WallTime wallDue, MonotonicTime monotonicDue, std::function<void()> then);
    void announce();
    double now() const;

    ReleaseChannel m_channel;
    std::optional<AppVersion> m_runningVersion;
    QString m_cacheFile;
    Fetch m_fetch;
    Scheduler& m_scheduler;
    Clock& m_clock;
    Observable<std::optional<AvailableRelease>> m_latest;
    std::optional<double> m_lastCheckedAt;
    std::optional<AppVersion> m_installedVersion;
    Observable<int> m_checksInFlight{0};
    std::optional<AppVersion> m_announcedVersion;
    ScheduledTask m_pump;
    bool m_scheduled = false;
    std::uint64_t m_scheduleGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv::updates

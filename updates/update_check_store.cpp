/*
 * Keeps the result of the last release check in a JSON cache file and decides when the next
 * automatic check is due. Checks by hand and by schedule go through the same fetch: a good answer
 * replaces the latest release and the check time and is saved, a failed one leaves both as they
 * were. The schedule is a loop in which wake() either waits out the rest of the interval or
 * checks, announces and arms the next wait. stopSchedule() ends the loop and makes the answer to a
 * scheduled request still out count for nothing. The version staged for installation passes
 * through the same cache, so the next start can tell whether it took effect.
 */
#include "platform/whole_save_file.h"
#include "updates/update_check_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcUpdateCheckCache, "com.kestrova.updates.cache")

namespace kv::updates {

UpdateCheckStore::UpdateCheckStore(std::optional<QString> bundleIdentifier, std::optional<AppVersion> runningVersion,
                                   QString cacheFile, Fetch fetch, Scheduler& scheduler, Clock& clock)
    : m_channel(releaseChannel(bundleIdentifier)), m_runningVersion(std::move(runningVersion)),
      m_cacheFile(std::move(cacheFile)), m_fetch(std::move(fetch)), m_scheduler(scheduler), m_clock(clock),
      m_pump(scheduler)
{
    // The folder has to exist before the first saveCache(), which does not create it. Loading
    // comes last because it needs the cache path and fills members already constructed.
    QDir().mkpath(QFileInfo(m_cacheFile).absolutePath());
    loadCache();
}

UpdateCheckStore::~UpdateCheckStore() { *m_alive = false; }

double UpdateCheckStore::now() const
{
    return std::chrono::duration<double>(m_clock.now().time_since_epoch()).count() - kReferenceDateEpoch;
}

// Takes the cache whole or not at all: values are parsed into locals and reach the members only
// after the last one proves well formed. A missing key is fine and leaves that value unset, but a
// key of the wrong type discards the rest too, and the store starts as if it had never checked.
void UpdateCheckStore::loadCache()
{
    QFile file(m_cacheFile);
    // A file over 1 MiB (1048576 bytes) is ignored rather than read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    std::optional<double> checked;
    std::optional<AvailableRelease> latest;
    std::optional<AppVersion> installed;
    if (const QJsonValue value = object.value(QStringLiteral("lastCheckedAt")); !value.isUndefined()) {
        if (!value.isDouble())
            return;
        checked = value.toDouble();
    }
    if (const QJsonValue value = object.value(QStringLiteral("latest")); !value.isUndefined()) {
        latest = AvailableRelease::fromJson(value);
        if (!latest)
            return;
    }
    if (const QJsonValue value = object.value(QStringLiteral("installedVersion")); !value.isUndefined()) {
        const auto version = AppVersion::fromJson(value);
        if (!version)
            return;
        installed = *version;
    }
    m_lastCheckedAt = checked;
    m_latest.set(latest);
    m_installedVersion = installed;
}

// Unset values are left out of the object, which loadCache() reads back as unset.
void UpdateCheckStore::saveCache() const
{
    QJsonObject object;
    if (m_lastCheckedAt)
        object.insert(QStringLiteral("lastCheckedAt"), *m_lastCheckedAt);
    if (latest())
        object.insert(QStringLiteral("latest"), latest()->toJson());
    if (m_installedVersion)
        object.insert(QStringLiteral("installedVersion"), m_installedVersion->description());
    WholeSaveFile file(m_cacheFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        if (file.commit())
            return;
    }
    // The check stands for this run; the next start checks again sooner than it would have.
    qCWarning(lcUpdateCheckCache).noquote() << "Couldn't save" << m_cacheFile << "(the last update check):" << file.errorString();
}

void UpdateCheckStore::check(std::function<void(bool)> done) { check({}, std::move(done)); }

void UpdateCheckStore::check(std::function<bool()> dropped, std::function<void(bool)> done)
{
    // A development build never asks for releases. The callback still runs, before check()
    // returns, so callers must be ready for an answer that comes at once.
    if (m_channel == ReleaseChannel::development) {
        if (done)
            done(false);
        return;
    }
    // A count rather than a flag, because a check by hand can overlap a scheduled one.
    m_checksInFlight.set(m_checksInFlight.value() + 1);
    // The callback may outlive the store. Destroying the store releases m_alive, so the weak
    // pointer expires and the captured `this` is not touched.
    std::weak_ptr<bool> alive = m_alive;
    m_fetch([this, alive, dropped = std::move(dropped), done = std::move(done)](std::optional<QByteArray> bytes) {
        if (alive.expired())
            return;
        // `dropped` is asked when the answer arrives, not when the request starts. A dropped
        // answer counts as not fetched, so neither the release nor the check time changes.
        const bool fetched = bytes.has_value() && !(dropped && dropped());
        if (fetched) {
            m_latest.set(ReleaseFeed::latestRelease(*bytes, m_channel));
            m_lastCheckedAt = now();
            saveCache();
        }
        // Lowered before `done` runs, so the callback no longer sees this check among those in
        // flight.
        m_checksInFlight.set(m_checksInFlight.value() - 1);
        if (done)
            done(fetched);
    });
}

void UpdateCheckStore::scheduleChecks(Duration initialDelay)
{
    if (m_channel == ReleaseChannel::development || !m_runningVersion)
        return;
    // Replaces a running schedule: the old timer is cancelled and the generation moves on, so
    // there are never two loops.
    stopSchedule();
    m_scheduled = true;
    waitThen(initialDelay, [this] { wake(); });
}

// The schedule's rhythm is meant in time that goes on while the computer sleeps, but a timer
// only counts time awake: a laptop suspended every night would see its twelve hours stretch
// over days. So a wait is cut into slices, and at each slice the wall clock (which counts the
// sleep) decides whether it is over; the monotonic clock also ends it, so a wall clock set
// back cannot hold a check off.
void UpdateCheckStore::waitThen(Duration delay, std::function<void()> then)
{
    waitUntil(m_clock.now() + std::chrono::duration_cast<WallTime::duration>(delay), m_clock.monotonicNow() + delay,
              std::move(then));
}

void UpdateCheckStore::waitUntil(WallTime wallDue, MonotonicTime monotonicDue, std::function<void()> then)
{
    // The nearer deadline sets the timer, clamped to between zero and 15 minutes. Take a 12 hour
    // wait where the computer sleeps for 11 hours after one hour awake: the slice under way at
    // suspend ends within 15 minutes of the resume, finds the wall clock past due and runs `then`.
    const Duration left = std::min<Duration>(wallDue - m_clock.now(), monotonicDue - m_clock.monotonicNow());
    m_pump.arm(std::clamp(left, Duration::zero(), kWaitSlice), [this, wallDue, monotonicDue, then = std::move(then)]() mutable {
        if (m_clock.now() >= wallDue || m_clock.monotonicNow() >= monotonicDue)
            then();
        else
            waitUntil(wallDue, monotonicDue, std::move(then));
    });
}

void UpdateCheckStore::stopSchedule()
{
    m_pump.cancel();
    m_scheduled = false;
    // The flag alone could not tell a stopped schedule from one stopped and started again. With a
    // request sent at generation 3, a stop and a restart bring the count to 5, and the late answer
    // sees that 3 is no longer current.
    ++m_scheduleGeneration;
}

void UpdateCheckStore::wake()
{
    if (!m_scheduled)
        return;
    // With a success 3 hours ago, 9 hours remain: the cached release is announced now and the wait
    // covers only those 9 hours. A check by hand in the meantime pushes the next automatic one
    // back in the same way. A last check that lies in the future, after the clock was set back,
    // counts as a full interval to wait.
    if (m_lastCheckedAt) {
        const double elapsed = now() - *m_lastCheckedAt;
        const double interval = std::chrono::duration<double>(kInterval).count();
        const double remaining = elapsed < 0 ? interval : interval - elapsed;
        if (remaining > 0) {
            announce();
            waitThen(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(remaining)), [this] { wake(); });
            return;
        }
    }
    const std::uint64_t generation = m_scheduleGeneration;
    const auto stopped = [this, generation] { return generation != m_scheduleGeneration || !m_scheduled; };
    // Automatic checks turned off (or the schedule replaced) while the request was out: its
    // answer changes nothing, as if it had never been asked.
    check(stopped, [this, stopped](bool fetched) {
        if (stopped())
            return;
        announce();
        waitThen(fetched ? kInterval : kRetry, [this] { wake(); });
    });
}

std::optional<AvailableRelease> UpdateCheckStore::newerRelease() const
{
    if (!m_runningVersion)
        return std::nullopt;
    return AvailableRelease::newer(latest(), *m_runningVersion);
}

void UpdateCheckStore::announce()
{
    const auto candidate = newerRelease();
    // The announced version is kept in memory only, so a restart announces the same release again.
    // It is recorded before the callback, so a nested call does not announce twice.
    if (!candidate || m_announcedVersion == candidate->version)
        return;
    m_announcedVersion = candidate->version;
    if (onUpdateAvailable)
        onUpdateAvailable(*candidate);
}

void UpdateCheckStore::setInstalledVersion(std::optional<AppVersion> version)
{
    m_installedVersion = std::move(version);
    saveCache();
}

std::optional<UpdateCheckStore::InstallOutcome> UpdateCheckStore::takeInstallOutcome()
{
    if (!m_installedVersion)
        return std::nullopt;
    // Cleared and saved before the comparison, so a second call reports nothing. With 1.0.1
    // staged, running 1.0.1 means updated and running 1.0.0 means failed; running 1.0.2 yields no
    // outcome, since something newer has taken its place.
    const AppVersion staged = *m_installedVersion;
    m_installedVersion.reset();
    saveCache();
    if (!m_runningVersion)
        return std::nullopt;
    if (*m_runningVersion == staged)
        return InstallOutcome{OutcomeKind::updated, staged};
    if (*m_runningVersion < staged)
        return InstallOutcome{OutcomeKind::failed, staged};
    return std::nullopt;
}

QString UpdateCheckStore::noticeText(const InstallOutcome& outcome)
{
    if (outcome.kind == OutcomeKind::updated)
        return QCoreApplication::translate("Updates", "Updated to Kestrova %1").arg(outcome.version.description());
    return QCoreApplication::translate("Updates", "Kestrova %1 could not be installed. Check for updates to try again.")
        .arg(outcome.version.description());
}

} // namespace kv::updates

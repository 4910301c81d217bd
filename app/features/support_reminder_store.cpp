#include "app/features/support_reminder_store.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"
#include "settings/app_settings.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcSupportReminder, "com.kestrova.support-reminder")

namespace kv {

namespace {

// Two dates; anything longer is no state of ours.
constexpr qint64 kMostSupportStateBytes = 64 * 1024;

std::optional<SupportReminderStore::State> readSupportState(const QString& path)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, kMostSupportStateBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue first = object.value(QStringLiteral("firstSeenAt"));
    if (!first.isDouble())
        return std::nullopt;
    SupportReminderStore::State state{fromReferenceSeconds(first.toDouble()), std::nullopt};
    const QJsonValue last = object.value(QStringLiteral("lastAskedAt"));
    if (last.isDouble())
        state.lastAskedAt = fromReferenceSeconds(last.toDouble());
    else if (!last.isUndefined() && !last.isNull())
        return std::nullopt;
    return state;
}

double supportElapsedSeconds(WallTime now, WallTime reference)
{
    return std::chrono::duration<double>(now - reference).count();
}

} // namespace

SupportReminderStore::SupportReminderStore(const AppSettings& settings, const QString& applicationSupport,
                                           const Clock& clock, Scheduler& scheduler, bool writeFreshLater)
    : m_settings(settings), m_clock(clock), m_pump(scheduler)
{
    (void)ensurePrivateDirectory(applicationSupport);
    m_filePath = QDir(applicationSupport).filePath(QStringLiteral("support-reminder.json"));
    if (auto loaded = readSupportState(m_filePath)) {
        m_state = *loaded;
        return;
    }
    m_state = State{m_clock.now(), std::nullopt};
    // A file that exists but cannot be opened (rights, a failing disk), or is no regular file (a
    // FIFO, which is never opened for a writer to come), is kept as it is; only a missing or
    // malformed one is replaced.
    QFile existing;
    if (QFileInfo::exists(m_filePath) && !openRegularFile(existing, m_filePath))
        return;
    if (writeFreshLater)
        m_stateUnwritten = true;
    else
        write();
}

SupportReminderStore::~SupportReminderStore()
{
    writeFreshState();
}

void SupportReminderStore::writeFreshState()
{
    if (const auto work = freshStateWork())
        work();
}

std::function<void()> SupportReminderStore::freshStateWork()
{
    if (!std::exchange(m_stateUnwritten, false))
        return {};
    return [path = m_filePath, record = record()] { writeRecord(path, record); };
}

void SupportReminderStore::start()
{
    schedule(firstCheck);
}

void SupportReminderStore::schedule(std::chrono::seconds wait)
{
    m_pump.arm(wait, [this] { schedule(tick()); });
}

void SupportReminderStore::markAsked(WallTime date)
{
    m_state.lastAskedAt = date;
    m_stateUnwritten = false;
    write();
}

QByteArray SupportReminderStore::record() const
{
    QJsonObject object{{QStringLiteral("firstSeenAt"), toReferenceSeconds(m_state.firstSeenAt)}};
    if (m_state.lastAskedAt)
        object.insert(QStringLiteral("lastAskedAt"), toReferenceSeconds(*m_state.lastAskedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool SupportReminderStore::writeRecord(const QString& path, const QByteArray& record)
{
    WholeSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // Private like every other store of the program.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(record);
        if (file.commit())
            return true;
    }
    // The reminder has no screen of its own to say it on.
    qCWarning(lcSupportReminder).noquote() << "Couldn't save" << path << "(when the support reminder last asked):" << file.errorString();
    return false;
}

void SupportReminderStore::write()
{
    // A failed write keeps the state in memory for this run and is tried again when the store
    // goes: a reminder answered on a full disk would otherwise ask again at the next start.
    if (!writeRecord(m_filePath, record()))
        m_stateUnwritten = true;
}

bool SupportReminderStore::isDue(WallTime now) const
{
    const double elapsed = supportElapsedSeconds(now, reference());
    const bool intervalPassed = elapsed >= double(askInterval.count());
    if (m_settings.supportRemindersEnabled.value())
        return intervalPassed;
    const int year = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(now), QTimeZone::utc()).date().year();
    const Window window = yearlyWindow(year);
    return intervalPassed && now >= window.start && now <= window.end;
}

std::chrono::seconds SupportReminderStore::tick()
{
    if (isDue(m_clock.now())) {
        if (onDue)
            onDue();
        if (isDue(m_clock.now()))
            return retryAfterUnanswered;
    }
    const double elapsed = supportElapsedSeconds(m_clock.now(), reference());
    const double interval = double(askInterval.count());
    const double remaining = elapsed >= 0 ? interval - std::min(interval, elapsed) : interval;
    const auto wait = std::chrono::seconds(static_cast<std::int64_t>(std::ceil(remaining)));
    if (m_settings.supportRemindersEnabled.value())
        return wait;
    return std::max(yearlyCheckInterval, wait);
}

SupportReminderStore::Window SupportReminderStore::yearlyWindow(int year)
{
    QDate day(year, 11, 1);
    while (day.dayOfWeek() != Qt::Thursday)
        day = day.addDays(1);
    day = day.addDays(21); // the fourth Thursday
    const QDateTime start(day, QTime(5, 0), QTimeZone::utc());
    const WallTime begin = std::chrono::system_clock::from_time_t(start.toSecsSinceEpoch());
    return {begin, begin + yearlyWindowLength};
}

} // namespace kv

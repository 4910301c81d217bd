/*
 * Runs the reminder store over a temporary home with a clock and scheduler moved by hand, so that
 * a month passes in one call. The tests watch three things: when the store calls onDue, which wait
 * tick() returns, and what the JSON file holds. A fresh store counts its wait from the first-seen
 * time, and markAsked() moves that starting point to the ask. Building a second store over the
 * same folder stands for the next start of the program, so what it reads must have come from the
 * disk.
 */
#include "app/features/support_reminder_store.h"

#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "testing/file_size_limit.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
constexpr auto kDay = std::chrono::hours(24);

WallTime utc(int year, int month, int day, int hour = 0)
{
    return std::chrono::system_clock::from_time_t(
        QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

// The order of the members matters, because C++ initialises them as declared: the scheduler takes
// the clock, the settings take the defaults and the login item, and the folder is built from the
// home's path.
struct ReminderFixture {
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings{defaults, std::nullopt, login};
    QString folder = home.path() + QStringLiteral("/support");

    std::unique_ptr<SupportReminderStore> make() { return std::make_unique<SupportReminderStore>(settings, folder, clock, scheduler); }
};

TEST(SupportReminderStore, FirstRunWritesTheFileAndAsksAMonthLater)
{
    ReminderFixture f;
    f.settings.supportRemindersEnabled.set(true);
    auto store = f.make();
    QFile file(store->filePath());
    // Private to the user, like every store.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                    | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_DOUBLE_EQ(written.value("firstSeenAt").toDouble(), toReferenceSeconds(f.clock.now()));
    EXPECT_FALSE(written.contains("lastAskedAt"));

    int asked = 0;
    const WallTime firstSeen = f.clock.now();
    store->onDue = [&] {
        ++asked;
        // Recording the ask is the handler's job. Without it the store would stay due and come
        // back after its short retry wait of 600 seconds.
        store->markAsked(f.clock.now());
    };
    store->start();
    f.scheduler.advance(59s);
    EXPECT_EQ(asked, 0);
    f.scheduler.advance(29 * kDay);
    EXPECT_EQ(asked, 0);
    // The clock now stands at 30 days and 59 seconds, yet the ask is stamped at exactly 30 days:
    // the scheduler runs the check at its own due time, not at the end of the advance.
    f.scheduler.advance(kDay);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store->state().lastAskedAt, firstSeen + 30 * kDay);
    // The file keeps what it was given; a second store reads it back unchanged.
    const auto state = store->state();
    EXPECT_EQ(f.make()->state(), state);
    // The next ask comes 30 days after the last one.
    f.scheduler.advance(*state.lastAskedAt + 30 * kDay - 1s - f.clock.now());
    // The ask was at 30 days and the clock at 30 days and 59 seconds, so this advance was 30 days
    // less 60 seconds and stops one second short of the next ask.
    EXPECT_EQ(asked, 1);
    f.scheduler.advance(1s);
    EXPECT_EQ(asked, 2);
}

TEST(SupportReminderStore, DueChecksAndTheirWaitsFollowTheRhythm)
{
    const WallTime inWindow = utc(2026, 11, 27, 12); // the Friday after the fourth Thursday
    struct Case {
        const char* name;
        bool monthly;
        WallTime now;
        std::chrono::seconds sinceAsked;
        bool handlerShows;
        bool due;
        // The wait tick() returns. The 30 days hold in both rhythms: 29 days gone leaves 1, and 10
        // days gone inside the yearly window leaves 20. Outside the window the yearly rhythm looks
        // again after an hour.
        std::chrono::seconds next;
    } cases[] = {
        {"monthly, asked 29 days ago", true, utc(2026, 3, 1), 29 * kDay, true, false, 1 * kDay},
        {"monthly, asked 31 days ago", true, utc(2026, 3, 1), 31 * kDay, true, true, 30 * kDay},
        {"monthly, due but nothing shown", true, utc(2026, 3, 1), 31 * kDay, false, true, 600s},
        {"yearly, 40 days, inside the window", false, inWindow, 40 * kDay, true, true, 30 * kDay},
        {"yearly, 10 days, inside the window", false, inWindow, 10 * kDay, true, false, 20 * kDay},
        {"yearly, 200 days, in July", false, utc(2026, 7, 10), 200 * kDay, true, false, 3600s},
        {"clock set back", true, utc(2026, 3, 1), -5 * kDay, true, false, 30 * kDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReminderFixture f;
        f.settings.supportRemindersEnabled.set(c.monthly);
        // No ask is recorded yet, so the store's age is set through its first-seen time: it is
        // built with the clock at that moment, then the clock moves on to the case's time. The
        // negative case puts first seen 5 days ahead, and the wait is then 30 days, not 35.
        f.clock.setWallTime(c.now - c.sinceAsked);
        auto store = f.make();
        f.clock.setWallTime(c.now);
        // Asked before tick(), whose handler may record an ask and so end the due state.
        EXPECT_EQ(store->isDue(c.now), c.due);
        int calls = 0;
        store->onDue = [&] {
            ++calls;
            if (c.handlerShows)
                store->markAsked(f.clock.now());
        };
        EXPECT_EQ(store->tick(), c.next);
        EXPECT_EQ(calls, c.due ? 1 : 0);
    }
}

TEST(SupportReminderStore, YearlyWindowAndBrokenFiles)
{
    // From Thursday 05:00 to the following Wednesday 08:00 UTC, which is six days and three hours.
    const auto window = SupportReminderStore::yearlyWindow(2026);
    EXPECT_EQ(window.start, utc(2026, 11, 26, 5));
    EXPECT_EQ(window.end, utc(2026, 12, 2, 8));

    ReminderFixture f;
    // Valid JSON with the wrong type: a string where a number belongs.
    f.home.writeFile(QStringLiteral("support/support-reminder.json"), "{\"firstSeenAt\": \"yesterday\"}");
    auto store = f.make();
    EXPECT_EQ(store->state().firstSeenAt, f.clock.now()); // a fresh start, written at once
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value("firstSeenAt").isDouble());

    // A FIFO in its place used to hold the start, waiting for a writer; it is left as it is.
    const QString path = store->filePath();
    // The store goes before its file is swapped, so its end cannot touch the FIFO. The file must
    // go too, since mkfifo fails on a path that exists.
    store.reset();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    store = f.make();
    EXPECT_EQ(store->state().firstSeenAt, f.clock.now());
    store.reset();
    // A FIFO is not a regular file, so this would fail if the store had put its own file in that
    // place.
    EXPECT_FALSE(QFileInfo(path).isFile());
}

TEST(SupportReminderStore, AFreshStateKeptBackIsWrittenOnceAskedOrAtTheEnd)
{
    // Gives -1 when the file cannot be opened and 0 when the value is missing or not a number, so
    // neither passes for a real time.
    const auto firstSeen = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().value("firstSeenAt").toDouble()
                                              : -1.0;
    };
    ReminderFixture f;
    // The last argument makes the store hold a fresh state back instead of writing it as it is
    // built.
    auto later = [&f] { return std::make_unique<SupportReminderStore>(f.settings, f.folder, f.clock, f.scheduler, true); };
    auto store = later();
    const QString path = store->filePath();
    EXPECT_FALSE(QFile::exists(path));
    store->writeFreshState();
    EXPECT_DOUBLE_EQ(firstSeen(path), toReferenceSeconds(f.clock.now()));

    // Never written: the store's end writes it, with the first start's time.
    QFile::remove(path);
    const WallTime start = f.clock.now();
    store = later();
    // The hour between start and end tells the two apart: the file must carry the time the store
    // was built, not the time it was written.
    f.clock.setWallTime(start + std::chrono::hours(1));
    store.reset();
    EXPECT_DOUBLE_EQ(firstSeen(path), toReferenceSeconds(start));

    // A file that is there is read, and not written again.
    store = later();
    store->writeFreshState();
    EXPECT_DOUBLE_EQ(toReferenceSeconds(store->state().firstSeenAt), toReferenceSeconds(start));

    // The write handed to a worker is handed over once and counts as done.
    QFile::remove(path);
    store = later();
    const auto work = store->freshStateWork();
    ASSERT_TRUE(work);
    // The first call took the work, so the second gives an empty function. From then on the store
    // leaves the write to whoever holds the work.
    EXPECT_FALSE(store->freshStateWork());
    work();
    const double written = firstSeen(path);
    EXPECT_GT(written, 0.0);
    store.reset();
    EXPECT_DOUBLE_EQ(firstSeen(path), written) << "the store's end does not write it again";
}

// A reminder answered while the disk was full used to count as saved: the next start asked again.
TEST(SupportReminderStore, AnAnswerThatCouldNotBeSavedIsWrittenWhenTheStoreGoes)
{
    ReminderFixture f;
    auto store = f.make();
    const QString path = store->filePath();
    const WallTime asked = f.clock.now() + kDay;
    {
        // The limit lasts for this block, so markAsked() fails to save, while the store's end
        // below runs without the limit and can write.
        const testing::FileSizeLimit full(8);
        store->markAsked(asked);
    }
    store.reset();
    auto again = f.make();
    ASSERT_TRUE(again->state().lastAskedAt);
    EXPECT_DOUBLE_EQ(toReferenceSeconds(*again->state().lastAskedAt), toReferenceSeconds(asked));
}

} // namespace
} // namespace kv

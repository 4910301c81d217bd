#include "app/features/cloud_sync_app.h"

#include "clipboard/clipboard_store.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "settings/app_settings.h"
#include "testing/manual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Sync joins a category afresh when what its items are read from is replaced. A clipboard
// history found damaged when it opens, after sync started (the history switched on later), is
// one such replacement: without it, the new empty history would read as every entry deleted.
TEST(CloudSyncApp, ANewFolderOrAClipboardDatabaseMadeAnewIsHeardWhileSyncRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile garbage(dir.path() + QStringLiteral("/clipboard.sqlite3"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
    }
    testing::ManualClock clock;
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings{defaults, std::nullopt, login};
    ClipboardStore clipboard(dir.path(), clock, false);

    int heard = 0;
    Subscription watching = observeSyncedItemsReplaced(settings, clipboard, [&] { ++heard; });
    ASSERT_EQ(clipboard.open(), ClipboardStore::OpenOutcome::rebuilt);
    EXPECT_EQ(heard, 1) << "the database made anew";
    clipboard.setWasRebuilt(false);
    EXPECT_EQ(heard, 1) << "taking the flag is no replacement";

    settings.notesFolder.set(dir.path() + QStringLiteral("/Notes"));
    settings.snippetsFolder.set(dir.path() + QStringLiteral("/Snippets"));
    EXPECT_EQ(heard, 3);

    watching.reset();
    settings.notesFolder.set(std::nullopt);
    EXPECT_EQ(heard, 3) << "nothing once the observation ends";
}

} // namespace
} // namespace kv

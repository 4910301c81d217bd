#include "ai/quick_actions/custom_quick_action_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

CustomQuickAction action(const char* id, const char* name, double createdAt, const char* instructions = "Do it.")
{
    return {QUuid::fromString(QString::fromLatin1(id)), QString::fromUtf8(name), std::nullopt, QString::fromUtf8(instructions),
            false, createdAt};
}

constexpr const char* kA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* kC = "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11";

struct CustomQuickActionStoreTest : ::testing::Test {
    QTemporaryDir folder;
    QByteArray file() const
    {
        QFile f(folder.filePath(QStringLiteral("quick-actions.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes)
    {
        QFile f(folder.filePath(QStringLiteral("quick-actions.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(CustomQuickActionStoreTest, ValidationTable)
{
    using E = CustomQuickActionError;
    struct Case {
        QString name, instructions;
        std::optional<E> error;
    };
    const Case cases[] = {
        {QStringLiteral("  Pirate \n"), QStringLiteral(" Arr. "), std::nullopt},
        {QStringLiteral(" \n "), QString(), E::emptyName},
        {QStringLiteral("A") + QChar(0) + QStringLiteral("B"), QString(), E::invalidCharacter},
        {QStringLiteral("Pirate"), QStringLiteral("\n\t"), E::emptyInstructions},
    };
    for (const Case& c : cases) {
        CustomQuickAction a = action(kA, "", 1);
        a.name = c.name;
        a.instructions = c.instructions;
        a.iconSymbol = QStringLiteral("   ");
        auto result = CustomQuickActionStore::validated(a);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->name, QStringLiteral("Pirate"));
            EXPECT_EQ(result->instructions, QStringLiteral("Arr."));
            EXPECT_FALSE(result->iconSymbol);
        }
    }
    EXPECT_EQ(message(E::storageUnavailable), QStringLiteral("Kestrova couldn't save to its actions file."));
}

// Sorted keys, upper-case ids, seconds since 2001, store order by date then id text.
TEST_F(CustomQuickActionStoreTest, WritesTheFileInStoreOrderWithSortedKeys)
{
    CustomQuickActionStore store(folder.path());
    int changes = 0;
    store.onChange = [&](const auto&) { ++changes; };
    CustomQuickAction withIcon = action(kB, "Second", 5);
    withIcon.iconSymbol = QStringLiteral("star");
    ASSERT_TRUE(store.add(withIcon));
    ASSERT_TRUE(store.add(action(kA, "First", 5)));
    ASSERT_TRUE(store.add(action(kC, "Earliest", 1.5)));
    ASSERT_EQ(store.actions().size(), 3u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Earliest"));
    EXPECT_EQ(store.actions()[1].name, QStringLiteral("First"));
    const QByteArray text = file();
    EXPECT_LT(text.indexOf("\"createdAt\": 1.5"), text.indexOf("\"id\": \"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11\""));
    EXPECT_LT(text.indexOf("\"iconSymbol\": \"star\""), text.indexOf("\"id\": \"7C9E6679"));
    EXPECT_EQ(text.count("iconSymbol"), 1);
    EXPECT_EQ(changes, 3);
    // Saving the same list again writes nothing and tells no one.
    QFile::remove(folder.filePath(QStringLiteral("quick-actions.json")));
    ASSERT_TRUE(store.save(store.actions()));
    EXPECT_TRUE(file().isEmpty());
    EXPECT_EQ(changes, 3);
    // Unknown ids neither throw nor write.
    EXPECT_TRUE(store.update(action("11111111-2222-3333-4444-555555555555", "X", 1)));
    auto removed = store.remove(QUuid::createUuid());
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);

    // A folder that does not exist yet is made by the first save.
    CustomQuickActionStore fresh(folder.filePath(QStringLiteral("not/yet")));
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("not"))).exists());
    ASSERT_TRUE(fresh.add(action(kA, "First", 5)));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("not/yet/quick-actions.json"))));
}

TEST_F(CustomQuickActionStoreTest, ReadsLowerCaseIdsKeepsTheFirstOfTwinsAndDropsBlankElements)
{
    writeFile(R"([{"createdAt": 2, "id": "0f8fad5b-d9cb-469f-a165-70867728950e", "instructions": "a", "name": "One", "previewsResult": true, "extra": 1},
                  {"createdAt": 1, "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "instructions": "b", "name": "Twin", "previewsResult": false},
                  {"createdAt": 3, "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "instructions": " ", "name": "Blank", "previewsResult": false, "iconSymbol": null}])");
    CustomQuickActionStore store(folder.path());
    store.load();
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("One"));
    EXPECT_TRUE(store.isAvailable());
}

// One element without "previewsResult": unavailable, nothing replaces the file, sync refuses.
TEST_F(CustomQuickActionStoreTest, AnUnreadableFileIsNeverOverwritten)
{
    const QByteArray damaged = R"([{"createdAt": 2, "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "instructions": "a", "name": "One"}])";
    writeFile(damaged);
    CustomQuickActionStore store(folder.path());
    bool called = false;
    store.onChange = [&](const auto&) { called = true; };
    store.reload();
    EXPECT_TRUE(called);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_TRUE(store.actions().empty());
    auto added = store.add(action(kB, "New", 1));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), CustomQuickActionError::storageUnavailable);
    EXPECT_EQ(file(), damaged);
    EXPECT_FALSE(store.syncSnapshot());
    EXPECT_FALSE(store.applyRemote(action(kB, "New", 1)));
}

// Two processes' stores over one file: each write re-reads under the lock, so neither loses
// the other's change although each saves from a list that lacks it.
TEST_F(CustomQuickActionStoreTest, TwoStoresNeverDropEachOthersChanges)
{
    CustomQuickActionStore main(folder.path()), settings(folder.path());
    ASSERT_TRUE(main.add(action(kA, "From main", 1)));
    ASSERT_TRUE(settings.add(action(kB, "From settings", 2))); // settings never reloaded
    EXPECT_EQ(settings.actions().size(), 2u);
    CustomQuickAction renamed = main.actions()[0];
    renamed.name = QStringLiteral("Renamed in main");
    ASSERT_TRUE(main.update(renamed)); // main still lacks "From settings"
    main.reload();
    ASSERT_EQ(main.actions().size(), 2u);
    EXPECT_EQ(main.actions()[0].name, QStringLiteral("Renamed in main"));
    EXPECT_EQ(main.actions()[1].name, QStringLiteral("From settings"));
    auto removed = settings.remove(QUuid::fromString(QString::fromLatin1(kB)));
    ASSERT_TRUE(removed && *removed);
    main.reload();
    ASSERT_EQ(main.actions().size(), 1u);
    EXPECT_EQ(main.actions()[0].name, QStringLiteral("Renamed in main"));
}

TEST_F(CustomQuickActionStoreTest, SyncHooks)
{
    CustomQuickActionStore store(folder.path());
    EXPECT_TRUE(store.applyRemote(action(kA, "   ", 1))); // skipped, not a failure
    EXPECT_TRUE(store.actions().empty());
    EXPECT_TRUE(store.applyRemote(action(kA, "Remote", 1)));
    EXPECT_TRUE(store.applyRemote(action(kA, "Remote edited", 1)));
    ASSERT_EQ(store.actions().size(), 1u);
    EXPECT_EQ(store.actions()[0].name, QStringLiteral("Remote edited"));
    EXPECT_TRUE(store.removeRemote(QUuid::fromString(QString::fromLatin1(kA))));
    EXPECT_FALSE(store.removeRemote(QUuid::fromString(QString::fromLatin1(kA))));
}

} // namespace
} // namespace kv

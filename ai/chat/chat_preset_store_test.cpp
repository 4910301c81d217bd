/*
 * Runs the preset store against real files in temporary folders. The tests cover two stores
 * sharing one file, the rules for a preset, the exact bytes written, and what a reload does with
 * entries or files it cannot use. Several steps rewrite the file behind the store's back, which
 * the store notices only at the next reload() or write.
 */
#include "ai/chat/chat_preset_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

// A valid preset with a fresh id. `second` moves the creation time and so decides the place in the
// sorted list.
ChatPreset preset(const QString& name, qint64 second)
{
    return {QUuid::createUuid(), name, std::nullopt, QStringLiteral("Do things."), std::nullopt, {},
            QDateTime::fromSecsSinceEpoch(1700000000 + second, Qt::UTC)};
}

TEST(ChatPresetStore, TwoStoresOnOneFileKeepEachOthersPresets)
{
    QTemporaryDir dir;
    // The "support" folder does not exist yet: the reloads take the missing file as an empty list
    // and the first add() creates the folder.
    const QString path = dir.filePath(QStringLiteral("support/chat-presets.json"));
    ChatPresetStore main(path), settings(path);
    main.reload();
    settings.reload();
    ASSERT_TRUE(settings.add(preset(QStringLiteral("  Writer \n"), 1)));
    ASSERT_TRUE(main.add(preset(QStringLiteral("Coder"), 2))); // never read the writer, still keeps it
    // This store last saw the file at its own add(), so it needs a reload to learn of "Coder".
    settings.reload();
    ASSERT_EQ(settings.presets().size(), 2u);
    EXPECT_EQ(settings.presets()[0].name, QStringLiteral("Writer"));
    EXPECT_EQ(settings.presets()[1].name, QStringLiteral("Coder"));
    const QUuid writer = settings.presets()[0].id;
    // Works without a reload: the add() above read the file again under the lock and published
    // "Writer" in this store too.
    ASSERT_TRUE(main.remove(writer));
    settings.reload();
    EXPECT_EQ(settings.presets().size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask leaves only the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ChatPresetStore, RulesAndAnUnreadableFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chat-presets.json"));
    ChatPresetStore store(path);
    store.reload();
    EXPECT_EQ(store.add(preset(QStringLiteral(" "), 0)).error(), ChatPresetError::emptyName);
    // Trimming does not take the null character away, since it is not white space, so the check
    // for it is what answers.
    EXPECT_EQ(store.add(preset(QStringLiteral("a") + QChar(0), 0)).error(), ChatPresetError::invalidCharacter);
    ChatPreset blank = preset(QStringLiteral("x"), 0);
    blank.instructions = QStringLiteral("\n");
    EXPECT_EQ(store.add(blank).error(), ChatPresetError::emptyInstructions);
    ChatPreset icon = preset(QStringLiteral("x"), 0);
    icon.iconSymbol = QStringLiteral("  ");
    ASSERT_TRUE(store.add(icon));
    // The blank icon was reset to none when the preset was added, so the stamp falls back to the
    // default symbol.
    EXPECT_EQ(store.presets()[0].stamp().symbol, QStringLiteral("text.bubble"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A number as the name fails ChatPreset::fromJson(), and one such entry makes the whole file
    // unavailable.
    file.write(R"([{"id": "not read", "name": 3}])");
    file.close();
    store.reload();
    EXPECT_FALSE(store.isAvailable());
    // Refused by the availability check at the start of write(), before the file is touched.
    EXPECT_EQ(store.add(preset(QStringLiteral("y"), 1)).error(), ChatPresetError::storageUnavailable);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"([{"id": "not read", "name": 3}])")); // never overwritten
}

TEST(ChatPresetStore, WritesItsFileForPeopleAndReadsItStrictly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chat-presets.json"));
    ChatPresetStore store(path);
    store.reload();
    ChatPreset first = preset(QStringLiteral("Writer"), 0);
    first.iconSymbol = QStringLiteral(" ");
    ASSERT_TRUE(store.add(first));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QString id = first.id.toString(QUuid::WithoutBraces).toUpper();
    // Pins the format byte by byte: two spaces per level, keys in sorted order, a closing line
    // break, and no keys for the blank icon and the unset model. The date is 1700000000 seconds
    // after 1970, counted from the reference date.
    const QByteArray expected = QStringLiteral("[\n"
                                               "  {\n"
                                               "    \"createdAt\": 721692800,\n"
                                               "    \"id\": \"%1\",\n"
                                               "    \"instructions\": \"Do things.\",\n"
                                               "    \"name\": \"Writer\",\n"
                                               "    \"toolScope\": {\n"
                                               "      \"excluded\": [\n"
                                               "      ],\n"
                                               "      \"isEnabled\": true\n"
                                               "    }\n"
                                               "  }\n"
                                               "]\n")
                                    .arg(id)
                                    .toUtf8();
    EXPECT_EQ(bytes, expected);

    // A blank entry and a repeated id are passed over at reload, not rewritten.
    const QByteArray edited = QByteArray(bytes).replace("]\n", "") + QStringLiteral(
        ",{\"createdAt\": 5, \"id\": \"%1\", \"instructions\": \"Again\", \"name\": \"Twin\","
        " \"toolScope\": {\"excluded\": [], \"isEnabled\": true}},"
        "{\"createdAt\": 6, \"id\": \"%2\", \"instructions\": \"x\", \"name\": \"   \","
        " \"toolScope\": {\"excluded\": [], \"isEnabled\": true}, \"model\": null, \"extra\": 1}]")
        .arg(id, QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(edited);
    file.close();
    store.reload();
    ASSERT_TRUE(store.isAvailable());
    // The twin repeats Writer's id and loses although its date, 5, is far earlier, because the
    // first entry in the file wins. The last entry decodes, null model and unknown key included,
    // but its name is blank once trimmed.
    ASSERT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.presets()[0].name, QStringLiteral("Writer"));
    // The list read again equals the list after the change, so write() returns before saving and
    // the two passed-over entries stay in the file.
    EXPECT_TRUE(store.update(store.presets()[0])); // nothing changed: nothing written
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), edited);
    file.close();

    // Equal creation times fall back to the ids' text.
    ChatPreset b = preset(QStringLiteral("B"), 9), a = preset(QStringLiteral("A"), 9);
    // Added in the order B, A at the same second, they must come back as A, B because "AAAA…"
    // sorts before "BBBB…". Index 0 is Writer, created nine seconds earlier.
    b.id = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000000"));
    a.id = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000000"));
    ASSERT_TRUE(store.add(b));
    ASSERT_TRUE(store.add(a));
    EXPECT_EQ(store.presets()[1].name, QStringLiteral("A"));
    EXPECT_EQ(store.presets()[2].name, QStringLiteral("B"));

    // Two ways to be unreadable: valid JSON that is no array, and an array whose entry lacks the
    // required toolScope.
    for (const char* notAList : {"{}", R"([{"createdAt": 1, "id": "AAAAAAAA-0000-4000-8000-000000000000", "instructions": "x", "name": "n"}])"}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(notAList);
        file.close();
        store.reload();
        EXPECT_FALSE(store.isAvailable()) << notAList;
        // In the first round the store still held three presets, so this shows that a failed
        // reload empties the list.
        EXPECT_TRUE(store.presets().empty()) << notAList;
    }
}

} // namespace
} // namespace kv

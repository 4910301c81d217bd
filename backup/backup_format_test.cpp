/*
 * Checks the backup format and its wording without a running program: category names, the
 * manifest, clipboard lines, the settings record and the sentences shown to the user. Inputs are
 * mostly literals, and the cases that need files write them into a temporary directory first and
 * then point BackupBundle at it. Loops over bad inputs stream the input into the failure message,
 * so a failing entry can be told from its neighbours. Several expectations pin the difference
 * between absent, empty and malformed, which the readers must keep apart.
 */
#include "backup/backup_actions.h"
#include "backup/backup_bundle.h"
#include "backup/backup_messages.h"
#include "backup/settings_backup.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(BackupCategoryTest, RawValuesOrderAndCounts)
{
    EXPECT_TRUE(orderedBackupCategories({}).empty());
    // Learning is written first and configuration still comes out first: the result follows a
    // fixed order, not the caller's.
    EXPECT_EQ(orderedBackupCategories({BackupCategory::learning, BackupCategory::configuration}),
              (std::vector{BackupCategory::configuration, BackupCategory::learning}));
    // The count is pinned, so adding or removing a category has to be matched here.
    EXPECT_EQ(orderedBackupCategories(allBackupCategories()).size(), 8u);
    // Raw names match exactly: a capital letter, a hyphenated spelling and an empty name each give
    // no category.
    for (const char* raw : {"Configuration", "custom-commands", ""})
        EXPECT_FALSE(backupCategoryFromRaw(QString::fromLatin1(raw))) << raw;
    EXPECT_EQ(backupCategoryFromRaw(QStringLiteral("customCommands")), BackupCategory::customCommands);
    // A set crossing between the two processes is taken whole or not at all.
    EXPECT_EQ(backupCategorySetFromRaw(QJsonArray{"notes", "clipboard", "notes"}),
              (std::set{BackupCategory::clipboard, BackupCategory::notes}));
    // An empty array is a valid, empty choice, unlike the inputs below, which give no set at all.
    EXPECT_EQ(backupCategorySetFromRaw(QJsonArray{}), std::set<BackupCategory>{});
    // One bad entry voids the whole set, even beside a good "notes": "Notes" fails on its case and
    // 3 on its type. A bare string and a null fail because they are not arrays.
    for (const QJsonValue& value : {QJsonValue(QJsonArray{"notes", "Notes"}), QJsonValue(QJsonArray{"notes", 3}), QJsonValue("notes"),
                                    QJsonValue()})
        EXPECT_FALSE(backupCategorySetFromRaw(value)) << QJsonDocument(QJsonObject{{"v", value}}).toJson().constData();
    EXPECT_EQ(backupCategoryCountText(BackupCategory::clipboard, 0), QStringLiteral("0 clips"));
    // Configuration has no count text even when a number is given, so callers must handle an empty
    // result.
    EXPECT_FALSE(backupCategoryCountText(BackupCategory::configuration, 3));
    // Ties two facts together for each category: its subpath ends in ".json" exactly when
    // isBackupFileCategory says so. Changing one without the other fails here.
    for (BackupCategory category : backup_category::allCases)
        EXPECT_EQ(backupCategoryDescriptor(category).subpath.endsWith(QLatin1String(".json")), isBackupFileCategory(category));
}

TEST(BackupManifestTest, ManifestCases)
{
    struct Case {
        const char* json;
        std::optional<BackupFormatError> error;
        std::set<BackupCategory> categories;
    };
    // A default-constructed error is the expected value for each malformed manifest below.
    const BackupFormatError unreadable{};
    // A key in "counts" marks a category as present even at 0, so "clipboard":0 yields clipboard.
    // Unknown names are ignored: "extensions" adds no category and "extra" does no harm. A missing
    // "counts", a format given as a string and fractional seconds make the manifest unreadable,
    // while format 3 is understood well enough to be reported with its number.
    const std::vector<Case> cases{
        {R"({"format":2,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z","counts":{}})", std::nullopt, {}},
        {R"({"format":2,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z","counts":{"clipboard":0}})", std::nullopt,
         {BackupCategory::clipboard}},
        {R"({"format":2,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z","counts":{"extensions":3,"notes":2},"extra":1})",
         std::nullopt, {BackupCategory::notes}},
        {R"({"format":2,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z"})", unreadable, {}},
        {R"({"format":"2","appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z","counts":{}})", unreadable, {}},
        {R"({"format":2,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07.5Z","counts":{}})", unreadable, {}},
        {R"({"format":3,"appVersion":"1.0","createdAt":"2025-03-04T05:06:07Z","counts":{}})",
         BackupFormatError{BackupFormatError::Case::unsupportedFormat, 3}, {}},
        {"not json", unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("manifest.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.json);
        // Closing flushes the bytes; readManifest opens the same path on its own and could
        // otherwise find it empty.
        file.close();
        const auto manifest = BackupBundle(dir.path()).readManifest();
        if (c.error) {
            // Fatal on purpose: error() may only be asked of a result that holds no value.
            ASSERT_FALSE(manifest);
            EXPECT_EQ(manifest.error(), *c.error);
        } else {
            ASSERT_TRUE(manifest);
            EXPECT_EQ(manifest->categories(), c.categories);
        }
    }
    // The message names both the format found and the one expected, which is why the error carries
    // the number 3.
    EXPECT_EQ(BackupFormatError(BackupFormatError::Case::unsupportedFormat, 3).message(),
              QStringLiteral("This backup was made by a different version of Kestrova (format 3, expected 2). "
                             "Export again from the computer that has your setup."));
    EXPECT_FALSE(BackupBundle(QStringLiteral("/nonexistent")).readManifest());
}

TEST(BackupBundleTest, ClipboardLinesNamesAndTextFiles)
{
    // Only the first and last lines should decode: between them stand two blank lines, an object
    // without fields and an unknown kind. The last line has no newline after it and must still be
    // delivered.
    const QByteArray data = "{\"kind\":\"text\",\"text\":\"a\",\"createdAt\":\"2025-03-04T05:06:07Z\"}\n\n\n{}\n"
                            "{\"kind\":\"other\",\"createdAt\":\"2025-03-04T05:06:07Z\"}\n"
                            "{\"kind\":\"image\",\"imageName\":\"x.png\",\"createdAt\":\"2025-03-04T05:06:07Z\",\"pinnedAt\":null}";
    // nextLine moves this position forward on each call, and the loop ends when it returns
    // nothing. A blank line must not end it, or the image would be lost.
    qsizetype position = 0;
    std::vector<BackupClipboardItem> items;
    while (const auto line = BackupBundle::nextLine(data, position))
        if (auto item = BackupBundle::decodeClipboardLine(*line))
            items.push_back(*item);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, QStringLiteral("a"));
    EXPECT_EQ(items[1].kind, BackupClipboardItem::Kind::image);
    // An explicit null for pinnedAt reads the same as a missing one.
    EXPECT_FALSE(items[1].pinnedAt);

    // Rejected are the empty name, the two directory names and names holding either kind of slash,
    // so a backslash counts even where the platform allows it in file names.
    for (const char* name : {"", ".", "..", "a/b.png", "../x.png", "a\\b"})
        EXPECT_FALSE(isSafeBackupFileName(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(isSafeBackupFileName(QString(QChar(0))));
    // Colons and spaces are allowed, and "..md" passes because two leading dots alone do not make
    // it the parent directory.
    for (const char* name : {"x.png", "Meeting: 10:00.md", "..md"})
        EXPECT_TRUE(isSafeBackupFileName(QString::fromLatin1(name))) << name;

    QTemporaryDir dir;
    // Created out of order, with one other extension and one upper-case one. The result is sorted
    // by name, and "A.MD" is left out because the extension is compared with its case.
    for (const char* name : {"b.md", "a.md", "c.txt", "A.MD"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    const auto files = BackupBundle::textFiles(dir.path(), QStringLiteral("md"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].first, QStringLiteral("a.md"));
    EXPECT_EQ(files[1].first, QStringLiteral("b.md"));
    EXPECT_TRUE(BackupBundle(dir.path()).learningPath(BackupBundle::LearningPart::calculator).endsWith(QLatin1String("/learning/calculator.json")));
}

TEST(SettingsBackupTest, DecodingIsAllOrNothingAndSlicesKeepTheirCategory)
{
    EXPECT_EQ(*SettingsBackup::decode("{}"), SettingsBackup{});
    // A null section and an unknown key are accepted, and the null section reads as absent.
    const auto nullSettings = SettingsBackup::decode(R"({"settings":null,"unknown":1})");
    ASSERT_TRUE(nullSettings);
    EXPECT_FALSE(nullSettings->settings);
    // An empty map is present but holds nothing, which differs from togglePalette, whose key is
    // missing altogether.
    const auto emptyCommands = SettingsBackup::decode(R"({"hotkeys":{"commands":{}}})");
    ASSERT_TRUE(emptyCommands);
    EXPECT_TRUE(emptyCommands->hotkeys->commands && emptyCommands->hotkeys->commands->empty());
    EXPECT_FALSE(emptyCommands->hotkeys->togglePalette);
    // A single value of the wrong shape rejects the whole record: a string for a switch, 5.5 for a
    // whole number, a mixed list, an empty chord, two binding forms at once, or a second room
    // whose name is a number.
    for (const char* bad : {R"({"settings":{"compactMode":"true"}})", R"({"settings":{"windowGap":5.5}})",
                            R"({"settings":{"searchScopes":["a",1]}})", R"({"hotkeys":{"togglePalette":{"chord":{}}}})",
                            R"({"hotkeys":{"togglePalette":{"globe":{},"doubleGlobe":{}}}})", R"([])",
                            R"({"windowRooms":[{"name":"Work"},{"name":7}]})", R"({"windowRooms":[{"name":"Work","windows":{}}]})"})
        EXPECT_FALSE(SettingsBackup::decode(bad)) << bad;
    const auto room = SettingsBackup::decode(R"({"windowRooms":[{"name":"Work","windows":[]}]})");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->windowRooms->size(), 1);
    // Decoding checks types, not meaning: an unknown language and negative numbers are kept, and
    // -1 survives being encoded and decoded again.
    const auto kept = SettingsBackup::decode(R"({"settings":{"language":"xx","clipboardRetentionDays":-1,"hideCurrentEvent":-1}})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->settings->at(QStringLiteral("language")).toString(), QStringLiteral("xx"));
    EXPECT_EQ(SettingsBackup::decode(kept->encode())->settings->at(QStringLiteral("hideCurrentEvent")).toInt(), -1);

    SettingsBackup record;
    record.settings = SettingsBackup::SettingsData{{QStringLiteral("compactMode"), true}};
    record.favoriteApps = QStringList{QStringLiteral("app:a")};
    record.customCommands = QJsonArray{QJsonObject{}, QJsonObject{}};
    record.quicklinks = QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}};
    record.hotkeys = SettingsBackup::HotkeyBackup{};
    record.hotkeys->quicklinks = SettingsBackup::BindingMap{};
    // Clipboard data is no part of the settings record, so there is no slice for it.
    EXPECT_FALSE(record.slice(BackupCategory::clipboard));
    const auto configuration = *record.slice(BackupCategory::configuration);
    EXPECT_TRUE(configuration.settings && configuration.favoriteApps && !configuration.quicklinks);
    // The slice carries hotkeys of its own category only: the quicklink bindings stay out of
    // configuration and appear in the quicklinks slice below.
    EXPECT_TRUE(configuration.hotkeys && !configuration.hotkeys->quicklinks);
    // Settings and favorites are present in this slice but do not count as items.
    EXPECT_EQ(configuration.itemCount(), 0);
    const auto quicklinks = *record.slice(BackupCategory::quicklinks);
    EXPECT_TRUE(quicklinks.hotkeys && quicklinks.hotkeys->quicklinks && !quicklinks.settings);
    EXPECT_EQ(quicklinks.itemCount(), 3);
    // Slicing a slice by its own category changes nothing.
    EXPECT_EQ(*quicklinks.slice(BackupCategory::quicklinks), quicklinks);
    // Two custom commands and three quicklinks make five.
    EXPECT_EQ(record.itemCount(), 5);
    SettingsBackup bare;
    // Even for an empty record the window management slice has a hotkeys section, while the
    // configuration slice has none.
    EXPECT_TRUE(bare.slice(BackupCategory::windowManagement)->hotkeys.has_value());
    EXPECT_FALSE(bare.slice(BackupCategory::configuration)->hotkeys.has_value());
}

TEST(BackupMessagesTest, Sentences)
{
    BackupComposer::Result exported;
    // The counts decide only which labels appear; the numbers are not in the sentence.
    exported.manifest.counts = {{QStringLiteral("notes"), 1}, {QStringLiteral("clipboard"), 3}};
    exported.missingImages = 2;
    EXPECT_EQ(BackupMessages::exportSummary(exported),
              QStringLiteral("Saved Clipboard History and Notes. 2 images were unavailable and skipped."));
    EXPECT_EQ(BackupMessages::exportSummary({}), QStringLiteral("Nothing was selected."));

    SettingsBackup::ApplySummary applied;
    applied.settingsFields = 40;
    applied.hotkeys = 3;
    applied.quicklinks = 2;
    EXPECT_EQ(BackupMessages::settingsSummary(applied), QStringLiteral("Applied 40 settings, 3 shortcuts, and 2 quicklinks."));
    // With nothing applied there is no sentence at all, so the caller can leave it out.
    EXPECT_FALSE(BackupMessages::settingsSummary({}));
    // A count of one reads in the singular.
    SettingsBackup::ApplySummary one;
    one.settingsFields = 1;
    one.pinnedEmoji = 1;
    EXPECT_EQ(BackupMessages::settingsSummary(one), QStringLiteral("Applied 1 setting and 1 pinned emoji or symbol."));
    EXPECT_EQ(backupCategoryCountText(BackupCategory::snippets, 1), QStringLiteral("1 snippet"));
    EXPECT_EQ(backupCategoryCountText(BackupCategory::snippets, 2), QStringLiteral("2 snippets"));

    BackupApplier::Summary restored;
    EXPECT_EQ(BackupMessages::restoreSummary(restored), QStringLiteral("Nothing to import from this file."));
    // A problem alone takes the place of the "nothing to import" sentence.
    restored.problems = {QStringLiteral("Couldn't import snippets: Disk full")};
    EXPECT_EQ(BackupMessages::restoreSummary(restored), QStringLiteral("Couldn't import snippets: Disk full"));
    restored.settings = SettingsBackup::ApplySummary{};
    restored.settings->settingsFields = 40;
    restored.settings->hotkeys = 3;
    restored.clipboard = 120;
    restored.snippets = 4;
    restored.snippetsNeedEnabling = true;
    // Problems are appended to the message, so the earlier one has to go before the full sentence
    // is compared.
    restored.problems.clear();
    EXPECT_EQ(BackupMessages::restoreSummary(restored),
              QStringLiteral("Applied 40 settings and 3 shortcuts. Imported 120 clips and 4 snippets. "
                             "Turn on Snippets in Settings to use their keywords."));
}

// The entries an unpack left out are named in the restore's message: quoted, never as raw
// control characters, a few at most.
TEST(BackupMessagesTest, LeftOutEntriesAreNamed)
{
    EXPECT_FALSE(BackupActions::skippedEntriesMessage({}));
    EXPECT_EQ(BackupActions::skippedEntriesMessage({QStringLiteral("../outside.txt")}),
              QStringLiteral("Left out 1 entry of this file whose path leads outside the backup: \u201C../outside.txt\u201D."));
    // The newline becomes U+FFFD, and an empty name is described in words instead of quoted.
    EXPECT_EQ(BackupActions::skippedEntriesMessage({QStringLiteral("/etc/x"), QString::fromUtf8("a\nb"), QString()}),
              QStringLiteral("Left out 3 entries of this file whose paths lead outside the backup: \u201C/etc/x\u201D, "
                             "\u201Ca\uFFFDb\u201D, an entry without a name."));
    QStringList many;
    // Seven names of just over a hundred characters test both limits: five are listed and "2 more"
    // stands for the rest, and no name keeps its full run of 100 letters.
    for (int i = 0; i < 7; ++i)
        many << QStringLiteral("../%1").arg(i) + QString(100, u'x');
    const QString text = *BackupActions::skippedEntriesMessage(many);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Left out 7 entries"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(", 2 more."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QString(100, u'x')));
}

} // namespace
} // namespace kv

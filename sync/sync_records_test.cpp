/*
 * Checks the values sync passes around: item names and category choices, sealed bytes, the
 * passphrase-guarded zone, encoded records and the status as JSON. The tests stand alone and share
 * no fixture. Where a data key is needed a test draws a random one, so sealed values are checked
 * by round trip and refusal, while names and JSON texts are compared with fixed literals because
 * their exact form matters.
 */
#include "sync/cloud_sync_status.h"
#include "sync/sync_engine.h"
#include "sync/sync_records.h"
#include "sync/sync_seal.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace kv {
namespace {

// The literals come from an outside tool, so a change to the hashed text, the cut to 40 digits or
// the prefix fails here even if the naming functions still agree with each other.
TEST(SyncRecordNames, MatchTheDigestOfSourceNulAndKey)
{
    // Expected names made with: printf '%s\0%s' SOURCE KEY | openssl dgst -sha256 -r | cut -c1-40
    struct Case {
        SyncSourceID source;
        const char* key;
        const char* name;
    } cases[] = {
        {SyncSourceID::notes, "Groceries.md", "notes.980e24b33ba7f98d30dd150a91ef035546edbd7e"},
        {SyncSourceID::launcherShortcuts, "file:~/Applications/x.desktop", "launcherShortcuts.67616fb70959ad37ee89a6387908ce498b907aa3"},
        {SyncSourceID::snippets, "a.b.c.md", "snippets.06b02dc93a2402421fec97e1ef5ef08da557394d"},
        {SyncSourceID::device, "", "device.ca98c5f108c9a52b98088418c1c022d4e05e0a4e"},
        {SyncSourceID::notes, "Caf\xC3\xA9 \xE2\x98\x95.md", "notes.c53e987c5e8c84cea825de30a07501bb4ce1a506"},
    };
    for (const Case& c : cases) {
        // The last case holds UTF-8 bytes; reading it as Latin-1 would make another key and so
        // another digest.
        const QString name = recordName(c.source, QString::fromUtf8(c.key));
        EXPECT_EQ(name, QLatin1String(c.name)) << c.key;
        // Keys may hold full stops ("a.b.c.md"), but they enter the name only as a digest, so the
        // first full stop always ends the source.
        EXPECT_EQ(syncSourceOfRecordName(name), c.source);
        EXPECT_TRUE(isValidRecordName(name));
    }
    // 17 letters of source, the full stop and 40 digits make 58, which fits the 64 characters of
    // RecordNameBuffer.
    EXPECT_EQ(recordName(SyncSourceID::launcherShortcuts, QStringLiteral("x")).size(), 58);
    // A key of 303 characters still gives a name of 49: the length depends on the source alone.
    EXPECT_EQ(recordName(SyncSourceID::snippets, QString(300, u'x') + QStringLiteral(".md")),
              QStringLiteral("snippets.0fbb0d5dfa76d2f2c3d50242704291a159be91ee"));
}

TEST(SyncRecordNames, OnlyNamesThisProgramMakesAreValid)
{
    // Each row breaks the form in its own way: an unknown source, upper-case digits, 39 digits, a
    // path in the source part (the text before the first full stop is "notes/"), text after the
    // digits, and nothing at all.
    for (const char* name : {"newerSource.980e24b33ba7f98d30dd150a91ef035546edbd7e", "notes.980E24B33BA7F98D30DD150A91EF035546EDBD7E",
                             "notes.980e24b33ba7f98d30dd150a91ef035546edbd7", "notes/../x.980e24b33ba7f98d30dd150a91ef035546edbd7e",
                             "notes.980e24b33ba7f98d30dd150a91ef035546edbd7e.json", ""})
        EXPECT_FALSE(isValidRecordName(QLatin1String(name))) << name;
    EXPECT_FALSE(syncSourceOfRecordName(QStringLiteral("newerSource.abc")).has_value());
}

TEST(SyncCategories, InclusionFollowsTheRightSet)
{
    // Both names stand in both sets, so the answer shows which set was read: notes is left out by
    // the disabled set, clipboardText is let in by the opted-in set.
    const QSet<QString> disabled{QStringLiteral("notes"), QStringLiteral("clipboardText")};
    const QSet<QString> optedIn{QStringLiteral("notes"), QStringLiteral("clipboardText")};
    EXPECT_FALSE(syncCategoryIsIncluded(SyncCategory::notes, disabled, optedIn));
    EXPECT_TRUE(syncCategoryIsIncluded(SyncCategory::clipboardText, disabled, optedIn));
    // With no choices made, an opt-in category is out, while an ordinary one such as snippets
    // below is in.
    EXPECT_FALSE(syncCategoryIsIncluded(SyncCategory::clipboardImages, QSet<QString>{}, QSet<QString>{}));
    // Naming a category of the `always` group as disabled has no effect.
    EXPECT_TRUE(syncCategoryIsIncluded(SyncCategory::hotkeysAndAliases, QSet<QString>{QStringLiteral("hotkeysAndAliases")}, QSet<QString>{}));
    EXPECT_TRUE(syncCategoryIsIncluded(SyncCategory::snippets, QSet<QString>{}, QSet<QString>{}));
}

TEST(SyncCategories, SettingsFollowTheirKeys)
{
    using C = SyncCategory;
    // Three keys starting with "appearance." land in three categories, so the prefix alone does
    // not decide. An unknown key falls to the other settings, but an empty key and keys that stay
    // on this computer give nothing.
    const std::pair<const char*, std::optional<SyncCategory>> cases[] = {
        {"general.launchAtLogin", C::launchAtLogin},   {"hyperKey.quickPress", C::hotkeysAndAliases},
        {"calendar.commands", C::hotkeysAndAliases},   {"appearance.theme", C::appearance},
        {"appearance.interfaceSize", C::interfaceSize}, {"appearance.compactBarCommands", C::windowMode},
        {"ai.retentionDays", C::aiChats},              {"windowManagement.rooms", C::windowLayouts},
        {"emoji.gridColumns", C::otherSettings},       {"someNewer.key", C::otherSettings},
        {"notes.folder", std::nullopt},                {"general.language", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [key, category] : cases)
        EXPECT_EQ(syncCategory(SyncSourceID::settings, QLatin1String(key)), category) << key;
    // Every category a settings key can fall in is one the settings source joins.
    for (const auto& [key, category] : cases)
        if (category) {
            EXPECT_TRUE(syncCategories(SyncSourceID::settings).contains(*category)) << key;
        }
    EXPECT_EQ(syncCategories(SyncSourceID::notes), std::set<SyncCategory>{C::notes});
    // An empty set here matches syncCategory answering nothing for device records.
    EXPECT_TRUE(syncCategories(SyncSourceID::device).empty());
}

TEST(SyncSeal, RefusesAnyChangeWrongKeyOrWrongAssociatedData)
{
    const QByteArray key = syncRandomBytes(kSyncKeyBytes);
    const auto sealed = sealSyncValue(key, "secret note", "notes.x\npayload");
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("secret"));
    EXPECT_EQ(openSyncValue(key, *sealed, "notes.x\npayload"), QByteArray("secret note"));
    // Flips one bit in each of the 39 bytes (12 of nonce, 11 of cipher text, 16 of tag), so no
    // part of the sealed form may go unchecked.
    for (qsizetype i = 0; i < sealed->size(); ++i) {
        QByteArray flipped = *sealed;
        flipped[i] = char(flipped[i] ^ 0x01);
        EXPECT_FALSE(openSyncValue(key, flipped, "notes.x\npayload")) << "byte " << i;
    }
    EXPECT_FALSE(openSyncValue(key, *sealed, "notes.y\npayload"));
    EXPECT_FALSE(openSyncValue(syncRandomBytes(kSyncKeyBytes), *sealed, "notes.x\npayload"));
    // With the last byte gone, the final 16 bytes no longer line up with the tag.
    EXPECT_FALSE(openSyncValue(key, sealed->left(sealed->size() - 1), "notes.x\npayload"));
    const auto empty = sealSyncValue(key, {}, "a");
    ASSERT_TRUE(empty);
    // Opening an empty value must give an empty array, which differs from the nothing that means
    // refusal.
    EXPECT_EQ(openSyncValue(key, *empty, "a"), QByteArray());
    EXPECT_NE(sealSyncValue(key, "same", "a"), sealSyncValue(key, "same", "a")) << "every seal takes a fresh nonce";
}

TEST(SyncZone, OpensOnlyWithItsPassphrase)
{
    // An n of 1024 instead of the default 32768 keeps the key derivation quick in a test.
    const SyncScryptParameters quick{1u << 10, 8, 1};
    const auto made = CloudSyncZone::make("correct horse", quick);
    ASSERT_TRUE(made);
    // Opening goes through the encoded form, so this also shows that the salt, parameters and
    // wrapped key survive it.
    const auto decoded = CloudSyncZone::decode(made->first.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->open("correct horse"), made->second);
    EXPECT_FALSE(decoded->open("wrong horse"));
    // The encoded zone must not carry the data key in plain base64.
    EXPECT_FALSE(made->first.encoded().contains(made->second.toBase64()));
}

TEST(SyncRecordCodec, BodiesAreByteExactAndLargePayloadsGoToTheAsset)
{
    const QByteArray key = syncRandomBytes(kSyncKeyBytes);
    const QString name = recordName(SyncSourceID::notes, QStringLiteral("a.md"));
    // The limit itself still travels inline; one byte more moves the payload to the asset.
    for (qsizetype size : {qsizetype(0), CloudSyncRecordCodec::kInlineLimit, CloudSyncRecordCodec::kInlineLimit + 1}) {
        const QByteArray payload(size, 'x');
        const auto record = CloudSyncRecordCodec::encode(name, QStringLiteral("a.md"), payload, 1234.0, key);
        ASSERT_TRUE(record);
        const QJsonObject body = QJsonDocument::fromJson(record->body).object();
        // QJsonObject keeps its keys sorted, so writing the parsed body again gives the same bytes
        // only if the codec wrote it sorted and compact.
        EXPECT_EQ(record->body, QJsonDocument(body).toJson(QJsonDocument::Compact)) << "sorted, compact";
        EXPECT_EQ(body.keys(), (size > CloudSyncRecordCodec::kInlineLimit
                                    ? QStringList{"key", "modifiedAt", "payloadAsset", "schemaVersion"}
                                    : QStringList{"key", "modifiedAt", "payload", "schemaVersion"}));
        EXPECT_EQ(record->asset.has_value(), size > CloudSyncRecordCodec::kInlineLimit);
        // The key, the payload and the asset leave sealed.
        EXPECT_FALSE(record->body.contains("a.md"));
        if (size > 0) {
            // A single "x" may turn up in sealed text by chance; a run of 64 would mean the
            // payload leaked.
            EXPECT_FALSE(record->body.contains(QByteArray(64, 'x')));
            if (record->asset) {
                EXPECT_FALSE(record->asset->contains(QByteArray(64, 'x')));
            }
        }
        EXPECT_EQ(body.value("schemaVersion").toInt(), 1);
        const auto item = CloudSyncRecordCodec::decode(name, record->body, record->asset, key);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->payload, payload);
        EXPECT_EQ(item->key, QStringLiteral("a.md"));
        EXPECT_EQ(item->modifiedAt, 1234.0);
    }
    // A record copied under another item's name does not open.
    const auto record = CloudSyncRecordCodec::encode(name, QStringLiteral("a.md"), "text", 1.0, key);
    // The body and key are unchanged; only the name differs, and that alone must stop it from
    // opening.
    EXPECT_FALSE(CloudSyncRecordCodec::decode(recordName(SyncSourceID::notes, QStringLiteral("b.md")), record->body, {}, key));
    // Half a body is broken JSON and must give nothing, not a partly filled item.
    EXPECT_FALSE(CloudSyncRecordCodec::decode(name, record->body.left(record->body.size() / 2), {}, key));
}

TEST(CloudSyncStatusJson, RoundTripsAndReadsStrictly)
{
    // upToDate and offline appear both with and without a time, since a missing time must come
    // back missing and not as zero.
    const std::vector<CloudSyncStatus> all{
        CloudSyncStatus::off(),
        CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::temporarilyUnavailable),
        CloudSyncStatus::syncing(true),
        CloudSyncStatus::upToDate(std::nullopt),
        CloudSyncStatus::upToDate(12.0),
        CloudSyncStatus::offline({CloudSyncProblem::Kind::busy, {}}, std::nullopt),
        CloudSyncStatus::offline(CloudSyncProblem::other(QStringLiteral("x")), 5.0),
        CloudSyncStatus::needsUpdate(),
    };
    for (const CloudSyncStatus& status : all)
        EXPECT_EQ(CloudSyncStatus::fromJson(status.toJson()), status) << QJsonDocument(status.toJson()).toJson().constData();
    // A problem without details is an empty object under "_0", and a missing time leaves out its
    // key instead of writing null.
    EXPECT_EQ(QJsonDocument(CloudSyncStatus::offline({CloudSyncProblem::Kind::network, {}}, std::nullopt).toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"offline":{"_0":{"network":{}}}})"));
    EXPECT_EQ(QJsonDocument(CloudSyncStatus::upToDate(std::nullopt).toJson()).toJson(QJsonDocument::Compact), QByteArray(R"({"upToDate":{}})"));
    // The one key names the state, so an object with two is ambiguous and refused.
    const auto two = CloudSyncStatus::fromJson(QJsonObject{{"off", QJsonObject{}}, {"needsUpdate", QJsonObject{}}});
    ASSERT_FALSE(two);
    EXPECT_EQ(two.error(), QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_FALSE(CloudSyncStatus::fromJson(QJsonObject{{"other", QJsonObject{}}}));
    // A known state without the problem it needs is refused too.
    EXPECT_FALSE(CloudSyncStatus::fromJson(QJsonObject{{"offline", QJsonObject{}}}));
    EXPECT_EQ(CloudSyncProblem::other({}).message(), QString());
}

} // namespace
} // namespace kv

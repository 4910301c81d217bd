/*
 * Checks the snapshot's JSON in both directions. One test looks at the text of a default snapshot
 * and sends a filled one through text and back; the other alters a valid encoded object one rule
 * at a time and checks what the decoder accepts or rejects.
 */
#include "settings/link/main_app_status.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Gives the text form, or an empty array if writing fails, so a failed write shows up as a failed
// text check instead of reading a missing result.
QByteArray statusText(const MainAppStatus& status)
{
    return wire::write(encodeMainAppStatus(status)).value_or(QByteArray());
}

TEST(MainAppStatus, InitialValueJsonAndRoundTrip)
{
    const QByteArray initial = statusText(MainAppStatus{});
    EXPECT_TRUE(initial.contains(R"("fileIndex":{"off":{}})")) << initial.constData();
    EXPECT_TRUE(initial.contains(R"("counts":[])")) << initial.constData();
    EXPECT_TRUE(initial.contains(R"("mcpStatuses":[])")) << initial.constData();
    // These search the whole text, so they show that unset optional members are left out entirely
    // and not written as null.
    EXPECT_FALSE(initial.contains("received"));
    EXPECT_FALSE(initial.contains("route"));
    EXPECT_FALSE(initial.contains("null"));

    MainAppStatus full;
    full.hiddenCommands = {QStringLiteral("command:emoji"), QStringLiteral("command:notes")};
    full.launcherRankingIsEmpty = false;
    full.hyperKey.route = QJsonObject{{QStringLiteral("physicalKey"), 58}};
    full.cloudSync.counts[QStringLiteral("notes")] = QJsonObject{{QStringLiteral("local"), 3}, {QStringLiteral("cloud"), 2}};
    full.cloudSync.counts[QStringLiteral("snippets")] = QJsonObject{{QStringLiteral("local"), 1}, {QStringLiteral("cloud"), 1}};
    full.cloudSync.stopReason = QStringLiteral("accountChanged");
    full.cloudSync.unreadable = 2;
    full.clipboardLimitation = QStringLiteral("This compositor hides other programs' copies.");
    full.dictationModels.downloading = QStringLiteral("ultra");
    full.dictationModels.incomplete = {QStringLiteral("qwen-1.7b")};
    full.dictationModels.received = 10;
    full.dictationModels.total = 100;
    // The identifier is random, so the test compares decoded values and does not expect a fixed
    // text for this entry.
    full.mcpStatuses[QUuid::createUuid()] = wire::caseObject(QStringLiteral("stopped"));
    full.updates.lastCheckedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    full.extensions.updates[QStringLiteral("weather")] = QStringLiteral("Weather 2");
    full.extensions.commands[QStringLiteral("extension:weather/now")] = QJsonObject{{QStringLiteral("menuBar"), false}};

    const QByteArray text = statusText(full);
    EXPECT_TRUE(text.contains(R"("received":10)") && text.contains(R"("total":100)")) << text.constData();
    const QJsonArray counts = wire::parse(text)->toObject()[QStringLiteral("cloudSync")].toObject()[QStringLiteral("counts")].toArray();
    // Two categories at two elements each, name and amounts, make four.
    EXPECT_EQ(counts.size(), 4);
    auto back = decodeMainAppStatus(*wire::parse(text));
    ASSERT_TRUE(back) << back.error().description.toStdString();
    EXPECT_EQ(*back, full);
    // Guards against an equality that holds for any two snapshots, which would make the check
    // above worthless.
    EXPECT_NE(*back, MainAppStatus{});
}

TEST(MainAppStatus, ReadingRules)
{
    // Starts from a valid object, so each failure below comes from the one member that was
    // changed.
    QJsonObject object = encodeMainAppStatus(MainAppStatus{});
    object.insert(QStringLiteral("somethingNewer"), 1); // unknown members are ignored
    auto hyper = object[QStringLiteral("hyperKey")].toObject();
    hyper.insert(QStringLiteral("route"), QJsonValue::Null); // null reads as absent
    object.insert(QStringLiteral("hyperKey"), hyper);
    auto read = decodeMainAppStatus(object);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->hyperKey.route);

    QJsonObject missing = object;
    missing.remove(QStringLiteral("launcherRankingIsEmpty"));
    auto failed = decodeMainAppStatus(missing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, wire::DecodeError::Kind::keyNotFound);

    QJsonObject halfDownload = object;
    auto dictation = halfDownload[QStringLiteral("dictationModels")].toObject();
    // The default snapshot has no total, so received now stands alone and breaks the
    // both-or-neither rule.
    dictation.insert(QStringLiteral("received"), 5);
    halfDownload.insert(QStringLiteral("dictationModels"), dictation);
    EXPECT_FALSE(decodeMainAppStatus(halfDownload));

    // Each kind is well formed by itself; having two members where one is expected is what fails.
    QJsonObject twoKinds = object;
    twoKinds.insert(QStringLiteral("fileIndex"), QJsonObject{{QStringLiteral("off"), QJsonObject()}, {QStringLiteral("ready"), QJsonObject()}});
    EXPECT_FALSE(decodeMainAppStatus(twoKinds));
}

} // namespace
} // namespace kv

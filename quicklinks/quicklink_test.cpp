/*
 * Checks the quicklink value type by itself, with no store or database. The tests cover reading
 * and writing JSON, the choice of symbol, the display order and the fingerprints. The exact
 * payload text matters beyond this type, because sync versions are derived from it: a change in
 * key order or date format would make unchanged quicklinks look edited.
 */
#include "quicklinks/quicklink.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The trailing Z in the texts makes the result UTC, so the expected strings don't depend on the
// machine's time zone.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Each call draws a new id, so two quicklinks made with the same name are still unequal.
Quicklink named(const QString& name, std::optional<QDateTime> pinnedAt = std::nullopt)
{
    Quicklink q;
    q.id = QUuid::createUuid();
    q.name = name;
    q.link = QStringLiteral("https://example.com");
    q.pinnedAt = pinnedAt;
    q.createdAt = at("2026-01-01T00:00:00Z");
    return q;
}

TEST(Quicklink, ReadsDefaultsForMissingKeysAndIgnoresOthers)
{
    const QDateTime now = at("2026-03-04T05:06:07Z");
    // Leaves out the id, both flags and the creation date; the null icon must read like a missing
    // one.
    const auto read = Quicklink::fromJson(
        QJsonDocument::fromJson(R"({"name":"Docs","link":"docs.rs","extra":1,"iconSymbol":null})").object(), now);
    ASSERT_TRUE(read);
    // A missing id is replaced by a new one instead of staying null.
    EXPECT_FALSE(read->id.isNull());
    EXPECT_TRUE(read->isEnabled);
    EXPECT_TRUE(read->showsInRootSearch);
    EXPECT_FALSE(read->isPinned());
    EXPECT_FALSE(read->iconSymbol);
    EXPECT_EQ(read->createdAt, now);

    // A link is required and must be a string: missing, null and the number 3 are all refused,
    // with no conversion to "3".
    EXPECT_FALSE(Quicklink::fromJson(QJsonDocument::fromJson(R"({"name":"Docs"})").object(), now));
    EXPECT_FALSE(Quicklink::fromJson(QJsonDocument::fromJson(R"({"name":"Docs","link":null})").object(), now));
    EXPECT_FALSE(Quicklink::fromJson(QJsonDocument::fromJson(R"({"name":"Docs","link":3})").object(), now));
}

TEST(Quicklink, WritesOptionalKeysOnlyWhenPresentAndRoundTrips)
{
    Quicklink q = named(QStringLiteral("Docs"));
    const QJsonObject bare = q.toJson();
    EXPECT_FALSE(bare.contains(QStringLiteral("openWithBundleID")));
    EXPECT_FALSE(bare.contains(QStringLiteral("iconSymbol")));
    EXPECT_FALSE(bare.contains(QStringLiteral("pinnedAt")));
    // JSON carries the id in upper case, unlike the lower-case sync record keys.
    EXPECT_EQ(bare.value(QStringLiteral("id")).toString(), q.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(bare.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-01-01T00:00:00Z"));

    q.openWithBundleID = QStringLiteral("firefox-esr");
    q.iconSymbol = QStringLiteral("star");
    q.pinnedAt = at("2026-02-02T10:00:00Z");
    q.isEnabled = false;
    // The fallback time differs from the stored creation date, so equality below also proves that
    // the date was read from the JSON.
    const auto back = Quicklink::fromJson(q.toJson(), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, q);
    // Compared byte for byte: keys in alphabetical order, no spaces, and dates in whole seconds.
    EXPECT_EQ(q.payload(),
              QByteArray(R"({"createdAt":"2026-01-01T00:00:00Z","iconSymbol":"star","id":")") + q.idText().toLatin1()
                  + R"(","isEnabled":false,"link":"https://example.com","name":"Docs","openWithBundleID":"firefox-esr","pinnedAt":"2026-02-02T10:00:00Z","showsInRootSearch":true})");
}

TEST(Quicklink, SymbolNameFollowsTheDestination)
{
    // A bare host such as "docs.rs" counts as a web address, while a plain "word" fits no kind of
    // destination and gets the general link symbol.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"docs.rs", "globe"},
        {"smb://nas/share", "externaldrive.connected.to.line.below"},
        {"obsidian://open", "arrow.up.forward.app"},
        {"~/Notes", "folder"},
        {"word", "link"},
    };
    for (const auto& [link, symbol] : cases) {
        Quicklink q = named(QStringLiteral("x"));
        q.link = QString::fromLatin1(link);
        EXPECT_EQ(q.symbolName(QStringLiteral("/home/ada")), QString::fromLatin1(symbol)) << link;
        // An icon set by hand wins over the symbol of every destination in the table.
        q.iconSymbol = QStringLiteral("star");
        EXPECT_EQ(q.symbolName(QStringLiteral("/home/ada")), QStringLiteral("star"));
    }
}

TEST(Quicklink, DisplayOrderPinnedFirstThenByName)
{
    const Quicklink beta = named(QStringLiteral("beta"));
    const Quicklink eleven = named(QStringLiteral("z"), at("2026-01-01T11:00:00Z"));
    const Quicklink alpha = named(QStringLiteral("Alpha"));
    const Quicklink ten = named(QStringLiteral("y"), at("2026-01-01T10:00:00Z"));
    std::vector<Quicklink> list{beta, eleven, alpha, ten};
    Quicklink::sort(list);
    // The pinned "y" and "z" lead although their names come last, and the pin from 10:00 stands
    // before the one from 11:00.
    EXPECT_EQ(list, (std::vector<Quicklink>{ten, eleven, alpha, beta}));

    Quicklink upper = named(QStringLiteral("Same"));
    Quicklink lower = named(QStringLiteral("same"));
    // The names differ only in case and so tie, which leaves the id text to decide. The ids are
    // random, so the expected order is worked out here.
    const bool upperFirst = upper.idText() < lower.idText();
    EXPECT_EQ(Quicklink::sortsBefore(upper, lower), upperFirst);
    EXPECT_EQ(Quicklink::sortsBefore(lower, upper), !upperFirst);
    // Nothing may sort before itself; standard sorting algorithms rely on that.
    EXPECT_FALSE(Quicklink::sortsBefore(upper, upper));
}

TEST(Quicklink, FingerprintsChangeWithContentToTheSecond)
{
    const Quicklink q = named(QStringLiteral("Docs"));
    // Fingerprints a single quicklink under a fixed key, so that only its content can change the
    // result.
    const auto print = [](const Quicklink& quicklink) {
        return Quicklink::revisionFingerprints({{QStringLiteral("k"), quicklink}}).at(QStringLiteral("k"));
    };
    const QString base = print(q);
    // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits.
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());
    EXPECT_EQ(print(q), base);

    Quicklink sameSecond = q;
    // Moves from 00.000 to 00.400, still within the same second, so the written date stays the
    // same.
    sameSecond.createdAt = q.createdAt.addMSecs(400);
    EXPECT_EQ(print(sameSecond), base);
    Quicklink nextSecond = q;
    nextSecond.createdAt = q.createdAt.addSecs(1);
    EXPECT_NE(print(nextSecond), base);
    // One change for each remaining field. Setting the pin to the creation date shows that the
    // mere presence of a pin counts.
    for (auto change : std::vector<std::function<void(Quicklink&)>>{
             [](Quicklink& x) { x.name += u'!'; }, [](Quicklink& x) { x.link += u'/'; },
             [](Quicklink& x) { x.openWithBundleID = QStringLiteral("a"); }, [](Quicklink& x) { x.iconSymbol = QStringLiteral("a"); },
             [](Quicklink& x) { x.isEnabled = false; }, [](Quicklink& x) { x.showsInRootSearch = false; },
             [](Quicklink& x) { x.pinnedAt = x.createdAt; }, [](Quicklink& x) { x.id = QUuid::createUuid(); }}) {
        // Starts from the untouched quicklink each time, so a difference can only come from this
        // one change.
        Quicklink changed = q;
        change(changed);
        EXPECT_NE(print(changed), base);
    }
}

} // namespace
} // namespace kv

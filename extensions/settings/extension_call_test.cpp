/*
 * Pins the JSON form of extension calls, their progress events and their results, in both
 * directions. Values are built in code, encoded and compared with literal text, then the same text
 * is decoded and compared with the value. A second group feeds in text that must be refused, so
 * the decoders are held to the shapes the encoders write. The helpers turn JSON into text and
 * back, which lets a test state its expectation as one readable string.
 */
#include "extensions/settings/extension_call.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

// QJsonObject keeps its keys sorted, so expected strings must list keys alphabetically: "owner",
// "path", "ref", "repository", whatever order the encoder inserts them in.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not valid JSON comes back as an empty object, so a typo in a literal shows up as a
// key count error rather than a parse error.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

ExtensionListing listing()
{
    ExtensionListing l;
    l.id = "id1";
    l.name = "clock";
    l.title = "Clock";
    l.author = "ann";
    l.commandCount = 2;
    l.downloadURL = QUrl("https://store.test/clock.zip");
    return l;
}

TEST(ExtensionCallTest, EveryCaseEncodesAsItsOneKeyAndDecodesBack)
{
    const struct {
        ExtensionCall call;
        const char* json;
    } cases[] = {
        {ExtensionCall::refresh(), R"({"refresh":{}})"},
        {ExtensionCall::checkForUpdates(), R"({"checkForUpdates":{}})"},
        {ExtensionCall::installFolder(QUrl::fromLocalFile("/tmp/a b")), R"({"installFolder":{"_0":"file:///tmp/a%20b"}})"},
        {ExtensionCall::importFromRaycast({QUrl::fromLocalFile("/x"), QUrl::fromLocalFile("/y")}),
         R"({"importFromRaycast":{"_0":["file:///x","file:///y"]}})"},
        {ExtensionCall::update({"zeta", "alpha"}), R"({"update":{"_0":["zeta","alpha"]}})"},
        {ExtensionCall::installGitHub({"o", "r", "p", "HEAD"}),
         R"({"installGitHub":{"_0":{"owner":"o","path":"p","ref":"HEAD","repository":"r"}}})"},
        {ExtensionCall::uninstall("clock"), R"({"uninstall":{"_0":"clock"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(compact(c.call.toJson()), QString::fromUtf8(c.json));
        const auto decoded = ExtensionCall::fromJson(parse(c.json));
        // Stops the test here on failure, because the next line dereferences the decoded value.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, c.call);
    }
    // The listing keeps its optional fields out and survives the trip whole.
    const auto call = ExtensionCall::installListing(listing());
    const QJsonObject json = call.toJson();
    EXPECT_FALSE(json["installListing"]["_0"].toObject().contains("downloadCount"));
    EXPECT_EQ(ExtensionCall::fromJson(json), call);
}

// Covers two keys, no key, an unknown case, a missing payload and payloads of the wrong shape. One
// bad element, such as the 3 in ["a",3], refuses the whole list rather than being dropped.
TEST(ExtensionCallTest, DecodingRefusesShapesEncodingNeverWrites)
{
    const struct {
        const char* json;
        QString error; // empty: any error
    } cases[] = {
        {R"({"refresh":{},"uninstall":{"_0":"a"}})", invalidKeyCountMessage()},
        {R"({})", invalidKeyCountMessage()},
        {R"({"explode":{}})", {}},
        {R"({"uninstall":{}})", {}},
        {R"({"update":{"_0":["a",3]}})", {}},
        {R"({"installFolder":{"_0":"not a url"}})", {}},
        {R"({"installGitHub":{"_0":{"owner":"o"}}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = ExtensionCall::fromJson(parse(c.json));
        ASSERT_FALSE(decoded.has_value());
        // Only the key count errors have their wording pinned; the other rows just need some
        // refusal.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(ExtensionCallTest, EventsAndResults)
{
    const ExtensionCallEvent dependencies{ExtensionInstallProgress{ExtensionInstallProgress::Kind::installingDependencies, "npm"}};
    // Two case objects are nested here: the event's "installing" wraps its payload in "_0", while
    // the inner stage names its field "manager".
    EXPECT_EQ(compact(dependencies.toJson()), R"({"installing":{"_0":{"installingDependencies":{"manager":"npm"}}}})");
    EXPECT_EQ(ExtensionCallEvent::fromJson(dependencies.toJson()), dependencies);
    EXPECT_EQ(compact(ExtensionCallEvent{3}.toJson()), R"({"imported":{"_0":3}})");
    EXPECT_EQ(ExtensionCallEvent::fromJson(parse(R"({"imported":{"_0":3}})"))->imported(), 3);
    EXPECT_EQ(ExtensionCallEvent::fromJson(parse(R"({"imported":{"_0":1},"installing":{"_0":{"building":{}}}})")).error(),
              invalidKeyCountMessage());
    // A count below zero is refused even though it is a well-formed number.
    EXPECT_FALSE(ExtensionCallEvent::fromJson(parse(R"({"imported":{"_0":-1}})")).has_value());

    // Absent fields stay absent both ways; "failures" is always written and required.
    EXPECT_EQ(compact(ExtensionCallResult{}.toJson()), R"({"failures":[]})");
    const auto bare = ExtensionCallResult::fromJson(parse(R"({"failures":["x"]})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, (ExtensionCallResult{{"x"}, std::nullopt, std::nullopt}));
    const ExtensionCallResult full{{}, QString("Lost"), QString("Clock")};
    EXPECT_EQ(ExtensionCallResult::fromJson(full.toJson()), full);
    EXPECT_FALSE(ExtensionCallResult::fromJson(parse(R"({"error":"x"})")).has_value());
}

} // namespace
} // namespace kv::extensions

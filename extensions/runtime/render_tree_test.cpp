/*
 * Feeds JSON texts to the render value, node and tree readers and compares the results with
 * expected ones. The early tests take one rule at a time, through parse() or by calling a reader
 * directly. The last test takes its expected answers from referenceTree(), which reads the same
 * text through QJsonDocument, first for fixed texts and then for thousands of seeded random edits.
 * The tests share no state, so each can run alone and in any order.
 */
#include "extensions/runtime/render_tree.h"

#include <gmock/gmock.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <QJsonArray>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kv::extensions {
namespace {

// Reads one value by making it the only element of an array, since RenderValue::list takes nothing
// but arrays: "true" is read as "[true]".
RenderValue parse(const char* json)
{
    auto values = RenderValue::list(QByteArray("[") + json + "]");
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed read the caller gets a default value and its own checks still run.
    EXPECT_EQ(values.size(), 1u) << json;
    return values.empty() ? RenderValue() : values.front();
}

// An object can read as a handler, a date, a node or a plain object, depending on its keys and on
// the kinds of their values.
TEST(RenderValueTest, ReadsTaggedObjectsAndNodes)
{
    // With both tags present and "$fn" a string, the handler wins and "$date" is not looked at.
    EXPECT_EQ(parse(R"({"$fn":"7:onAction","$date":"x"})"), RenderValue::handler("7:onAction"));
    // A tag of the wrong kind leaves an ordinary object.
    const auto notHandler = parse(R"({"$fn":3})");
    ASSERT_EQ(notHandler.kind(), RenderValue::Kind::Object);
    EXPECT_EQ(*notHandler.entry("$fn"), RenderValue::number(3));

    const auto date = parse(R"({"$date":"2024-03-05T14:07:09.250Z"})");
    ASSERT_EQ(date.kind(), RenderValue::Kind::Date);
    // Dates are held as seconds since the epoch, with milliseconds as the fraction: .250 gives
    // .25.
    EXPECT_DOUBLE_EQ(date.numberPayload(), 1709647629.25);
    // 15:07:09 at +0100 is 14:07:09 UTC, the same whole second as above. The offset is accepted
    // without a colon.
    EXPECT_EQ(parse(R"({"$date":"2024-03-05T15:07:09+0100"})").numberPayload(), 1709647629.0);
    // Written back without the fraction.
    EXPECT_EQ(QJsonDocument(date.jsonObject().toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"$date":"2024-03-05T14:07:09Z"})"));
    // An unreadable date is the time of reading.
    const auto now = parse(R"({"$date":"yesterday"})");
    ASSERT_EQ(now.kind(), RenderValue::Kind::Date);
    // The clock may tick between the read and this line, so a few seconds of difference are
    // allowed.
    EXPECT_NEAR(now.numberPayload(), double(QDateTime::currentSecsSinceEpoch()), 5);

    const auto node = parse(R"({"id":4,"type":"ActionPanel","props":{},"children":[]})");
    ASSERT_EQ(node.kind(), RenderValue::Kind::Node);
    EXPECT_EQ(node.nodePayload()->type, "ActionPanel");
    // A node has no JSON form of its own and is written as null.
    EXPECT_EQ(node.jsonObject(), QJsonValue(QJsonValue::Null));
    // Each text breaks one condition for a node held as a value: an id of zero, below zero or with
    // a fraction, a text node, and props that are not an object. None is an error; the value stays
    // an ordinary object.
    for (const char* json : {R"({"id":0,"type":"A","props":{},"children":[]})",
                             R"({"id":-2,"type":"A","props":{},"children":[]})",
                             R"({"id":1.5,"type":"A","props":{},"children":[]})",
                             R"({"id":3,"type":"#text","text":"x"})",
                             R"({"id":3,"type":"A","props":[],"children":[]})"}) {
        EXPECT_EQ(parse(json).kind(), RenderValue::Kind::Object) << json;
    }
}

TEST(RenderValueTest, TextAndNumberReadings)
{
    struct Case { RenderValue value; std::optional<QString> text; };
    // Whole numbers are written without a fraction or exponent up to 15 digits, and 1e15 is the
    // first here to take an exponent. Negative zero loses its sign. Handlers and the default value
    // have no text at all, which differs from an empty text.
    const Case cases[] = {
        {RenderValue::number(3.0), QStringLiteral("3")},
        {RenderValue::number(-42.0), QStringLiteral("-42")},
        {RenderValue::number(-0.0), QStringLiteral("0")},
        {RenderValue::number(2.5), QStringLiteral("2.5")},
        {RenderValue::number(999999999999999.0), QStringLiteral("999999999999999")},
        {RenderValue::number(1e15), QStringLiteral("1e+15")},
        {RenderValue::boolean(true), QStringLiteral("true")},
        {RenderValue::handler("h"), std::nullopt},
        {RenderValue(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.stringValue(), c.text) << c.text.value_or("none").toStdString();

    EXPECT_EQ(RenderValue::string("12").doubleValue(), 12.0);
    EXPECT_EQ(RenderValue::string("-3.5").doubleValue(), -3.5);
    // The whole string must be the number: a leading space or a trailing unit gives no value, not
    // a partial one.
    EXPECT_EQ(RenderValue::string(" 12").doubleValue(), std::nullopt);
    EXPECT_EQ(RenderValue::string("12px").doubleValue(), std::nullopt);
    EXPECT_EQ(RenderValue::boolean(true).doubleValue(), 1.0);
    // true reads as 1.0 when a number is asked for, yet the two values stay different, because
    // equality also compares the kind.
    EXPECT_NE(parse("true"), parse("1"));
    EXPECT_EQ(RenderValue::number(0.0), RenderValue::number(-0.0));
    // Numbers compare as doubles do, so the two zeros are equal and NaN differs even from itself.
    EXPECT_NE(RenderValue::number(std::nan("")), RenderValue::number(std::nan("")));
}

TEST(RenderValueTest, ArgumentListsAcceptOnlyArrays)
{
    const auto values = RenderValue::list(R"([1,"a",null])");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], RenderValue::number(1));
    EXPECT_EQ(values[1], RenderValue::string("a"));
    EXPECT_TRUE(values[2].isNull());
    // Anything but an array gives an empty list, without an error, so a caller can't tell an
    // unreadable text from one without arguments.
    for (const char* json : {R"({"a":1})", "not json", "5", ""})
        EXPECT_TRUE(RenderValue::list(json).empty()) << json;
}

// The accessors convert between kinds where the value allows it and otherwise return nothing, so a
// prop of the wrong kind looks the same as an absent one.
TEST(RenderNodeTest, PropAccessors)
{
    const auto node = RenderNode::fromJson(QJsonDocument::fromJson(R"({
        "id": 2, "type": "List.Item",
        "props": {"title": {"value": 3, "tooltip": "t"}, "plain": {"tooltip": "t"}, "n": "12",
                  "yes": 2, "no": 0, "nan": "true", "onAction": {"$fn": "2:onAction"}},
        "children": [5, {"type": "#text", "text": 4}, {"id": 3}]})").object());
    ASSERT_TRUE(node);
    // The title is an object, so string() takes its "value" member, the number 3, and gives it as
    // text. "plain" has no such member and gives nothing.
    EXPECT_EQ(node->string("title"), QStringLiteral("3"));
    EXPECT_EQ(node->string("plain"), std::nullopt);
    EXPECT_EQ(node->string("onAction"), std::nullopt);
    EXPECT_EQ(node->handler("onAction"), QStringLiteral("2:onAction"));
    EXPECT_EQ(node->number("n"), 12.0);
    // Numbers read as booleans, with zero as false and 2 as true. The string "true" does not.
    EXPECT_EQ(node->boolean("yes"), true);
    EXPECT_EQ(node->boolean("no"), false);
    EXPECT_EQ(node->boolean("nan"), std::nullopt);
    // Children that are not nodes are skipped; a text node without a text reads empty.
    ASSERT_EQ(node->children.size(), 1u);
    // Of the three children, 5 and the object with only an id are dropped. The text node stays
    // although its text is a number.
    EXPECT_EQ(node->children[0].text, QString());
}

TEST(RenderTreeTest, ScreensAndActiveScreen)
{
    // The root must be an object with a "children" array; another root or a missing key gives no
    // tree. An empty array is a valid tree without screens, whose lookups return null pointers.
    EXPECT_FALSE(RenderTree::fromJson("[]"));
    EXPECT_FALSE(RenderTree::fromJson(R"("x")"));
    EXPECT_FALSE(RenderTree::fromJson(R"({"screens":[]})"));
    const auto empty = RenderTree::fromJson(R"({"children":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->activeScreen(), nullptr);
    EXPECT_EQ(empty->rootElement(), nullptr);

    // Builds a screen whose first child is a text node and whose second is a Detail with ten times
    // the screen's id. The root element of screen 3 must therefore be 30, found by passing over
    // the text.
    auto screen = [](int id, const char* active) {
        return QString(R"({"id":%1,"type":"__screen","props":{%2},"children":[{"type":"#text","text":""},{"id":%3,"type":"Detail","props":{},"children":[]}]})")
            .arg(id).arg(QString::fromLatin1(active)).arg(id * 10);
    };
    // Places a List and a text among the three screens. Neither may count as a screen, so the tree
    // still has three.
    auto tree = [&](const QString& a, const QString& b, const QString& c) {
        return RenderTree::fromJson(QString(R"({"children":[%1,{"id":99,"type":"List","props":{},"children":[]},{"type":"#text","text":"x"},%2,%3]})")
                                        .arg(a, b, c).toUtf8());
    };
    auto none = tree(screen(1, ""), screen(2, ""), screen(3, ""));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->screens.size(), 3u);
    // With no screen marked active, the last one is taken.
    EXPECT_EQ(none->activeScreen()->id, 3);
    EXPECT_EQ(none->rootElement()->id, 30);
    // A marked screen wins over the last one, and "active":false is no mark.
    EXPECT_EQ(tree(screen(1, R"("active":true)"), screen(2, ""), screen(3, R"("active":false)"))->activeScreen()->id, 1);
    // The mark is read as a boolean prop: 1 counts and the string "yes" does not, so screen 2 is
    // active rather than 3.
    EXPECT_EQ(tree(screen(1, ""), screen(2, R"("active":1)"), screen(3, R"("active":"yes")"))->activeScreen()->id, 2);
}

TEST(RenderTreeTest, EqualityIgnoresKeyOrder)
{
    EXPECT_EQ(parse(R"({"a":1,"b":[true,"x"]})"), parse(R"({"b":[true,"x"],"a":1})"));
    // Equal values must hash alike or lookups in hashed containers miss them. The hash may
    // therefore depend neither on key order nor, as the next line checks, on the sign of zero.
    EXPECT_EQ(qHash(parse(R"({"a":1,"b":[true,"x"]})")), qHash(parse(R"({"b":[true,"x"],"a":1})")));
    EXPECT_EQ(qHash(RenderValue::number(0.0)), qHash(RenderValue::number(-0.0)));
    // Hashing in general allows unequal values to collide; this pins that the kind goes into the
    // hash, since true and 1 share the same number.
    EXPECT_NE(qHash(parse("true")), qHash(parse("1")));
    EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":"1"})"));
}


// The tree as QJsonDocument reads the same text: the reader every render text must agree with.
std::optional<RenderTree> referenceTree(const QByteArray& json)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto children = document.object().value(QLatin1String("children"));
    if (!children.isArray())
        return std::nullopt;
    RenderTree tree;
    for (const auto& child : children.toArray()) {
        // Children that are no objects or don't read as nodes are skipped, and only screens are
        // kept. The node rules come from RenderNode::fromJson, so a match with this tree says
        // nothing about whether those rules themselves are right.
        auto node = child.isObject() ? RenderNode::fromJson(child.toObject()) : std::nullopt;
        if (node && node->type == QLatin1String("__screen"))
            tree.screens.push_back(std::move(*node));
    }
    return tree;
}

TEST(RenderTreeTest, ReadsEveryTextAsQJsonDocumentDoes)
{
    // Gathers what is awkward to read: space around the root, every short escape, an escaped NUL,
    // a surrogate pair, integers too large for a double to hold exactly, tagged objects that fail
    // their tag, nodes inside props and children that are no nodes.
    const QByteArray sample = QByteArray(R"( {"children":[{"id":9,"type":"__screen","props":{"active":true},"children":[
        {"type":"#text","text":"t\u00e9\n\"q\"\\\/\b\f\r\t\u0000\ud83d\ude00 é 😀"},
        {"id":8,"type":"List","props":{"onSearchTextChange":{"$fn":"8:onSearchTextChange"},"filtering":false,
            "n":[0,-0,-0.0,1.5e3,-2E-2,9007199254740993,123456789012345678901234567890,1e-5],"flags":[true,false,null],
            "when":{"$date":"2024-03-05T14:07:09.250Z"},"fnNumber":{"$fn":3},"empty":{},"":"blank",
            "inner":{"id":4,"type":"ActionPanel","props":{},"children":[{"id":3,"type":"Action","props":{"title":"Go"},"children":[]}]},
            "zero":{"id":0,"type":"A","props":{},"children":[]},"text":{"id":2,"type":"#text","text":"x"}},
         "children":[{"id":7,"type":"List.Item","props":{"title":"A"},"children":[]},5,"s",{"id":1.5,"type":"X","props":{},"children":[]}]}]},
        {"id":1,"type":"List","props":{},"children":[]},[] ]} )");
    // Without this check the comparison below would also pass if both readers refused the text.
    ASSERT_TRUE(RenderTree::fromJson(sample));
    EXPECT_EQ(RenderTree::fromJson(sample), referenceTree(sample));

    // Texts the script never writes go the same way: duplicates, odd numbers, bad escapes and bytes.
    const char* odd[] = {
        R"({"children":[{"id":1,"type":"__screen","props":{"a":1,"a":2},"children":[]}]})",
        R"({"children":[],"children":[{"id":1,"type":"__screen","props":{},"children":[]}]})",
        R"({"children":[{"id":1,"type":"__screen","props":{"a":1e400,"b":01,"c":1.,"d":.5,"e":+1},"children":[]}]})",
        R"({"children":[{"id":1,"type":"__screen","props":{"a":"\ud800","b":"\udc00x","c":"\uffff","d":"\x"},"children":[]}]})",
        "{\"children\":[{\"id\":1,\"type\":\"__screen\",\"props\":{\"a\":\"\xff\",\"b\":\"\xc0\x80\",\"c\":\"\x01\"},\"children\":[]}]}",
        "\xef\xbb\xbf{\"children\":[]}",
        R"({"children":[]} x)", R"({"children":[],})", R"({"children":[1,]})", "{\"children\":[]}\0", "",
        R"([{"children":[]}])", R"({"children":{}})", R"({"children":[tru]})",
    };
    // QByteArray(text) ends at the first NUL, so a text that is to contain one needs an explicit
    // length, as withNul has.
    for (const char* text : odd) {
        const QByteArray json(text);
        EXPECT_EQ(RenderTree::fromJson(json), referenceTree(json)) << text;
    }
    // The JSON is 15 bytes long, so a length of 16 takes in the NUL after it.
    const QByteArray withNul("{\"children\":[]}\0", 16);
    EXPECT_EQ(RenderTree::fromJson(withNul), referenceTree(withNul));
    // 700 arrays inside one another: both readers must accept or refuse the same depth.
    QByteArray deep = QByteArray(R"({"children":[{"id":1,"type":"__screen","props":{"a":)") + QByteArray(700, '[')
        + QByteArray(700, ']') + "},\"children\":[]}]}";
    EXPECT_EQ(RenderTree::fromJson(deep), referenceTree(deep));

    // A text as the script writes it (read in one pass), and mutations of both texts: every byte
    // change, cut and insertion reads alike.
    const QByteArray written = QByteArray(R"({"children":[{"id":9,"type":"__screen","props":{"active":true},"children":[)"
        R"({"id":8,"type":"List","props":{"onSearchTextChange":{"$fn":"8:onSearchTextChange"},"filtering":false,)"
        R"("n":[0,-1.5,1e21,null],"accessory":{"tooltip":"t\u00e9\n\"q\"","value":{"source":"x.png"},"list":[{"a":true}]}},)"
        R"("children":[{"id":7,"type":"List.Item","props":{"title":"A é 😀","actions":{"id":4,"type":"ActionPanel","props":{},)"
        R"("children":[{"id":3,"type":"Action","props":{"title":"Go","onAction":{"$fn":"3:onAction"}},"children":[]}]}},)"
        R"("children":[{"type":"#text","text":"plain"}]}]}]},{"id":1,"type":"List","props":{},"children":[]}]})");
    ASSERT_TRUE(RenderTree::fromJson(written));
    EXPECT_EQ(RenderTree::fromJson(written), referenceTree(written));
    // The fixed seed makes a failure repeatable. Plain remainders are used because the standard
    // fixes the generator's output but not that of its distributions.
    std::mt19937 random(15);
    // Mostly characters that mean something in JSON, so that edits stay close to the grammar,
    // where readers are likeliest to disagree.
    const QByteArray alphabet = R"({}[]",:\u0-19eE.+tfn )";
    for (int round = 0; round < 6000; ++round) {
        QByteArray text = round % 2 ? sample : written;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The remainder needs a text that isn't empty. Three edits remove at most 12 bytes,
            // far fewer than either text has.
            const qsizetype at = qsizetype(random() % quint32(text.size()));
            switch (random() % 3) {
            case 0: text[at] = alphabet[qsizetype(random() % quint32(alphabet.size()))]; break;
            // A cut that reaches past the end just stops there.
            case 1: text.remove(at, 1 + qsizetype(random() % 4)); break;
            default: text.insert(at, alphabet[qsizetype(random() % quint32(alphabet.size()))]); break;
            }
        }
        // A "$date" that reads as no date is the time of reading, which two reads need not share.
        if (text.contains("$date") && !text.contains(R"("$date":"2024-03-05T14:07:09.250Z")"))
            continue;
        // ASSERT stops at the first mismatch, so one fault doesn't print thousands of texts.
        ASSERT_EQ(RenderTree::fromJson(text), referenceTree(text)) << text.toStdString();
    }
}

} // namespace
} // namespace kv::extensions

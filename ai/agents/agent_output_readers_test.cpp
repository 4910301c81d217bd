/*
 * Feeds the readers small hand-made outputs that mix good entries with the broken ones they must
 * skip, and checks which models survive and in what order. The helpers ids and effortIDs reduce
 * results to string lists, so one comparison covers content, count and order. Names, efforts and
 * flags are then checked by index, after an assertion has confirmed that the indexes exist. The
 * last test covers the line splitting that the Claude readers depend on.
 */
#include "ai/agents/agent_output_readers.h"

#include "ai/agents/agent_json.h"
#include "ai/providers/ai_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

QStringList ids(const std::vector<InstalledAIModel>& models)
{
    QStringList list;
    for (const InstalledAIModel& model : models)
        list.append(model.id);
    return list;
}

QStringList effortIDs(const InstalledAIModel& model)
{
    QStringList list;
    for (const AIEffortChoice& effort : model.efforts)
        list.append(effort.id);
    return list;
}

TEST(AgentOutputReadersTest, EscapesAndSignIn)
{
    EXPECT_EQ(strippingTerminalEscapes(QStringLiteral("\x1b[1;32mready\x1b[0m \x1b[2K!")), QStringLiteral("ready !"));
    // A title sequence starts with ESC "]" and is left untouched, unlike the colour and erase
    // sequences above.
    EXPECT_EQ(strippingTerminalEscapes(QStringLiteral("\x1b]0;title\x07")), QStringLiteral("\x1b]0;title\x07"));
    EXPECT_FALSE(outputShowsSignedIn(QStringLiteral("Error: Not Signed In")));
    // The phrase is interrupted by an escape, so this fails if stripping does not come before the
    // search.
    EXPECT_FALSE(outputShowsSignedIn(QStringLiteral("\x1b[31mnot \x1b[0mauthenticated")));
    EXPECT_FALSE(outputShowsSignedIn(QStringLiteral("status: NOT AUTHENTICATED")));
    // No text means no sign of a signed-out user, which counts as signed in.
    EXPECT_TRUE(outputShowsSignedIn(QString()));
    EXPECT_TRUE(outputShowsSignedIn(QStringLiteral("Signed in as a@b.c")));
}

TEST(AgentOutputReadersTest, GrokModels)
{
    // The input mixes CRLF, LF, a lone CR and U+2028 as line breaks. "grok-3" follows the lone CR
    // without a bullet and is skipped, "grok-4(beta)" repeats a known id, and "  -  " holds no id.
    const auto models = grokModels(QStringLiteral(
        "Available models:\r\n* grok-4 (default)\n- grok-code-fast-1\rgrok-3\n*   * grok-4(beta)\n  -  \n"
        "\x1b[32m- grok-colour\x1b[0m\u2028* grok-5\t(new)"));
    // Order of first appearance, with "grok-5" cut at the tab before "(new)".
    EXPECT_EQ(ids(models), (QStringList{QStringLiteral("grok-4"), QStringLiteral("grok-code-fast-1"),
                                        QStringLiteral("grok-colour"), QStringLiteral("grok-5")}));
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models[0], (InstalledAIModel{QStringLiteral("grok-4"), QStringLiteral("grok-4"),
                                           InstalledAIModel::standardEfforts(), false, false}));
}

TEST(AgentOutputReadersTest, CursorModels)
{
    // The heading has no separator, " - Name" lacks an id and "sonnet-4 -  " lacks a name. The
    // second "gpt-5" is a duplicate, so the name "Again" must not replace the first one.
    const auto models = cursorModels(QStringLiteral(
        "Available models\n\ngpt-5 - GPT-5 - preview\n - Name\nsonnet-4 -  \n\x1b[1mauto\x1b[0m - Auto\ngpt-5 - Again\n"));
    ASSERT_EQ(ids(models), (QStringList{QStringLiteral("gpt-5"), QStringLiteral("auto")}));
    // Only the first " - " splits the line; the second belongs to the name.
    EXPECT_EQ(models[0].name, QStringLiteral("GPT-5 - preview"));
    EXPECT_EQ(models[1], (InstalledAIModel{QStringLiteral("auto"), QStringLiteral("Auto"), {}, false, false}));
}

TEST(AgentOutputReadersTest, ClaudeModelsAndAccount)
{
    // The initialize answer may hold U+2028 inside a string: it must stay one line.
    const QString output = QStringLiteral(
        "{\"type\":\"system\",\"subtype\":\"init\"}\n"
        "{\"type\":\"control_response\",\"response\":{\"response\":{\"models\":[{\"value\":\"x\"},3]}}}\n"
        "{\"type\":\"control_response\",\"response\":{\"subtype\":\"success\",\"request_id\":\"kestrova-models\","
        "\"response\":{\"models\":["
        "{\"value\":\"default\",\"description\":\"Default · recommended\"},"
        "{\"value\":\"\"},"
        "{\"value\":\"opus\",\"resolvedModel\":\"claude-opus-4-1\",\"description\":\"Opus 4.1 · Most capable\u2028for complex work\","
        "\"supportedEffortLevels\":[\"low\",\"high\"]},"
        "{\"value\":\"claude-opus-4-1\",\"description\":\"same model\"},"
        "{\"value\":\"sonnet\",\"displayName\":\"Sonnet 4.5\",\"description\":\"no dot here\",\"supportedEffortLevels\":[\"low\",1]},"
        "{\"value\":\"haiku\",\"description\":\" · fast\"},"
        "{\"value\":\"claude-x\",\"displayName\":\"\",\"description\":\"Claude X · y\"}"
        "],\"account\":{\"email\":\"a@b.c\",\"subscriptionType\":\"max\"}}}}\r\n"
        "{\"type\":\"control_response\",\"response\":{\"response\":{\"models\":[{\"value\":\"later\"}]}}}\n");
    // The system line is not an answer, and the first answer is rejected for the 3 in its list, so
    // the third line supplies the models. The "later" model in the last line must not appear.
    const auto models = claudeModels(output);
    // Five entries with a usable value remain after "default" and the empty one; "claude-opus-4-1"
    // then goes because "opus" already resolved to it, leaving four.
    ASSERT_EQ(ids(models), (QStringList{QStringLiteral("opus"), QStringLiteral("sonnet"), QStringLiteral("haiku"),
                                        QStringLiteral("claude-x")}));
    EXPECT_EQ(models[0].name, QStringLiteral("Claude Opus 4.1"));
    EXPECT_EQ(effortIDs(models[0]), (QStringList{QStringLiteral("low"), QStringLiteral("high")}));
    // The description has no " · ", so displayName supplies the name.
    EXPECT_EQ(models[1].name, QStringLiteral("Claude Sonnet 4.5"));
    EXPECT_TRUE(models[1].efforts.empty()) << "efforts that are not all strings count as none";
    // The part before the separator is blank and there is no displayName, so the name is made from
    // the value.
    EXPECT_EQ(models[2].name, QStringLiteral("Claude haiku"));
    // The description part already starts with "Claude", so nothing is put in front.
    EXPECT_EQ(models[3].name, QStringLiteral("Claude X"));

    // The account comes from the same line as the models: the earlier answer has no account object
    // and is passed over.
    EXPECT_EQ(claudeAccount(output), (InstalledAIAccount{QStringLiteral("a@b.c"), QStringLiteral("max")}));
    // A number is not an email, and there is no plan either, so no account is reported instead of
    // an empty one.
    EXPECT_EQ(claudeAccount(QStringLiteral(
                  "{\"type\":\"control_response\",\"response\":{\"response\":{\"account\":{\"email\":3}}}}\n")),
              std::nullopt);
    EXPECT_EQ(claudeAccount(QStringLiteral("not json\n")), std::nullopt);
    // A line cut off in the middle of its JSON is skipped like any other unreadable line.
    EXPECT_TRUE(claudeModels(QStringLiteral("{\"type\":\"control_response\"")).empty());
}

TEST(AgentOutputReadersTest, OpenCodeModels)
{
    // Two entries lack a string providerID and are dropped alone. The others are listed out of
    // order, with mixed case and numbers of different length, to exercise the sort.
    const auto models = openCodeModels(QStringLiteral(R"({"data":[
        {"providerID":"p","id":"model-10"},
        {"providerID":"p","id":"model-9","variants":[{"id":"high"},{"id":"low"},{"id":"xhigh"}],
         "capabilities":{"input":["text","image"],"tools":true}},
        {"providerID":"anthropic","id":"claude-sonnet-4","variants":"high","capabilities":{"input":["image",3],"tools":"yes"}},
        {"providerID":"P","id":"Model-9b"},
        {"providerID":1,"id":"skipped"},
        {"id":"skipped"}]})"));
    // An ordinary text comparison would put "model-10" before "model-9"; comparing numbers by
    // value puts it last.
    ASSERT_EQ(ids(models), (QStringList{QStringLiteral("anthropic/claude-sonnet-4"), QStringLiteral("p/model-9"),
                                        QStringLiteral("P/Model-9b"), QStringLiteral("p/model-10")}));
    EXPECT_EQ(models[1].name, QStringLiteral("p/model-9"));
    // The input lists "high" before "low", so this order shows that the efforts were sorted.
    EXPECT_EQ(effortIDs(models[1]), (QStringList{QStringLiteral("low"), QStringLiteral("high"), QStringLiteral("xhigh")}));
    EXPECT_TRUE(models[1].acceptsImages);
    EXPECT_TRUE(models[1].supportsTools);
    EXPECT_FALSE(models[0].acceptsImages) << "an input list with a non-string";
    EXPECT_FALSE(models[0].supportsTools) << "a string is not a Boolean";
    // "variants" is a string here and not a list, so the model stays but has no efforts.
    EXPECT_TRUE(models[0].efforts.empty());

    // The 3 beside a valid entry empties the whole list, in contrast to the skipped entries above.
    EXPECT_TRUE(openCodeModels(QStringLiteral(R"({"data":[{"providerID":"p","id":"a"},3]})")).empty());
    EXPECT_TRUE(openCodeModels(QStringLiteral(R"([])")).empty());
    EXPECT_TRUE(openCodeModels(QString()).empty());
}

TEST(AgentOutputReadersTest, LinesSplitOnlyAtLineFeeds)
{
    // The literal is split before "e" because e is a hexadecimal digit: "\x0ce" would be read as
    // one escape.
    const QByteArray text("a\u2028b\r\n\r\nc\rd\x0b\x0c" "e\n\nlast");
    // The lines are views into text, so text has to stay alive and unchanged while they are
    // compared.
    const std::vector<QByteArrayView> lines = agentOutputLines(QByteArrayView(text));
    // Five line feeds leave three lines, since the "\r\n" and "\n" that stand alone give empty
    // ones. The lone CR, VT, FF and U+2028 stay inside their lines.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], QByteArrayView("a\u2028b"));
    EXPECT_EQ(lines[1], QByteArrayView("c\rd\x0b\x0c" "e"));
    EXPECT_EQ(lines[2], QByteArrayView("last"));
    EXPECT_EQ(agentOutputLines(QStringLiteral("x\r\r\n")), (std::vector<QString>{QStringLiteral("x\r")}))
        << "only one CR is dropped";
}

} // namespace
} // namespace kv

/*
 * Runs streamed bodies and single payloads through the decoders and compares the resulting events
 * with expected ones, either as values or in printed form. For the fixtures, a helper rebuilds
 * lines from arbitrary pieces, passes each through the decoder's own parser and then the decoder,
 * and closes the list with a line saying how the stream ended. The remaining tests take one part
 * at a time: event splitting, end and failure rules, the tool call size bound, think tags and
 * citation links. Decoders keep state between calls, so a fresh one is made for each body or case.
 */
#include "ai/providers/stream_decoder.h"

#include "ai/providers/ai_test_printers.h"
#include "ai/providers/provider_errors.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>

namespace kv {
namespace {

// The fixture's file name picks the dialect by its prefix. A name with neither prefix is read as
// Chat Completions, so a new fixture for another dialect has to start with the right word.
AIAPIShape shapeOf(const QString& name)
{
    if (name.startsWith(QStringLiteral("anthropic")))
        return AIAPIShape::anthropic;
    if (name.startsWith(QStringLiteral("responses")))
        return AIAPIShape::openAIResponses;
    return AIAPIShape::openAICompatible;
}

// The events of a body that arrives in the given pieces, handed to the decoder one line at a
// time as the HTTP provider does, then how it ended, as the fixtures write it.
QStringList decode(AIAPIShape shape, const QList<QByteArray>& pieces)
{
    AIStreamDecoder decoder(shape, {QStringLiteral("sk-test-1234567890abcdef")});
    QStringList out;
    // Adds the closing line and also returns the list, so a caller can end with it in one
    // statement. Malformed responses are written without their message; other errors include it.
    auto fail = [&](const AIProviderError& error) {
        out << (error.kind == AIProviderError::Kind::malformedResponse ? QStringLiteral("end: malformed")
                                                                       : QStringLiteral("end: error: ") + error.message);
        return out;
    };
    // Events are written before the error is looked at, because a failing batch can still carry
    // words decoded ahead of the failure. False means the closing line is already in the list.
    auto feedLine = [&](const QByteArray& line) -> bool {
        const AIStreamBatch batch = decoder.feed(decoder.parser().appendBytes(line));
        for (const AIStreamEvent& e : batch.events)
            out << describeStreamEvent(e);
        if (batch.error) {
            fail(*batch.error);
            return false;
        }
        return true;
    };
    // Lives across pieces, so a line cut between two of them is joined again before the decoder
    // sees it.
    QByteArray line;
    for (const QByteArray& piece : pieces) {
        for (char c : piece) {
            line.append(c);
            if (c != '\n')
                continue;
            // The exchange hands over the finished line, newline included, and leaves an empty
            // buffer for the next one.
            if (!feedLine(std::exchange(line, QByteArray())))
                return out;
            // Once the decoder is terminal the rest of the body is left unread and finish is not
            // called.
            if (decoder.isTerminal()) {
                out << QStringLiteral("end: ok");
                return out;
            }
        }
    }
    // A body that doesn't end in a newline still has its last line here; without this step that
    // line would be lost.
    if (!line.isEmpty() && !feedLine(line))
        return out;
    // Finishing releases what the parser or decoder still held back. A stream that then has
    // neither an error nor an end marker is written as open.
    const AIStreamBatch rest = decoder.finish();
    for (const AIStreamEvent& e : rest.events)
        out << describeStreamEvent(e);
    if (rest.error)
        return fail(*rest.error);
    out << (decoder.isTerminal() ? QStringLiteral("end: ok") : QStringLiteral("end: open"));
    return out;
}

// Uses EXPECT because the ASSERT macros need a function returning void. If the file can't be
// opened the test is marked failed and an empty array comes back.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(StreamDecoderFixtures, EveryFixtureGivesItsEventsWholeAndSplitAtEveryByte)
{
    const QDir dir(QStringLiteral(KESTROVA_AI_TESTDATA));
    const QStringList fixtures = dir.entryList({QStringLiteral("*.sse")}, QDir::Files);
    // Without this check a wrong directory would give an empty loop and a passing test.
    ASSERT_FALSE(fixtures.isEmpty());
    for (const QString& file : fixtures) {
        SCOPED_TRACE(file.toStdString());
        const QString name = file.chopped(4);
        const QByteArray body = readFile(dir.filePath(file));
        QStringList expected;
        // One event per line. Empty lines are dropped, so a final newline adds no entry, and a
        // backslash followed by n in the file stands for a real line break inside an event's text.
        for (const QByteArray& line : readFile(dir.filePath(name + QStringLiteral(".events"))).split('\n')) {
            if (!line.isEmpty())
                expected << QString::fromUtf8(line).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        }
        const AIAPIShape shape = shapeOf(name);
        EXPECT_EQ(decode(shape, {body}).join(u'|').toStdString(), expected.join(u'|').toStdString());
        // Cuts run from 1 to size minus 1, so neither piece is empty. The loop stops at the first
        // bad cut, which keeps one broken fixture from reporting a failure for nearly every byte.
        for (qsizetype cut = 1; cut < body.size(); ++cut) {
            const QStringList split = decode(shape, {body.left(cut), body.mid(cut)});
            if (split != expected) {
                ADD_FAILURE() << "split at byte " << cut << ": " << split.join(u'|').toStdString();
                break;
            }
        }
        // Byte by byte, as a slow network delivers it.
        QList<QByteArray> bytes;
        for (char c : body)
            bytes << QByteArray(1, c);
        EXPECT_EQ(decode(shape, bytes).join(u'|').toStdString(), expected.join(u'|').toStdString());
    }
}

TEST(SSEParser, SplitsOnTheEarlierSeparatorAndReadsDataLines)
{
    SSEParser parser;
    // The first event ends at its CR LF pair although an LF pair follows later. A comment-only
    // event yields nothing, nor does one with only event and id lines. A bare "data" line counts
    // as empty data, so it joins with "x" to give a line break and then x.
    EXPECT_EQ(parser.append("data: a\r\n\r\ndata: b\n\n: comment only\n\ndata\ndata:x\n\nevent: e\nid: 1\n\n"),
              QStringList({"a", "b", "\nx"}));
    // No blank line has arrived, so nothing is given out until finish. Only one space after the
    // colon is removed, and the second finish shows that the held text is given once.
    EXPECT_EQ(parser.append("data:  two spaces"), QStringList());
    EXPECT_EQ(parser.finish(), QStringList({" two spaces"}));
    EXPECT_EQ(parser.finish(), QStringList());

    // Separators met in any piece: whole, and byte by byte. LF CR LF ends no event; CR LF LF
    // ends one at its LF LF, leaving the CR to the line before.
    const QByteArray mixed = "data: a\n\r\ndata: b\r\n\ndata: c\r\n\r\n\r\n\ndata: d\n\n\n\ndata: e\r\n\r\ndata: f";
    // The surplus blank lines after c and d add no empty strings, and f, which has no separator
    // behind it, comes out only at finish.
    const QStringList expected{"a\nb\r", "c", "d", "e", "f"};
    SSEParser whole;
    QStringList all = whole.append(mixed);
    all += whole.finish();
    EXPECT_EQ(all, expected);
    // Here a four-byte separator is spread over four calls, so the parser has to recognise it
    // across appends.
    SSEParser bytes;
    QStringList pieces;
    for (char c : mixed)
        pieces += bytes.append(QByteArray(1, c));
    pieces += bytes.finish();
    EXPECT_EQ(pieces, expected);
}

TEST(StreamDecoder, EndMarkerRulesAndFailuresKeepTheWordsBeforeThem)
{
    AIStreamDecoder decoder(AIAPIShape::openAICompatible, {});
    // Both payloads are in one batch, so this shows that decoding stops at the marker inside a
    // batch: the x after it never becomes text.
    auto events = decoder.feed({QStringLiteral("[DONE]"), QStringLiteral("{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}")});
    EXPECT_FALSE(events.error);
    EXPECT_EQ(events.events, AIStreamEvents{AIStreamEvent::makeFinished()});

    // A batch whose last payload fails still hands over the answer's words before it, then ends
    // with the failure; nothing after the failure is decoded.
    const struct {
        const char* name;
        AIAPIShape shape;
        QStringList payloads;
        AIStreamEvents kept;
        AIProviderError::Kind kind;
    } failing[] = {
        {"chat completions, bad end marker", AIAPIShape::openAICompatible,
         {QStringLiteral(R"({"choices":[{"delta":{"content":"kept"}}]})"), QStringLiteral("[done]"),
          QStringLiteral(R"({"choices":[{"delta":{"content":"after"}}]})")},
         {AIStreamEvent::makeText(QStringLiteral("kept"))}, AIProviderError::Kind::malformedResponse},
        // Text held back in case it begins a tag is still the answer's.
        {"chat completions, provider error after a held-back '<thi'", AIAPIShape::openAICompatible,
         {QStringLiteral(R"({"choices":[{"delta":{"content":"<thi"}}]})"), QStringLiteral(R"({"error":{"message":"overloaded"}})")},
         {AIStreamEvent::makeText(QStringLiteral("<thi"))},
         AIProviderError::Kind::responseFailed},
        {"messages", AIAPIShape::anthropic,
         {QStringLiteral(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"kept"}})"),
          QStringLiteral("{not json")},
         {AIStreamEvent::makeText(QStringLiteral("kept"))}, AIProviderError::Kind::malformedResponse},
        {"responses", AIAPIShape::openAIResponses,
         {QStringLiteral(R"({"type":"response.output_text.delta","delta":"kept"})"),
          QStringLiteral(R"({"type":"response.failed","response":{"error":{"message":"quota"}}})")},
         {AIStreamEvent::makeText(QStringLiteral("kept"))}, AIProviderError::Kind::responseFailed},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        AIStreamDecoder other(c.shape, {});
        const AIStreamBatch failed = other.feed(c.payloads);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->kind, c.kind);
        EXPECT_EQ(failed.events, c.kept);
        EXPECT_TRUE(other.isTerminal());
        // A decoder that has failed stays silent. The same payloads give no events and no second
        // error, so a failure is reported once.
        const AIStreamBatch later = other.feed(c.payloads);
        EXPECT_TRUE(later.events.empty());
        EXPECT_FALSE(later.error);
    }

    // A value of the wrong type anywhere in a chunk makes it undecodable.
    AIStreamDecoder typed(AIAPIShape::openAICompatible, {});
    EXPECT_TRUE(typed.feed({QStringLiteral("{\"choices\":[{\"delta\":{\"content\":3}}]}")}).error);
    // An error object without a message is passed over.
    AIStreamDecoder lenient(AIAPIShape::openAICompatible, {});
    auto passed = lenient.feed({QStringLiteral("{\"error\":{\"code\":1},\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}")});
    EXPECT_FALSE(passed.error);
    EXPECT_EQ(passed.events, AIStreamEvents{AIStreamEvent::makeText(QStringLiteral("ok"))});
}

// A model that keeps writing one tool call (or a web search's input) is stopped once the call
// passes any real one's size, long before the whole answer's bound, and the text before it
// stays with the reader; a call that fits is untouched.
TEST(StreamDecoder, ARunawayToolCallEndsTheAnswerWithASentence)
{
    const QString piece(1024 * 1024, u'a');
    // The quotes can be put on by hand because the piece is only the letter a and needs no JSON
    // escaping.
    const QString quoted = QStringLiteral("\"") + piece + QStringLiteral("\"");
    // Each case opens with readable text, and with the start of a call where the dialect has one.
    // The fragment is then fed repeatedly; the chat completions fragment repeats its id and index,
    // and must still add to one call.
    const struct {
        const char* name;
        AIAPIShape shape;
        QStringList opening;
        QString fragment;
    } cases[] = {
        {"chat completions", AIAPIShape::openAICompatible,
         {QStringLiteral(R"({"choices":[{"delta":{"content":"Looking."}}]})")},
         QStringLiteral(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"write","arguments":%1}}]}}]})").arg(quoted)},
        {"messages", AIAPIShape::anthropic,
         {QStringLiteral(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking."}})"),
          QStringLiteral(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"c1","name":"write"}})")},
         QStringLiteral(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":%1}})").arg(quoted)},
        {"messages web search", AIAPIShape::anthropic,
         {QStringLiteral(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking."}})"),
          QStringLiteral(R"({"type":"content_block_start","index":1,"content_block":{"type":"server_tool_use","id":"s1","name":"web_search"}})")},
         QStringLiteral(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":%1}})").arg(quoted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIStreamDecoder decoder(c.shape, {});
        const auto opened = decoder.feed(c.opening);
        ASSERT_FALSE(opened.error);
        EXPECT_EQ(opened.events.front(), AIStreamEvent::makeText(QStringLiteral("Looking.")));
        // The bound of 16 * 1024 * 1024 characters divided by pieces of 1024 * 1024 gives 16.
        // Sixteen fragments fill the call exactly and are accepted, so the bound is inclusive; the
        // seventeenth ends the answer.
        const qsizetype fitting = kMaxToolCallArgumentCharacters / piece.size();
        for (qsizetype i = 0; i < fitting; ++i)
            ASSERT_FALSE(decoder.feed({c.fragment}).error) << i;
        const auto stopped = decoder.feed({c.fragment});
        ASSERT_TRUE(stopped.error);
        EXPECT_EQ(stopped.error->message, toolCallTooLargeMessage());
        EXPECT_TRUE(decoder.isTerminal());
    }
}

TEST(ThinkTagDecoder, HoldsOnlyWhatCouldBeATag)
{
    struct Case {
        QStringList pieces;
        QStringList expected; // with finish
    };
    // Whitespace at the start of reasoning waits for a real word, so a block holding only
    // whitespace leaves no reasoning at all. An unfinished closing tag is held until finish and
    // then given out as reasoning. Only a leading block counts: the second think block in the last
    // case stays ordinary answer text.
    const Case cases[] = {
        {{"  ", "hi"}, {"text(  hi)"}},
        {{"<", "b>bold"}, {"text(<b>bold)"}},
        {{"<think>", "\n", "word"}, {"thinking", "reasoning(\nword)"}},
        {{"<think> \n</think>Answer"}, {"text(Answer)"}},
        {{"<think>why</thi"}, {"thinking", "reasoning(why)", "thinking", "reasoning(</thi)"}},
        {{"<thi"}, {"text(<thi)"}},
        {{"<think>r</think>a <think>x</think>"}, {"thinking", "reasoning(r)", "text(a <think>x</think>)"}},
    };
    for (const Case& c : cases) {
        AIThinkTagDecoder decoder;
        QStringList out;
        for (const QString& piece : c.pieces) {
            for (const auto& e : decoder.feed(piece))
                out << describeStreamEvent(e);
        }
        for (const auto& e : decoder.finish())
            out << describeStreamEvent(e);
        EXPECT_EQ(out, c.expected) << c.pieces.join(u'|').toStdString();
    }
}

TEST(CitationLinker, LinksEachWebURLOnceAndNotWhatTheAnswerSpellsOut)
{
    AICitationLinker linker;
    // The answer so far already contains this address, which is why linking it below gives
    // nothing.
    linker.text = QStringLiteral("see https://a.test/x");
    EXPECT_EQ(linker.link(QStringLiteral("https://www.b.test/p(1)")), QStringLiteral(" ([b.test](https://www.b.test/p%281%29))"));
    EXPECT_EQ(linker.link(QStringLiteral("https://www.b.test/p(1)")), std::nullopt);
    EXPECT_EQ(linker.link(QStringLiteral("https://a.test/x")), std::nullopt);
    EXPECT_EQ(linker.link(QStringLiteral("ftp://c.test/")), std::nullopt);
    EXPECT_EQ(linker.link(QStringLiteral("not a url")), std::nullopt);
    // A scheme is only what comes before a colon, and only in lower case.
    AICitationLinker fresh;
    for (const char* notWeb : {"https", "http", "HTTPS://d.test/", "https/d.test"})
        EXPECT_EQ(fresh.link(QString::fromLatin1(notWeb)), std::nullopt) << notWeb;
    // A refused address is not remembered as linked.
    EXPECT_FALSE(linker.linked.contains(QStringLiteral("ftp://c.test/")));
}

} // namespace
} // namespace kv

/*
 * Runs the wire functions over real pipes and compares exact bytes, values and error codes. Pipe
 * feeds prepared bytes to a reading function, and captured collects what a writing function sends.
 * Both use a second thread, because a pipe holds only a limited amount and one thread alone would
 * block on a large message. The first tests decode JSON bodies directly; the frame test adds
 * headers by hand to reach errors that the writing functions do not produce, and the last one
 * covers raw sample blocks.
 */
#include "dictation/dictation_wire.h"

#include "platform/fd_io.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace kv::DictationWire {
namespace {

// Given in lower case, while the wire text is expected in upper case, so the comparisons also show
// that uuidText changes the case.
const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7"));

// A pipe holding `bytes`, then end of input.
struct Pipe {
    int readFd = -1;
    std::thread writer;
    explicit Pipe(QByteArray bytes)
    {
        auto [r, w] = makePipe();
        readFd = r;
        // From here on the thread owns w, and its closing w is what gives the reader the end of
        // input. It captures copies because it outlives the constructor.
        writer = std::thread([w, bytes] {
            writeAll(w, std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
            closeDescriptor(w);
        });
    }
    ~Pipe()
    {
        // The read end is closed before the join so that a writer still blocked on a full pipe is
        // released. In the other order, a test that leaves much data unread could hang here.
        closeDescriptor(readFd);
        writer.join();
    }
};

// Builds the frame header by hand, lowest byte first: 64,001 is 0xFA01 and gives 01 FA 00 00.
QByteArray header(quint32 length)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// Writes with `write` into a pipe and returns what came out.
template <typename Write>
QByteArray captured(Write write)
{
    auto [r, w] = makePipe();
    QByteArray out;
    // The thread fills `out` by reference, so `out` must not be read before the join.
    std::thread reader([r = r, &out] {
        char buffer[65536];
        for (;;) {
            const FdIoResult got = readSome(r, std::as_writable_bytes(std::span(buffer)));
            if (got.status != FdIoStatus::ok)
                break;
            out.append(buffer, static_cast<qsizetype>(got.transferred));
        }
    });
    write(w);
    // This close ends the reader's loop, so it must precede the join, which would otherwise wait
    // forever. `write` must leave the descriptor open, since it is closed here.
    closeDescriptor(w);
    reader.join();
    closeDescriptor(r);
    return out;
}

TEST(DictationWire, RequestsCarryALanguageOnlyWhenGiven)
{
    Request parakeet{kId, DictationModel::redux, QUrl::fromLocalFile("/home/a b/Dictation/parakeet-redux"), 16'000, std::nullopt};
    const QJsonObject plain = QJsonDocument::fromJson(encode(parakeet)).object();
    EXPECT_FALSE(plain.contains("language"));
    EXPECT_EQ(plain.value("id").toString(), "6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7");
    EXPECT_EQ(plain.value("model").toString(), "redux");
    EXPECT_EQ(plain.value("directory").toString(), "file:///home/a%20b/Dictation/parakeet-redux");
    // Comparing an optional with a Request also shows that decoding succeeded, since an empty
    // optional equals no Request.
    EXPECT_EQ(decodeRequest(encode(parakeet)), parakeet);

    Request qwen{kId, DictationModel::qwenLarge, QUrl::fromLocalFile("/m/qwen-1.7b"), 4'800'000, QStringLiteral("Japanese")};
    EXPECT_EQ(QJsonDocument::fromJson(encode(qwen)).object().value("model").toString(), "qwen-1.7b");
    EXPECT_EQ(decodeRequest(encode(qwen)), qwen);

    // Lower-case ids, a null language and unknown keys are read.
    const auto lax = decodeRequest(R"({"id":"6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7","model":"qwen-0.6b","directory":"file:///m",)"
                                   R"("sampleCount":3,"language":null,"extra":true})");
    ASSERT_TRUE(lax.has_value());
    EXPECT_EQ(lax->id, kId);
    EXPECT_EQ(lax->language, std::nullopt);
}

TEST(DictationWire, MalformedMessagesDoNotDecode)
{
    // The bodies fail for different reasons, in order: no id, a model in the wrong case, an id
    // without hyphens, an id in braces, a fractional count, a count as a string, a count beyond 64
    // bits, an empty directory and a language that is a number. The last two are not JSON objects.
    const char* requests[] = {
        R"({"model":"redux","directory":"file:///m","sampleCount":1})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"Redux","directory":"file:///m","sampleCount":1})",
        R"({"id":"6F1C2A3B4D5E4F608A7192B3C4D5E6F7","model":"redux","directory":"file:///m","sampleCount":1})",
        R"({"id":"{6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F}","model":"redux","directory":"file:///m","sampleCount":1})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"redux","directory":"file:///m","sampleCount":1.5})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"redux","directory":"file:///m","sampleCount":"1"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"redux","directory":"file:///m","sampleCount":1e30})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"redux","directory":"","sampleCount":1})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","model":"redux","directory":"file:///m","sampleCount":1,"language":7})",
        R"([1,2])",
        "",
    };
    for (const char* body : requests)
        EXPECT_FALSE(decodeRequest(body).has_value()) << body;

    // In order: an unknown status, no text, a status in the wrong case, and an id that is not a
    // UUID.
    const char* responses[] = {
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","status":"done","text":""})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","status":"result"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","status":"Ready","text":""})",
        R"({"id":"nope","status":"ready","text":""})",
    };
    for (const char* body : responses)
        EXPECT_FALSE(decodeResponse(body).has_value()) << body;
    // An empty transcript is a transcript.
    const auto empty = decodeResponse(R"({"id":"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7","status":"result","text":""})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->status, Response::Status::result);
    EXPECT_EQ(empty->text, "");
}

// A result reply whose body is exactly `size` bytes.
Response replyOfBodySize(qsizetype size)
{
    Response reply{kId, Response::Status::result, QString()};
    // Encoding the reply with empty text gives the size of the JSON around it. Each "a" then adds
    // exactly one byte, as it needs no escaping, so the body ends at `size`, which must be no
    // smaller than that first encoding.
    reply.text = QString(size - encode(reply).size(), QLatin1Char('a'));
    return reply;
}

TEST(DictationWire, FramesAreLimitedTo64000Bytes)
{
    // The limit itself is still allowed; the reply of 64,001 bytes further down is the first size
    // refused.
    const Response largest = replyOfBodySize(64'000);
    ASSERT_EQ(encode(largest).size(), 64'000);
    const QByteArray written = captured([&](int fd) { EXPECT_TRUE(writeResponse(fd, largest).has_value()); });
    {
        Pipe pipe(written);
        const auto read = readResponse(pipe.readFd);
        ASSERT_TRUE(read.has_value() && read->has_value());
        EXPECT_EQ(**read, largest);
        const auto end = readResponse(pipe.readFd); // a clean end between frames
        ASSERT_TRUE(end.has_value());
        EXPECT_FALSE(end->has_value());
    }

    const Response tooLarge = replyOfBodySize(64'001);
    const QByteArray nothing = captured([&](int fd) {
        const auto result = writeResponse(fd, tooLarge);
        // A failed ASSERT returns from this lambda only, so captured still closes the pipe and
        // joins its thread.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, link::FrameErrorCode::tooLarge);
    });
    EXPECT_TRUE(nothing.isEmpty());

    struct Case {
        QByteArray bytes;
        link::FrameErrorCode error;
    };
    // The first row carries its complete body and is still refused, so the length in the header
    // decides. The last row is framed correctly, and only its content fails, because "hello" is
    // not JSON.
    const Case cases[] = {
        {header(64'001) + encode(tooLarge), link::FrameErrorCode::invalidLength},
        {header(0), link::FrameErrorCode::invalidLength},
        {QByteArray("\x10", 1), link::FrameErrorCode::truncated},          // end inside the header
        {header(40) + QByteArray(10, '{'), link::FrameErrorCode::truncated}, // end inside the body
        {header(5) + "hello", link::FrameErrorCode::undecodable},
    };
    for (const Case& c : cases) {
        Pipe pipe(c.bytes);
        const auto read = readRequest(pipe.readFd);
        ASSERT_FALSE(read.has_value()) << c.bytes.left(8).toHex().constData();
        EXPECT_EQ(read.error().code, c.error);
    }
}

TEST(DictationWire, SampleBlocks)
{
    // Counts outside 1 to 4,800,000 are refused before anything is read or written.
    for (std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4'800'001}}) {
        // Sixteen zero bytes are four samples of 0.0, so the second read can succeed only if the
        // refused one consumed nothing.
        Pipe pipe(QByteArray(16, '\0'));
        EXPECT_EQ(readSamples(pipe.readFd, count).error(), SampleBlockError::invalidCount) << count;
        EXPECT_EQ(readSamples(pipe.readFd, 4).value(), std::vector<float>(4, 0.0f)); // still unread
    }
    const QByteArray none = captured([](int fd) { EXPECT_EQ(writeSamples(fd, {}).error(), SampleBlockError::invalidCount); });
    EXPECT_TRUE(none.isEmpty());

    // The longest block allowed, 4,800,000 × 4 = 19,200,000 bytes, is far more than a pipe holds,
    // so it has to pass in many pieces. Varying values would reveal a piece that is lost or out of
    // place.
    std::vector<float> longest(4'800'000);
    for (std::size_t i = 0; i < longest.size(); ++i)
        longest[i] = std::sin(static_cast<float>(i));
    const QByteArray block = captured([&](int fd) { EXPECT_TRUE(writeSamples(fd, longest).has_value()); });
    ASSERT_EQ(block.size(), 19'200'000);
    float first = 0;
    // Offset 4 is the second sample, sin(1). The first is sin(0) = 0, which zeroed memory would
    // match as well.
    std::memcpy(&first, block.constData() + 4, 4);
    EXPECT_EQ(first, std::sin(1.0f));
    {
        Pipe pipe(block);
        EXPECT_EQ(readSamples(pipe.readFd, 4'800'000).value(), longest);
    }

    const float nan = std::nanf("");
    const float infinite = INFINITY;
    const QByteArray nanBlock(reinterpret_cast<const char*>(&nan), 4);
    const QByteArray infiniteBlock(reinterpret_cast<const char*>(&infinite), 4);
    {
        // The NaN comes after two good samples, so the check has to reach the end of the block.
        Pipe pipe(QByteArray(8, '\0') + nanBlock);
        EXPECT_EQ(readSamples(pipe.readFd, 3).error(), SampleBlockError::notFinite);
    }
    {
        Pipe pipe(infiniteBlock);
        EXPECT_EQ(readSamples(pipe.readFd, 1).error(), SampleBlockError::notFinite);
    }
    {
        // Two samples need 8 bytes, so the input ends one byte short, inside the second sample.
        Pipe pipe(QByteArray(7, '\0'));
        EXPECT_EQ(readSamples(pipe.readFd, 2).error(), SampleBlockError::truncated);
    }
}

} // namespace
} // namespace kv::DictationWire

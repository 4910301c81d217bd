/*
 * Runs the frame reader and writer over real pipes and checks that a broken stream ends in the
 * matching error, a finished one in a clean end, and a good one in the frames that were sent.
 * Streams and large frames are written from a second thread, because a pipe holds a limited amount
 * and one thread could block on its own data. A read result has two layers: an error outside, and
 * inside a success an optional that is empty at the end of input.
 */
#include "platform/fd_io.h"
#include "settings/link/frame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <thread>

namespace kv::link {
namespace {

// Valid JSON whose top level is not an object, such as [1], gives the same empty result as a
// syntax error; readFrame reports that as `undecodable`.
std::optional<QJsonObject> decodeObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A pipe holding `bytes` followed by end of input, delivered `chunk` bytes per write.
struct Stream {
    int readFd = -1;
    std::thread writer;
    explicit Stream(QByteArray bytes, std::size_t chunk = 0)
    {
        auto [r, w] = makePipe();
        readFd = r;
        writer = std::thread([w, bytes, chunk] {
            // Chunk 0 sends the whole input in one step. For empty input that step is 0 too, but
            // the loop body never runs, so the writer goes straight to closing the pipe.
            std::size_t step = chunk ? chunk : static_cast<std::size_t>(bytes.size());
            for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(step)) {
                const auto n = std::min<std::size_t>(step, static_cast<std::size_t>(bytes.size() - at));
                if (writeAll(w, std::as_bytes(std::span(bytes.constData() + at, n))).status != FdIoStatus::ok)
                    break;
            }
            closeDescriptor(w);
        });
    }
    ~Stream()
    {
        // Closing comes before joining: a writer still blocked on a full pipe then fails and
        // leaves its loop, while joining first could wait forever.
        closeDescriptor(readFd);
        writer.join();
    }
};

// Builds the length prefix, lowest byte first: 10 gives 0A 00 00 00, and 64,000 (0xFA00) gives 00
// FA 00 00.
QByteArray header(std::uint32_t n)
{
    QByteArray h;
    for (int i = 0; i < 4; ++i)
        h.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return h;
}

TEST(Frames, ReadingTable)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        std::size_t limit;
        std::optional<FrameErrorCode> error; // nullopt: clean end (no frame)
    };
    // The invalidLength rows send a header and no body, so the verdict has to come from the length
    // alone; a reader that went for the body first would report `truncated`.
    const Row rows[] = {
        {"empty input is a clean end", {}, kSettingsLinkFrameLimit, std::nullopt},
        {"one header byte", QByteArray("\x01", 1), kSettingsLinkFrameLimit, FrameErrorCode::truncated},
        {"short body", header(10) + "123456789", kSettingsLinkFrameLimit, FrameErrorCode::truncated},
        {"zero length", header(0), kSettingsLinkFrameLimit, FrameErrorCode::invalidLength},
        {"all ones is large, not -1", header(0xFFFFFFFF), kSettingsLinkFrameLimit, FrameErrorCode::invalidLength},
        {"settings limit + 1", header(33'554'433), kSettingsLinkFrameLimit, FrameErrorCode::invalidLength},
        {"speech limit + 1", header(64'001), kSpeechLinkFrameLimit, FrameErrorCode::invalidLength},
        {"broken json", header(5) + "{{{{{", kSettingsLinkFrameLimit, FrameErrorCode::undecodable},
    };
    for (const Row& row : rows) {
        Stream stream(row.bytes);
        auto result = readFrame<QJsonObject>(stream.readFd, row.limit, decodeObject);
        if (row.error) {
            ASSERT_FALSE(result) << row.name;
            EXPECT_EQ(result.error().code, *row.error) << row.name;
        } else {
            ASSERT_TRUE(result) << row.name;
            EXPECT_FALSE(*result) << row.name;
        }
    }
}

TEST(Frames, LimitIsInclusiveOnBothSides)
{
    // Spaces between braces are legal JSON whitespace, so this decodes as an empty object at
    // exactly 64,000 bytes. The extra space below makes it 64,001.
    QByteArray body(64'000, ' ');
    body[0] = '{';
    body[body.size() - 1] = '}';
    auto frame = encodeFrame(body, kSpeechLinkFrameLimit);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->left(4), header(64'000));
    EXPECT_EQ(encodeFrame(body + " ", kSpeechLinkFrameLimit).error().code, FrameErrorCode::tooLarge);
    Stream stream(*frame, 1000);
    auto read = readFrame<QJsonObject>(stream.readFd, kSpeechLinkFrameLimit, decodeObject);
    ASSERT_TRUE(read && *read);
}

TEST(Frames, WrittenFramesOfEverySizeReadBack)
{
    // Small frames go out in one piece, large ones as header and body: the bytes are the same.
    auto [r, w] = makePipe();
    const std::vector<qsizetype> sizes = {1, 64 * 1024, 64 * 1024 + 1, 3 * 1024 * 1024};
    // The 3 MiB body is far more than a pipe holds by default, so writeFrame can finish only while
    // the test thread is reading.
    std::thread writer([w, &sizes] {
        for (qsizetype size : sizes)
            ASSERT_TRUE(writeFrame(w, QByteArray(size, 'x'), kSettingsLinkFrameLimit));
        EXPECT_EQ(writeFrame(w, QByteArray(65, 'x'), 64).error().code, FrameErrorCode::tooLarge);
        closeDescriptor(w);
    });
    for (qsizetype size : sizes) {
        auto body = readFrameBody(r, kSettingsLinkFrameLimit);
        ASSERT_TRUE(body && *body);
        EXPECT_EQ(**body, QByteArray(size, 'x'));
    }
    auto end = readFrameBody(r, kSettingsLinkFrameLimit);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end); // the oversized frame wrote nothing
    writer.join();
    closeDescriptor(r);
}

TEST(Frames, BadBodyConsumesExactlyItsLength)
{
    // The second read succeeds only if the first one took its header and five body bytes, leaving
    // 02 00 00 00 as the next header.
    Stream stream(header(5) + "{oops" + header(2) + "{}");
    auto bad = readFrame<QJsonObject>(stream.readFd, kSettingsLinkFrameLimit, decodeObject);
    ASSERT_FALSE(bad);
    auto next = readFrame<QJsonObject>(stream.readFd, kSettingsLinkFrameLimit, decodeObject);
    ASSERT_TRUE(next && *next);
}

TEST(Frames, BackToBackFramesAndByteByByteDelivery)
{
    // Each object is 7 bytes and each frame 11, so the stream goes out in 22 one-byte writes and
    // the reader must cope with partial headers and bodies.
    const QByteArray two = *encodeFrame(R"({"a":1})", kSettingsLinkFrameLimit) + *encodeFrame(R"({"b":2})", kSettingsLinkFrameLimit);
    Stream stream(two, 1);
    auto first = readFrame<QJsonObject>(stream.readFd, kSettingsLinkFrameLimit, decodeObject);
    auto second = readFrame<QJsonObject>(stream.readFd, kSettingsLinkFrameLimit, decodeObject);
    auto end = readFrame<QJsonObject>(stream.readFd, kSettingsLinkFrameLimit, decodeObject);
    ASSERT_TRUE(first && *first && second && *second && end);
    EXPECT_EQ((**first)[QStringLiteral("a")].toInt(), 1);
    EXPECT_EQ((**second)[QStringLiteral("b")].toInt(), 2);
    EXPECT_FALSE(*end);
}

TEST(Frames, WakeInterruptsAWaitingRead)
{
    auto [r, w] = makePipe();
    WakeSignal wake;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.wake();
    });
    // Nothing is written and `w` stays open until the end, so neither data nor end of input can
    // finish this read, only the wake.
    auto result = readFrameBody(r, kSettingsLinkFrameLimit, &wake);
    waker.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FrameErrorCode::interrupted);
    closeDescriptor(r);
    closeDescriptor(w);
}

} // namespace
} // namespace kv::link

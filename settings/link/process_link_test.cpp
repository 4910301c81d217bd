/*
 * Runs ProcessLink over real pipes, with its real reader and writer threads and a small JSON
 * codec. Some tests join two links back to back; the others hold the far ends of the pipes
 * themselves, to send raw bytes, stop reading or look at what came out. Callbacks are queued to
 * the test's own thread, so they run only while a test waits in the event loop, and the plain
 * locals they fill need no lock. A link closes the two descriptors given to it; each test closes
 * the ends it kept.
 */
#include "platform/fd_io.h"
#include "settings/link/process_link.h"
#include "testing/event_loop.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

namespace kv::link {
namespace {

struct JsonCodec {
    static std::expected<QByteArray, FrameErrorCode> encode(const QJsonObject& o)
    {
        // Qt writes a non-finite number as null, so without this check a NaN would go out as a
        // different value. Only the top-level values are looked at, which is enough for the flat
        // messages here.
        for (const auto& v : o) {
            if (v.isDouble() && !std::isfinite(v.toDouble()))
                return std::unexpected(FrameErrorCode::notEncodable);
        }
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    static std::optional<QJsonObject> decode(const QByteArray& body)
    {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        // Valid JSON that is not an object, such as an array, is refused as well.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        return doc.object();
    }
};

using Link = ProcessLink<QJsonObject, QJsonObject, JsonCodec>;

QJsonObject message(int n)
{
    return QJsonObject{{QStringLiteral("n"), n}};
}

int threadCount()
{
    // Linux lists one directory here for each thread of the process.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Two links back to back over two pipes, as the main application and the settings process.
struct Pair {
    // Held by pointer so that a test can release one end while the other lives on.
    std::unique_ptr<Link> a, b;
    Pair()
    {
        auto [r1, w1] = makePipe();
        auto [r2, w2] = makePipe();
        // The ends are crossed: a writes into the second pipe, which b reads, and b writes into
        // the first, which a reads.
        a = std::make_unique<Link>(r1, w2);
        b = std::make_unique<Link>(r2, w1);
    }
};

TEST(ProcessLink, DeliversInOrderAndClosesOnce)
{
    Pair pair;
    std::vector<int> received;
    pair.b->onReceive = [&](QJsonObject o) { received.push_back(o[QStringLiteral("n")].toInt()); };
    int closes = 0;
    pair.b->onClose = [&](std::optional<FrameError> e) {
        ++closes;
        EXPECT_FALSE(e);
    };
    pair.b->startReading();
    pair.b->startReading(); // one read loop only
    // Sending before the peer reads works: the write side is usable from construction.
    for (int i = 1; i <= 3; ++i)
        pair.a->send(message(i));
    // close() drops messages still in the queue, so all three must have arrived before a is
    // closed.
    ASSERT_TRUE(testing::waitUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));

    // The peer closing between frames is a clean end.
    pair.a->close();
    pair.a->send(message(4)); // ignored after close
    ASSERT_TRUE(testing::waitUntil([&] { return closes == 1; }));
    // The link already closed itself when its reader met the end of input, so this call returns
    // early and the count stays at 1.
    pair.b->close();
    EXPECT_EQ(closes, 1);
}

TEST(ProcessLink, PeerGoneMidFrameIsATruncationError)
{
    auto [r, w] = makePipe();
    auto [r2, w2] = makePipe();
    Link link(r, w2);
    std::optional<FrameError> closedWith;
    bool closed = false;
    link.onClose = [&](std::optional<FrameError> e) { closed = true; closedWith = e; };
    link.startReading();
    // The length is given because the zero bytes in the prefix would otherwise end the string
    // early. Closing w after these eight bytes leaves the frame unfinished.
    const QByteArray partial("\x0a\x00\x00\x00{\"a\"", 8);
    writeAll(w, std::as_bytes(std::span(partial.constData(), 8)));
    closeDescriptor(w);
    ASSERT_TRUE(testing::waitUntil([&] { return closed; }));
    ASSERT_TRUE(closedWith);
    EXPECT_EQ(closedWith->code, FrameErrorCode::truncated);
    closeDescriptor(r2);
}

TEST(ProcessLink, BadFrameEndsTheLinkAfterEarlierMessagesArrive)
{
    auto [r, w] = makePipe();
    auto [r2, w2] = makePipe();
    Link link(r, w2);
    std::vector<int> received;
    std::optional<FrameError> closedWith;
    link.onReceive = [&](QJsonObject o) { received.push_back(o[QStringLiteral("n")].toInt()); };
    // A clean close carries no error. Mapping it to interrupted, a code the link's loops never
    // hand to close(), ends the wait at once and lets the check of the code fail.
    link.onClose = [&](std::optional<FrameError> e) { closedWith = e.value_or(FrameError{FrameErrorCode::interrupted}); };
    QByteArray bytes = *encodeFrame(R"({"n":1})", kSettingsLinkFrameLimit) + *encodeFrame(R"({"n":2})", kSettingsLinkFrameLimit)
        + *encodeFrame("[not an object]", kSettingsLinkFrameLimit) + *encodeFrame(R"({"n":3})", kSettingsLinkFrameLimit);
    writeAll(w, std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    link.startReading();
    ASSERT_TRUE(testing::waitUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(closedWith->code, FrameErrorCode::undecodable);
    // Messages and the close are posted in order from the one reader thread, so both numbers are
    // in before closedWith is set. The loop stops at the bad frame and never reads the 3.
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    closeDescriptor(w);
    closeDescriptor(r2);
}

TEST(ProcessLink, UnsendableMessageClosesTheLinkAndThePeerSeesTheEnd)
{
    Pair pair;
    std::optional<FrameError> aClosed;
    bool bEnded = false;
    pair.a->onClose = [&](std::optional<FrameError> e) { aClosed = e.value_or(FrameError{FrameErrorCode::interrupted}); };
    pair.b->onClose = [&](std::optional<FrameError> e) { bEnded = !e; };
    pair.b->startReading();
    // NaN makes encode() fail on the writer thread. That thread posts the close to a and closes
    // the write descriptor as it leaves, which b reads as a clean end.
    pair.a->send(QJsonObject{{QStringLiteral("x"), std::nan("")}});
    ASSERT_TRUE(testing::waitUntil([&] { return aClosed && bEnded; }));
    EXPECT_EQ(aClosed->code, FrameErrorCode::notEncodable);
}

TEST(ProcessLink, OversizedMessageIsNotSent)
{
    auto [r, w] = makePipe();
    auto [r2, w2] = makePipe();
    Link link(r, w2, /*limit*/ 64);
    std::optional<FrameError> closedWith;
    link.onClose = [&](std::optional<FrameError> e) { closedWith = e.value_or(FrameError{FrameErrorCode::interrupted}); };
    // As compact JSON this is 111 bytes, 11 around the 100 letters, and so over the limit of 64.
    link.send(QJsonObject{{QStringLiteral("text"), QString(100, QLatin1Char('x'))}});
    ASSERT_TRUE(testing::waitUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(closedWith->code, FrameErrorCode::tooLarge);
    std::byte b{};
    // End of input on the first read shows that not even the start of a frame was written. It
    // can't block, since close() joined the writer, which closed its end, before onClose ran.
    EXPECT_EQ(readSome(r2, std::span(&b, 1)).status, FdIoStatus::endOfInput);
    closeDescriptor(w);
    closeDescriptor(r2);
}

TEST(ProcessLink, BrokenPipeIsAnErrorNotASignal)
{
    auto [r, w] = makePipe();
    auto [r2, w2] = makePipe();
    closeDescriptor(r2); // the peer stopped reading
    Link link(r, w2);
    std::optional<FrameError> closedWith;
    link.onClose = [&](std::optional<FrameError> e) { closedWith = e.value_or(FrameError{FrameErrorCode::interrupted}); };
    // By default SIGPIPE would end the whole test process here, before any check could fail.
    link.send(message(1));
    ASSERT_TRUE(testing::waitUntil([&] { return closedWith.has_value(); }));
    EXPECT_EQ(closedWith->code, FrameErrorCode::writeFailed);
    EXPECT_EQ(closedWith->posixError, EPIPE);
    closeDescriptor(w);
}

TEST(ProcessLink, CloseWhileBlockedLeavesNoThreadOrDescriptor)
{
    const auto blockedThenClosed = [] {
        auto [r, w] = makePipe();
        auto [r2, w2] = makePipe();
        Link link(r, w2);
        link.startReading();
        // Fill the peer's pipe so the writer blocks in a write nobody reads.
        link.send(QJsonObject{{QStringLiteral("big"), QString(200'000, QLatin1Char('x'))}});
        // Gives both threads time to reach their blocking calls, so that close() has to interrupt
        // them.
        testing::spinFor(std::chrono::milliseconds(20));
        // If either thread missed the wake, the join inside would hang here. The read descriptor
        // stays open until the link is destroyed at the end of the lambda.
        link.close();
        EXPECT_FALSE(link.isOpen());
        closeDescriptor(w);
        closeDescriptor(r2);
    };
    // Once before counting, so that threads the process starts once for good (the toolkit's
    // own, on first use) are not taken for the link's.
    blockedThenClosed();
    const int threadsBefore = threadCount();
    const int fdsBefore = openDescriptorCount();
    blockedThenClosed();
    // A joined thread leaves the task list a moment after the join returns.
    EXPECT_TRUE(testing::waitUntil([&] { return threadCount() <= threadsBefore; })) << threadCount() << " > " << threadsBefore;
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
}

TEST(ProcessLink, ReleasingAnOpenLinkEndsThePeerWithoutOnClose)
{
    Pair pair;
    bool aClosed = false, bEnded = false;
    pair.a->onClose = [&](auto) { aClosed = true; };
    pair.b->onClose = [&](std::optional<FrameError> e) { bEnded = !e; };
    pair.b->startReading();
    pair.a.reset();
    // The wait also runs the event loop, so a call queued by a would have had its chance before
    // the check below.
    ASSERT_TRUE(testing::waitUntil([&] { return bEnded; }));
    EXPECT_FALSE(aClosed);
}

} // namespace
} // namespace kv::link

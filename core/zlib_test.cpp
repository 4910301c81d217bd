/*
 * Checks the gzip, zlib and raw DEFLATE coders by round trips, by damaged or hand-made input and
 * by known checksums. Larger content comes from sample(), which gives the same bytes on each run.
 * It is encoded by the code under test, then cut, altered or joined before decoding, and errorOf()
 * reduces the outcome to the kind of failure. The library only decodes zlib framing, so zlibWrap()
 * builds it here.
 */
#include "core/zlib.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <thread>
#include <vector>

namespace kv {
namespace {

using namespace Zlib;

QByteArray sample(qsizetype size = 100000)
{
    QByteArray data;
    data.reserve(size);
    QRandomGenerator random(42);
    // About one byte in four is random and the others follow a 20-character phrase by position, so
    // the data compresses without becoming trivial.
    while (data.size() < size)
        data.append(random.bounded(4) == 0 ? char(random.bounded(256)) : "the quick brown fox "[data.size() % 20]);
    return data;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// The error, or a value no call returns when the call succeeded.
std::optional<ZlibError> errorOf(const std::expected<QByteArray, ZlibError>& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

QByteArray zlibWrap(const QByteArray& content)
{
    // 0x789C is 30876 = 31 × 996, so the header check passes. The Adler-32 is taken over the
    // uncompressed content.
    return bytes({0x78, 0x9C}) + *rawStream(content, Direction::encode, kNoLimit) + bigEndianBytes(adler32(content));
}

TEST(Zlib, RoundTripsEveryFraming)
{
    // The last size, 786449, is 17 bytes past three chunks: inflate() doubles its buffer twice,
    // from 262144 to 1048576, while gunzip() takes 786450 at once from the trailer's size.
    for (const QByteArray& content : {QByteArray(), QByteArray("a"), sample(), sample(3 * 262144 + 17)}) {
        const auto gz = gzip(content);
        ASSERT_TRUE(gz);
        EXPECT_EQ(gunzip(*gz, kNoLimit), content);
        EXPECT_EQ(inflate(zlibWrap(content), kNoLimit), content);
        const auto raw = rawStream(content, Direction::encode, kNoLimit);
        ASSERT_TRUE(raw);
        EXPECT_EQ(rawStream(*raw, Direction::decode, kNoLimit), content);
    }
    // An empty input's member ends in a zero CRC and a zero size.
    EXPECT_TRUE(gzip(QByteArray())->endsWith(QByteArray(8, '\0')));
    EXPECT_TRUE(gzip(QByteArray())->startsWith(bytes({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF})));
}

TEST(Zlib, RejectsWhatIsNotAGzipMember)
{
    const QByteArray member = *gzip(QByteArray("hello"));
    // A header of 10 bytes and a trailer of 8 make 18 the shortest length accepted, hence 17 is
    // notGzip. The longer inputs pass that check and fail later: the extra field's length 0xFFFF
    // moves the data's start to 12 + 65535, far past the end.
    struct Case {
        QByteArray input;
        ZlibError error;
        const char* what;
    } cases[] = {
        {member.left(17), ZlibError::notGzip, "17 bytes"},
        {QByteArray(member).replace(2, 1, "\x07"), ZlibError::notGzip, "method 7"},
        {QByteArray(member).replace(0, 1, "\x1E"), ZlibError::notGzip, "identification"},
        {bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), ZlibError::corrupt, "no room for data"},
        {bytes({0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 0xFF, 'n', 'a', 'm', 'e', 'n', 'a', 'm', 'e', 'n', 'a'}), ZlibError::corrupt,
         "name without its zero byte"},
        {bytes({0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), ZlibError::corrupt,
         "extra field into the trailer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(gunzip(c.input, kNoLimit)), c.error) << c.what;
}

TEST(Zlib, DamagedDataIsCorruptNeverOutput)
{
    const QByteArray content = sample();
    const QByteArray member = *gzip(content);
    auto flip = [](QByteArray data, qsizetype at) {
        data[at] = static_cast<char>(data[at] ^ 0x01);
        return data;
    };
    const QByteArray wrapped = zlibWrap(content);
    // The dictionary case isolates one check: 0x78BB is 31 × 997, so the check bits hold and only
    // flag 0x20 rejects it.
    struct Case {
        QByteArray input;
        bool gzipFraming;
        const char* what;
    } cases[] = {
        {flip(member, member.size() - 8), true, "CRC-32 in the trailer"},
        {flip(member, member.size() - 1), true, "size in the trailer"},
        {member.left(member.size() - 3), true, "trailer cut short"},
        {member.left(member.size() / 2), true, "data cut short"},
        {flip(wrapped, wrapped.size() - 1), false, "Adler-32"},
        {flip(wrapped, 1), false, "header check bits"},
        {bytes({0x78, 0xBB}) + wrapped.mid(2), false, "preset dictionary"},
        {wrapped.left(wrapped.size() / 2), false, "zlib data cut short"},
        {bytes({0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false, "invalid blocks"},
    };
    for (const Case& c : cases) {
        const auto result = c.gzipFraming ? gunzip(c.input, kNoLimit) : inflate(c.input, kNoLimit);
        EXPECT_EQ(errorOf(result), ZlibError::corrupt) << c.what;
    }
    // Empty input lacks even a final block, so it is an error and not empty content.
    EXPECT_EQ(errorOf(rawStream(QByteArray(), Direction::decode, kNoLimit)), ZlibError::corrupt);
}

TEST(Zlib, ReadsOnlyTheFirstMember)
{
    // The size hint is read from the very end, here 6 for "second"; it only sizes the buffer, and
    // the check uses the trailer after the first stream.
    const QByteArray two = *gzip(QByteArray("first")) + *gzip(QByteArray("second"));
    EXPECT_EQ(gunzip(two, kNoLimit), QByteArray("first"));
}

TEST(Zlib, InflateTakesRawDeflateToo)
{
    const QByteArray content = sample(5000);
    QByteArray raw = *rawStream(content, Direction::encode, kNoLimit);
    // inflate() tells the framings apart by these four bits, so an 8 here would make it read raw
    // data as a zlib header.
    ASSERT_NE(raw[0] & 0x0F, 8);
    EXPECT_EQ(inflate(raw, kNoLimit), content);
    const QByteArray wrapped = zlibWrap(content);
    EXPECT_EQ(inflate(wrapped, kNoLimit), rawStream(wrapped.mid(2, wrapped.size() - 6), Direction::decode, kNoLimit));
}

TEST(Zlib, LimitHoldsExactlyAndStopsEarly)
{
    const QByteArray content = sample(1000);
    const QByteArray member = *gzip(content);
    EXPECT_EQ(gunzip(member, 1000), content);
    // The buffer may hold limit + 1 bytes, here 1000, so the one byte too many is seen.
    EXPECT_EQ(errorOf(gunzip(member, 999)), ZlibError::tooLarge);
    EXPECT_EQ(errorOf(inflate(zlibWrap(content), 999)), ZlibError::tooLarge);

    // A bomb with a damaged trailer: the limit is hit before the end, so it is tooLarge even
    // though the data as a whole would be corrupt.
    QByteArray bomb = *gzip(QByteArray(64 << 20, 'x'));
    // This is the size's top byte, 0x04 for 64 MiB. The claim is now far larger, yet the buffer
    // stays at 1048577 bytes.
    bomb[bomb.size() - 1] = 0x7F;
    EXPECT_EQ(errorOf(gunzip(bomb, 1 << 20)), ZlibError::tooLarge);
}

TEST(Zlib, ChecksumsMatchTheStandardCheckValues)
{
    EXPECT_EQ(crc32(QByteArray()), 0u);
    EXPECT_EQ(adler32(QByteArray()), 1u);
    EXPECT_EQ(crc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(adler32(QByteArray("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(bigEndianBytes(0x01020304u), bytes({1, 2, 3, 4}));
}

TEST(Zlib, CallsRunConcurrently)
{
    // More than one 262144-byte chunk, so each call goes round the decoding loop repeatedly while
    // the others run.
    const QByteArray content = sample(300000);
    const QByteArray member = *gzip(content);
    std::vector<std::thread> threads;
    std::atomic<int> good {0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (gunzip(member, kNoLimit) == content)
                ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}

} // namespace
} // namespace kv

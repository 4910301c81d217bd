#include "core/zlib.h"

#include "platform/memory_advice.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kv::Zlib {

namespace {

// zlib counts input in 32-bit units; larger inputs are handed over in slices.
constexpr std::size_t kMaxSlice = std::size_t(1) << 30;

struct StreamResult {
    QByteArray output;
    // Input bytes the stream consumed (where the DEFLATE data ended, when decoding).
    std::size_t consumed = 0;
    // The running checksum of the output, when one was asked for.
    std::uint32_t checksum = 0;
};

enum class Checksum { none, crc32, adler32 };

struct StreamOptions {
    std::int64_t limit = kNoLimit;
    // The size the output will probably have (a trailer's claim): room for it is taken at once.
    // Never trusted beyond the limit.
    std::size_t expectedSize = 0;
    Checksum checksum = Checksum::none;
};

// The output is written in place at the end of one buffer that grows geometrically, in steps of
// at most a chunk per call so that the checksum reads each piece while it is still in cache.
std::expected<StreamResult, ZlibError> runStream(QByteArrayView input, Direction direction, const StreamOptions& options)
{
    z_stream stream {};
    const bool encode = direction == Direction::encode;
    const int init = encode ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                            : inflateInit2(&stream, -MAX_WBITS);
    if (init != Z_OK)
        return std::unexpected(ZlibError::corrupt);
    struct End {
        z_stream* stream;
        bool encode;
        ~End() { encode ? deflateEnd(stream) : inflateEnd(stream); }
    } end {&stream, encode};

    // One byte past the limit is room enough to tell that the output is too large.
    const std::uint64_t ceiling = static_cast<std::uint64_t>(options.limit) + 1;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t total = static_cast<std::size_t>(input.size());
    std::size_t fed = 0;
    std::size_t written = 0;
    uLong checksum = options.checksum == Checksum::adler32 ? ::adler32(0L, Z_NULL, 0) : ::crc32(0L, Z_NULL, 0);
    StreamResult result;
    const std::uint64_t initial =
        std::min<std::uint64_t>(std::max<std::uint64_t>(options.expectedSize + 1, kChunkSize), ceiling);
    result.output.resize(static_cast<qsizetype>(initial));
    adviseLargeSequentialBuffer(result.output.data(), static_cast<std::size_t>(result.output.size()));
    for (;;) {
        if (stream.avail_in == 0 && fed < total) {
            const std::size_t slice = std::min(kMaxSlice, total - fed);
            stream.next_in = const_cast<unsigned char*>(data + fed);
            stream.avail_in = static_cast<uInt>(slice);
            fed += slice;
        }
        if (written == static_cast<std::size_t>(result.output.size())) {
            if (written >= ceiling)
                return std::unexpected(ZlibError::tooLarge);
            const std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t(written) * 2, ceiling);
            result.output.resize(static_cast<qsizetype>(grown));
            adviseLargeSequentialBuffer(result.output.data(), static_cast<std::size_t>(result.output.size()));
        }
        const bool allFed = fed == total;
        auto* out = reinterpret_cast<unsigned char*>(result.output.data()) + written;
        const std::size_t room = std::min(kChunkSize, static_cast<std::size_t>(result.output.size()) - written);
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(room);
        const uInt inBefore = stream.avail_in;
        const int rc = encode ? deflate(&stream, allFed ? Z_FINISH : Z_NO_FLUSH) : ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = room - stream.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return std::unexpected(ZlibError::corrupt);
        if (produced > 0) {
            if (options.checksum == Checksum::crc32)
                checksum = ::crc32(checksum, out, static_cast<uInt>(produced));
            else if (options.checksum == Checksum::adler32)
                checksum = ::adler32(checksum, out, static_cast<uInt>(produced));
            written += produced;
            if (static_cast<std::uint64_t>(written) > static_cast<std::uint64_t>(options.limit))
                return std::unexpected(ZlibError::tooLarge);
        }
        if (rc == Z_STREAM_END) {
            result.consumed = fed - stream.avail_in;
            // Giving back the spare room copies the whole output; worth it only when a claimed
            // size was far from the truth.
            const bool farTooBig = static_cast<std::size_t>(result.output.size()) > written + written / 2 + kChunkSize;
            result.output.truncate(static_cast<qsizetype>(written));
            if (farTooBig)
                result.output.squeeze();
            result.checksum = static_cast<std::uint32_t>(checksum);
            return result;
        }
        // All input given, room for output, and nothing moved: the data ends before its last
        // block. Repeating would never end.
        if (produced == 0 && stream.avail_in == inBefore && allFed)
            return std::unexpected(ZlibError::corrupt);
    }
}

std::uint32_t readLittleEndian(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t readBigEndian(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void appendLittleEndian(QByteArray& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::expected<QByteArray, ZlibError> rawStream(QByteArrayView input, Direction direction, std::int64_t limit)
{
    auto result = runStream(input, direction, StreamOptions {.limit = limit});
    if (!result)
        return std::unexpected(result.error());
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> gunzip(QByteArrayView input, std::int64_t limit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = static_cast<std::size_t>(input.size());
    if (n < 18 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 0x08)
        return std::unexpected(ZlibError::notGzip);
    const unsigned flags = bytes[3];
    std::size_t p = 10;
    if (flags & 4)
        p = 12 + (std::size_t(bytes[10]) | std::size_t(bytes[11]) << 8);
    auto skipZeroTerminated = [&]() {
        if (p >= n)
            return false;
        const auto* zero = static_cast<const unsigned char*>(std::memchr(bytes + p, 0, n - p));
        if (!zero)
            return false;
        p = static_cast<std::size_t>(zero - bytes) + 1;
        return true;
    };
    if ((flags & 8) && !skipZeroTerminated())
        return std::unexpected(ZlibError::corrupt);
    if ((flags & 16) && !skipZeroTerminated())
        return std::unexpected(ZlibError::corrupt);
    if (flags & 2)
        p += 2;
    if (p >= n - 8)
        return std::unexpected(ZlibError::corrupt);

    // The member's data runs up to its own trailer, which follows the end of its DEFLATE
    // stream; later members are not read.
    // A single-member file ends with the size of its content: room for that much is taken at
    // once (the claim is checked against the content at the end, and capped by the limit).
    // DEFLATE never expands more than 1,032 to 1, so a larger claim is not believed.
    const std::size_t claimed = std::min<std::size_t>(readLittleEndian(bytes + n - 4), n * 1032);
    auto result = runStream(input.sliced(static_cast<qsizetype>(p)), Direction::decode,
                            StreamOptions {.limit = limit, .expectedSize = claimed, .checksum = Checksum::crc32});
    if (!result)
        return std::unexpected(result.error());
    const std::size_t trailer = p + result->consumed;
    if (trailer + 8 > n)
        return std::unexpected(ZlibError::corrupt);
    const QByteArray& output = result->output;
    if (readLittleEndian(bytes + trailer) != result->checksum
        || readLittleEndian(bytes + trailer + 4) != static_cast<std::uint32_t>(static_cast<std::uint64_t>(output.size())))
        return std::unexpected(ZlibError::corrupt);
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> inflate(QByteArrayView input, std::int64_t limit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = static_cast<std::size_t>(input.size());
    if (n < 7 || (bytes[0] & 0x0F) != 8)
        return rawStream(input, Direction::decode, limit);
    // Data that names the DEFLATE method must carry a sound zlib header: window size at most
    // 32 KiB, the check bits, and no preset dictionary (none is ever agreed on here).
    const unsigned cmf = bytes[0], flg = bytes[1];
    if ((cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20))
        return std::unexpected(ZlibError::corrupt);
    auto result = runStream(input.sliced(2), Direction::decode, StreamOptions {.limit = limit, .checksum = Checksum::adler32});
    if (!result)
        return std::unexpected(result.error());
    const std::size_t trailer = 2 + result->consumed;
    if (trailer + 4 > n || readBigEndian(bytes + trailer) != result->checksum)
        return std::unexpected(ZlibError::corrupt);
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> gzip(QByteArrayView input)
{
    static const char header[] = {'\x1F', '\x8B', '\x08', 0, 0, 0, 0, 0, 0, '\xFF'};
    auto deflated = rawStream(input, Direction::encode, kNoLimit);
    if (!deflated)
        return std::unexpected(deflated.error());
    QByteArray out;
    out.reserve(static_cast<qsizetype>(sizeof header) + deflated->size() + 8);
    out.append(header, sizeof header);
    out.append(*deflated);
    appendLittleEndian(out, crc32(input));
    appendLittleEndian(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(input.size())));
    return out;
}

std::uint32_t crc32(QByteArrayView input)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(input.data());
    for (std::size_t left = static_cast<std::size_t>(input.size()); left > 0;) {
        const std::size_t slice = std::min(left, kMaxSlice);
        crc = ::crc32(crc, data, static_cast<uInt>(slice));
        data += slice;
        left -= slice;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t adler32(QByteArrayView input)
{
    uLong sum = ::adler32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(input.data());
    for (std::size_t left = static_cast<std::size_t>(input.size()); left > 0;) {
        const std::size_t slice = std::min(left, kMaxSlice);
        sum = ::adler32(sum, data, static_cast<uInt>(slice));
        data += slice;
        left -= slice;
    }
    return static_cast<std::uint32_t>(sum);
}

QByteArray bigEndianBytes(std::uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

} // namespace kv::Zlib

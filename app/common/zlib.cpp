/*
 * Compresses and expands byte arrays with zlib in three framings: raw DEFLATE, gzip and zlib. One
 * loop does the compression and expansion for them all, always on raw DEFLATE, and the framing
 * around it is read or written by hand. The decoders step over a header, run the loop, and use the
 * number of input bytes it consumed to find the checksum that follows the data. Failures come back
 * as error values, and no partial output is returned with them.
 */
#include "app/common/zlib.h"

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
};

// Each pass offers zlib a fresh output chunk and appends what it filled, until zlib reports the
// end of the stream. The limit applies to the output in both directions.
std::expected<StreamResult, ZlibError> runStream(QByteArrayView input, Direction direction, std::int64_t limit)
{
    z_stream stream {};
    const bool encode = direction == Direction::encode;
    // Negative window bits select raw DEFLATE, so zlib neither writes nor expects a header or
    // checksum here.
    const int init = encode ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                            : inflateInit2(&stream, -MAX_WBITS);
    if (init != Z_OK)
        return std::unexpected(ZlibError::corrupt);
    // Declared only after a successful init, so every later return, errors included, releases
    // zlib's internal state exactly once.
    struct End {
        z_stream* stream;
        bool encode;
        ~End() { encode ? deflateEnd(stream) : inflateEnd(stream); }
    } end {&stream, encode};

    auto chunk = std::make_unique<unsigned char[]>(kChunkSize);
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t total = static_cast<std::size_t>(input.size());
    std::size_t fed = 0;
    StreamResult result;
    for (;;) {
        if (stream.avail_in == 0 && fed < total) {
            const std::size_t slice = std::min(kMaxSlice, total - fed);
            // zlib declares its input pointer non-const but does not write through it.
            stream.next_in = const_cast<unsigned char*>(data + fed);
            stream.avail_in = static_cast<uInt>(slice);
            fed += slice;
        }
        const bool allFed = fed == total;
        stream.next_out = chunk.get();
        stream.avail_out = static_cast<uInt>(kChunkSize);
        const uInt inBefore = stream.avail_in;
        // Z_FINISH must wait for the last slice, since it tells deflate that no more input
        // follows.
        const int rc = encode ? deflate(&stream, allFed ? Z_FINISH : Z_NO_FLUSH) : ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = kChunkSize - stream.avail_out;
        // Z_BUF_ERROR only means that this call could make no progress. The next slice may cure
        // it; otherwise the stall check below ends the loop.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return std::unexpected(ZlibError::corrupt);
        if (produced > 0) {
            // Checked before appending, so the output never grows past the limit. With a limit of
            // 10 and 8 bytes held, 2 more are accepted and 3 are refused.
            if (static_cast<std::uint64_t>(result.output.size()) + produced > static_cast<std::uint64_t>(limit))
                return std::unexpected(ZlibError::tooLarge);
            result.output.append(reinterpret_cast<const char*>(chunk.get()), static_cast<qsizetype>(produced));
        }
        if (rc == Z_STREAM_END) {
            // Whole slices are counted as fed, so what zlib left unread is taken off: 100 fed with
            // 12 left gives 88.
            result.consumed = fed - stream.avail_in;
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
    // Widening each byte first keeps the shift by 24 out of signed int.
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

// Bytes after the end of a decoded stream are ignored, because the consumed count is dropped here.
std::expected<QByteArray, ZlibError> rawStream(QByteArrayView input, Direction direction, std::int64_t limit)
{
    auto result = runStream(input, direction, limit);
    if (!result)
        return std::unexpected(result.error());
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> gunzip(QByteArrayView input, std::int64_t limit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = static_cast<std::size_t>(input.size());
    // 18 bytes are the 10-byte fixed header plus the 8-byte trailer. This minimum also keeps the
    // reads of bytes 10 and 11 and the subtraction n - 8 below in range.
    if (n < 18 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 0x08)
        return std::unexpected(ZlibError::notGzip);
    const unsigned flags = bytes[3];
    std::size_t p = 10;
    // The optional fields have a fixed order: extra data, name, comment, header checksum. Extra
    // data starts with a two-byte length, so a length of 5 puts p at 17.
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
    // The header checksum is stepped over without being compared.
    if (flags & 2)
        p += 2;
    // The lengths above come from the input and may carry p past the end; this check must precede
    // the slicing.
    if (p >= n - 8)
        return std::unexpected(ZlibError::corrupt);

    // The member's data runs up to its own trailer, which follows the end of its DEFLATE
    // stream; later members are not read.
    auto result = runStream(input.sliced(static_cast<qsizetype>(p)), Direction::decode, limit);
    if (!result)
        return std::unexpected(result.error());
    const std::size_t trailer = p + result->consumed;
    if (trailer + 8 > n)
        return std::unexpected(ZlibError::corrupt);
    const QByteArray& output = result->output;
    // The trailer holds the CRC and then the output size modulo 2^32, hence the narrowing cast.
    if (readLittleEndian(bytes + trailer) != crc32(output)
        || readLittleEndian(bytes + trailer + 4) != static_cast<std::uint32_t>(static_cast<std::uint64_t>(output.size())))
        return std::unexpected(ZlibError::corrupt);
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> inflate(QByteArrayView input, std::int64_t limit)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = static_cast<std::size_t>(input.size());
    // A low nibble of 8 marks a zlib header; anything else is decoded as raw DEFLATE, with no
    // checksum to compare.
    if (n < 7 || (bytes[0] & 0x0F) != 8)
        return rawStream(input, Direction::decode, limit);
    // Data that names the DEFLATE method must carry a sound zlib header: window size at most
    // 32 KiB, the check bits, and no preset dictionary (none is ever agreed on here).
    const unsigned cmf = bytes[0], flg = bytes[1];
    // For example, the header 0x78 0x9C passes: the window nibble is 7, and 0x78 * 256 + 0x9C =
    // 30876 = 31 * 996.
    if ((cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20))
        return std::unexpected(ZlibError::corrupt);
    auto result = runStream(input.sliced(2), Direction::decode, limit);
    if (!result)
        return std::unexpected(result.error());
    const std::size_t trailer = 2 + result->consumed;
    // The length test comes first, so the checksum is read only when all four bytes exist.
    if (trailer + 4 > n || readBigEndian(bytes + trailer) != adler32(result->output))
        return std::unexpected(ZlibError::corrupt);
    return std::move(result->output);
}

std::expected<QByteArray, ZlibError> gzip(QByteArrayView input)
{
    // No flags, a zero timestamp and an unknown system (0xFF), so equal input does not produce
    // differing headers.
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
    // The running value is passed from slice to slice, which gives the same result as one call
    // over the whole input. Empty input yields 0.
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
    // The starting value is 1, which is also the result for empty input.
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

// The most significant byte comes first: 0x01020304 becomes 01 02 03 04, the order readBigEndian
// expects.
QByteArray bigEndianBytes(std::uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

} // namespace kv::Zlib

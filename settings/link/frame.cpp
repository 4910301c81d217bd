/*
 * Moves message bodies over a file descriptor, each behind its four-byte length. The writer
 * refuses a body above the limit before it sends anything, and the reader checks the announced
 * length before it allocates. Low-level results become FrameError values through fromIo when
 * reading and through a lambda in writeFrame when writing. Both ends need matching limits, since a
 * reader with a smaller one rejects frames the writer let through.
 */
#include "settings/link/frame.h"

#include "platform/fd_io.h"

#include <array>
#include <cstring>

namespace kv::link {

QString FrameError::description() const
{
    switch (code) {
    case FrameErrorCode::truncated:
        return QStringLiteral("The link ended in the middle of a message.");
    case FrameErrorCode::invalidLength:
        return QStringLiteral("The link received a message header with an invalid length.");
    case FrameErrorCode::tooLarge:
        return QStringLiteral("The message is too large to send.");
    case FrameErrorCode::notEncodable:
        return QStringLiteral("The message couldn’t be encoded.");
    case FrameErrorCode::undecodable:
        return QStringLiteral("The link received a message it couldn’t read.");
    case FrameErrorCode::readFailed:
        return QStringLiteral("Reading from the link failed: %1.").arg(QString::fromLocal8Bit(std::strerror(posixError)));
    case FrameErrorCode::writeFailed:
        return QStringLiteral("Writing to the link failed: %1.").arg(QString::fromLocal8Bit(std::strerror(posixError)));
    case FrameErrorCode::interrupted:
        return QStringLiteral("The link was closed.");
    }
    return {};
}

std::expected<QByteArray, FrameError> encodeFrame(const QByteArray& body, std::size_t limit)
{
    const auto size = static_cast<std::size_t>(body.size());
    if (size > limit)
        return std::unexpected(FrameError{FrameErrorCode::tooLarge});
    QByteArray frame;
    frame.reserve(static_cast<qsizetype>(size + 4));
    // Low byte first: a body of 300 bytes gets the header 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(static_cast<char>((size >> shift) & 0xFF));
    frame.append(body);
    return frame;
}

namespace {

// Serves the reading side only, and only for results other than ok. End of input means truncated
// here because readFrameBody deals with the clean end itself before calling this.
FrameError fromIo(const FdIoResult& r)
{
    switch (r.status) {
    case FdIoStatus::endOfInput:
        return {FrameErrorCode::truncated};
    case FdIoStatus::woken:
        return {FrameErrorCode::interrupted};
    case FdIoStatus::error:
        return {FrameErrorCode::readFailed, r.error};
    case FdIoStatus::ok:
        break;
    }
    return {FrameErrorCode::readFailed, 0};
}

} // namespace

std::expected<void, FrameError> writeFrame(int fd, const QByteArray& body, std::size_t limit, const WakeSignal* wake)
{
    const auto size = static_cast<std::size_t>(body.size());
    if (size > limit)
        return std::unexpected(FrameError{FrameErrorCode::tooLarge});
    const auto sent = [](const FdIoResult& r) -> std::expected<void, FrameError> {
        if (r.status == FdIoStatus::ok)
            return {};
        if (r.status == FdIoStatus::woken)
            return std::unexpected(FrameError{FrameErrorCode::interrupted});
        // A result without an error number is reported as 5, so a failed write never carries a
        // posixError of 0.
        return std::unexpected(FrameError{FrameErrorCode::writeFailed, r.error ? r.error : 5});
    };
    // Beyond one pipe buffer the copy into a single piece costs more than a second write.
    constexpr std::size_t kOnePieceLimit = 64 * 1024;
    // The test counts the body alone: one of exactly 65536 bytes still goes out in one piece, as a
    // buffer of 65540.
    if (size <= kOnePieceLimit) {
        auto frame = encodeFrame(body, limit);
        if (!frame)
            return std::unexpected(frame.error());
        return sent(writeAll(fd, std::as_bytes(std::span(frame->constData(), static_cast<std::size_t>(frame->size()))), wake));
    }
    std::array<std::byte, 4> header{};
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<std::byte>((size >> (8 * i)) & 0xFF);
    // A failed header ends the call, so no body bytes follow an incomplete length.
    if (auto r = sent(writeAll(fd, header, wake)); !r)
        return r;
    return sent(writeAll(fd, std::as_bytes(std::span(body.constData(), size)), wake));
}

std::expected<std::optional<QByteArray>, FrameError> readFrameBody(int fd, std::size_t limit, const WakeSignal* wake)
{
    std::array<std::byte, 4> header{};
    // The first byte is read alone because only an end of input before it falls between two
    // frames. Once it has arrived, an end anywhere in the frame is an error.
    FdIoResult first = readSome(fd, std::span(header).first(1), wake);
    if (first.status == FdIoStatus::endOfInput)
        return std::optional<QByteArray>();
    if (first.status != FdIoStatus::ok)
        return std::unexpected(fromIo(first));
    FdIoResult rest = readExactly(fd, std::span(header).subspan(1), wake);
    if (rest.status != FdIoStatus::ok)
        return std::unexpected(fromIo(rest));

    // Starts from the last byte, the highest: 2C 01 00 00 runs through 0, 0 and 1 to 1 * 256 + 44
    // = 300.
    std::uint64_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | std::to_integer<std::uint64_t>(header[static_cast<std::size_t>(i)]);
    // No JSON text is empty, so a length of 0 is as invalid as one above the limit.
    if (length < 1 || length > limit)
        return std::unexpected(FrameError{FrameErrorCode::invalidLength});

    // The buffer can start uninitialized because it is returned only after readExactly has
    // reported ok for its whole length.
    QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
    FdIoResult r = readExactly(fd, std::as_writable_bytes(std::span(body.data(), static_cast<std::size_t>(body.size()))), wake);
    if (r.status != FdIoStatus::ok)
        return std::unexpected(fromIo(r));
    return std::optional<QByteArray>(std::move(body));
}

} // namespace kv::link

#pragma once
// Length-prefixed JSON frames: a 4-byte little-endian body length, then the JSON body. Used by
// the settings link and the speech-worker link; Qt Core only, so the speech worker can link it.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <expected>
#include <optional>

namespace kv {

class WakeSignal;

namespace link {

inline constexpr std::size_t kSettingsLinkFrameLimit = 33'554'432;
inline constexpr std::size_t kSpeechLinkFrameLimit = 64'000;

enum class FrameErrorCode {
    truncated,     // the input ended inside a header or a body
    invalidLength, // a header announcing 0 bytes or more than the limit
    tooLarge,      // a body to send above the limit
    notEncodable,  // a message with no JSON form (a non-finite number, …)
    undecodable,   // a body that is not a message of the expected type
    readFailed,    // the descriptor reported an error (posixError)
    writeFailed,   // the descriptor reported an error (posixError)
    interrupted,   // the read was woken by its owner before a frame arrived
};

struct FrameError {
    FrameErrorCode code = FrameErrorCode::truncated;
    int posixError = 0;
    // A sentence for logs. It never quotes the frame's contents: frames may carry secrets.
    QString description() const;
    bool operator==(const FrameError&) const = default;
};

// The header and body of one frame, ready to be written in one piece.
std::expected<QByteArray, FrameError> encodeFrame(const QByteArray& body, std::size_t limit);

// Writes one frame. A small frame goes out as one buffer; a large one as its header and then its
// body, so the body is never copied (both from one writer, so frames never interleave).
// `interrupted` when the wake signal fired first.
std::expected<void, FrameError> writeFrame(int fd, const QByteArray& body, std::size_t limit,
                                           const WakeSignal* wake = nullptr);

// The body of the next frame; nothing at a clean end of input (the peer closed the stream
// between frames). The length is checked against `limit` before any body memory is taken.
// After an error the stream position is unreliable and the caller must end the link.
std::expected<std::optional<QByteArray>, FrameError> readFrameBody(int fd, std::size_t limit,
                                                                   const WakeSignal* wake = nullptr);

// One typed message: `decode` turns a body into the message or fails.
template <typename Message, typename Decode>
std::expected<std::optional<Message>, FrameError> readFrame(int fd, std::size_t limit, Decode&& decode,
                                                            const WakeSignal* wake = nullptr)
{
    auto body = readFrameBody(fd, limit, wake);
    if (!body)
        return std::unexpected(body.error());
    if (!*body)
        return std::optional<Message>();
    std::optional<Message> message = decode(**body);
    if (!message)
        return std::unexpected(FrameError{FrameErrorCode::undecodable});
    return message;
}

} // namespace link
} // namespace kv

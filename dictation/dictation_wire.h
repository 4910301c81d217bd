#pragma once
// The speech worker link's messages, built into both the program and the speech worker: a
// request per transcription, the worker's "ready" and "result"/"failed" replies, each one framed
// JSON body of at most 64,000 bytes, and the raw block of samples that follows "ready".
// Qt Core only.

#include "settings/values/dictation_types.h"
#include "settings/link/frame.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace kv {
class WakeSignal;
}

namespace kv::DictationWire {

// 300 s at 16 kHz.
inline constexpr std::int64_t kMaxSampleCount = 4'800'000;

struct Request {
    QUuid id;
    DictationModel model = DictationModel::redux;
    QUrl directory;
    std::int64_t sampleCount = 0;
    std::optional<QString> language;
    bool operator==(const Request&) const = default;
};

struct Response {
    enum class Status { ready, result, failed };
    QUuid id;
    Status status = Status::failed;
    QString text;
    bool operator==(const Response&) const = default;
};

bool isValidSampleCount(std::int64_t count);

// The id as the wire writes it: 36 characters, upper-case hexadecimal.
QString uuidText(const QUuid& id);
// Accepts exactly the 8-4-4-4-12 form, in either case.
std::optional<QUuid> parseUuid(QStringView text);

QByteArray encode(const Request& request);
QByteArray encode(const Response& response);
std::optional<Request> decodeRequest(const QByteArray& body);
std::optional<Response> decodeResponse(const QByteArray& body);

// One framed message. Reading returns none at a clean end of input (the peer closed between
// frames).
std::expected<void, link::FrameError> writeRequest(int fd, const Request& request, const WakeSignal* wake = nullptr);
std::expected<void, link::FrameError> writeResponse(int fd, const Response& response, const WakeSignal* wake = nullptr);
std::expected<std::optional<Request>, link::FrameError> readRequest(int fd, const WakeSignal* wake = nullptr);
std::expected<std::optional<Response>, link::FrameError> readResponse(int fd, const WakeSignal* wake = nullptr);

enum class SampleBlockError {
    invalidCount, // not within 1 to kMaxSampleCount; nothing was read or written
    truncated,    // the input ended inside the block
    notFinite,    // a NaN or an infinity
    readFailed,
    writeFailed,
    interrupted,
};

// The block: each sample a little-endian IEEE single, nothing around them.
std::expected<void, SampleBlockError> writeSamples(int fd, std::span<const float> samples, const WakeSignal* wake = nullptr);
// Exactly `count` samples; the count is checked before any memory is taken.
std::expected<std::vector<float>, SampleBlockError> readSamples(int fd, std::int64_t count, const WakeSignal* wake = nullptr);

} // namespace kv::DictationWire

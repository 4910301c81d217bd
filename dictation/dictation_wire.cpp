/*
 * Turns requests and responses into compact JSON bodies and back, and moves them and raw sample
 * blocks over file descriptors. Messages go through the link functions, which get the frame limit
 * and, for reading, the decoder to run on the body. Samples bypass JSON and framing, so the reader
 * must know their count beforehand; a Request carries it as sampleCount. decodeRequest checks that
 * this count is an integer but not its range, which readSamples and writeSamples check before they
 * touch the descriptor.
 */
#include "dictation/dictation_wire.h"

#include "platform/fd_io.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cmath>

namespace kv::DictationWire {
namespace {

// With the other byte order, writeSamples would send each float's bytes reversed and readSamples
// would misread them, so such a build is refused.
static_assert(std::endian::native == std::endian::little, "the sample block is written straight from memory");

// The encoders and decoders share these keys, so the two directions cannot drift apart in
// spelling.
const QString kId = QStringLiteral("id");
const QString kModel = QStringLiteral("model");
const QString kDirectory = QStringLiteral("directory");
const QString kSampleCount = QStringLiteral("sampleCount");
const QString kLanguage = QStringLiteral("language");
const QString kStatus = QStringLiteral("status");
const QString kText = QStringLiteral("text");

QString statusText(Response::Status status)
{
    switch (status) {
    case Response::Status::ready: return QStringLiteral("ready");
    case Response::Status::result: return QStringLiteral("result");
    case Response::Status::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators. decodeResponse knows no empty status, so
    // the receiver would refuse such a message.
    return {};
}

std::optional<QJsonObject> objectOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Gives nullopt instead of rounding or clamping: 3 passes, while 1.5, 1e30 and the string "1" do
// not. A missing key is undefined and fails the first test. The checks must come before the cast,
// which is undefined behaviour for NaN or a number out of range.
std::optional<std::int64_t> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Integral and inside the signed 64-bit range (2^63 itself is outside).
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.223372036854775808e18 || number >= 9.223372036854775808e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// Expects a result that is not ok; ok would land in the default case and be reported as a failure.
// `reading` matters only there, since the other two cases mean the same in both directions.
SampleBlockError errorOf(const FdIoResult& result, bool reading)
{
    switch (result.status) {
    case FdIoStatus::endOfInput: return SampleBlockError::truncated;
    case FdIoStatus::woken: return SampleBlockError::interrupted;
    default: return reading ? SampleBlockError::readFailed : SampleBlockError::writeFailed;
    }
}

} // namespace

bool isValidSampleCount(std::int64_t count)
{
    return count >= 1 && count <= kMaxSampleCount;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // Qt's parser also takes an id in braces, but that has 38 characters and is refused here.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        // The positions follow from 8-4-4-4-12: the first hyphen is at 8, the next at 8 + 1 + 4 =
        // 13, then 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != QLatin1Char('-') : !(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QByteArray encode(const Request& request)
{
    const auto model = rawValue(request.model);
    // FullyEncoded writes a space in the path as %20, a form that the strict parsing in
    // decodeRequest accepts. Counts up to kMaxSampleCount are exact as doubles.
    QJsonObject object{
        {kId, uuidText(request.id)},
        {kModel, QString::fromLatin1(model.data(), static_cast<qsizetype>(model.size()))},
        {kDirectory, request.directory.toString(QUrl::FullyEncoded)},
        {kSampleCount, static_cast<double>(request.sampleCount)},
    };
    if (request.language)
        object.insert(kLanguage, *request.language);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray encode(const Response& response)
{
    const QJsonObject object{
        {kId, uuidText(response.id)},
        {kStatus, statusText(response.status)},
        {kText, response.text},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Request> decodeRequest(const QByteArray& body)
{
    const auto object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(kId);
    const QJsonValue model = object->value(kModel);
    const QJsonValue directory = object->value(kDirectory);
    const QJsonValue language = object->value(kLanguage);
    if (!id.isString() || !model.isString() || !directory.isString())
        return std::nullopt;
    Request request;
    const auto uuid = parseUuid(id.toString());
    const QByteArray modelText = model.toString().toUtf8();
    // The string_view points into modelText, which must therefore outlive it.
    const auto modelCase = fromRawValue<DictationModel>(std::string_view(modelText.constData(), static_cast<std::size_t>(modelText.size())));
    const QUrl url(directory.toString(), QUrl::StrictMode);
    const auto count = integerOf(object->value(kSampleCount));
    // Validity alone is not enough for the URL: a bare path such as "/m" parses as a valid
    // relative URL, so a scheme is required as well. sampleCount has no type test above because
    // integerOf gives nullopt for a missing or mistyped value.
    if (!uuid || !modelCase || !url.isValid() || url.isEmpty() || url.scheme().isEmpty() || !count)
        return std::nullopt;
    request.id = *uuid;
    request.model = *modelCase;
    request.directory = url;
    request.sampleCount = *count;
    // A missing or null language means none was given; another type, such as the number 7, rejects
    // the whole request.
    if (language.isString())
        request.language = language.toString();
    else if (!language.isUndefined() && !language.isNull())
        return std::nullopt;
    return request;
}

std::optional<Response> decodeResponse(const QByteArray& body)
{
    const auto object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(kId);
    const QJsonValue status = object->value(kStatus);
    const QJsonValue text = object->value(kText);
    if (!id.isString() || !status.isString() || !text.isString())
        return std::nullopt;
    const auto uuid = parseUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    Response response;
    response.id = *uuid;
    response.text = text.toString();
    // The comparison is exact, so "Ready" is refused, and an unknown status fails the message
    // instead of leaving the default `failed` in place.
    const QString statusValue = status.toString();
    if (statusValue == QLatin1String("ready"))
        response.status = Response::Status::ready;
    else if (statusValue == QLatin1String("result"))
        response.status = Response::Status::result;
    else if (statusValue == QLatin1String("failed"))
        response.status = Response::Status::failed;
    else
        return std::nullopt;
    return response;
}

std::expected<void, link::FrameError> writeRequest(int fd, const Request& request, const WakeSignal* wake)
{
    return link::writeFrame(fd, encode(request), link::kSpeechLinkFrameLimit, wake);
}

std::expected<void, link::FrameError> writeResponse(int fd, const Response& response, const WakeSignal* wake)
{
    // A body over the limit comes back as tooLarge with nothing written, so the stream stays at a
    // frame boundary.
    return link::writeFrame(fd, encode(response), link::kSpeechLinkFrameLimit, wake);
}

std::expected<std::optional<Request>, link::FrameError> readRequest(int fd, const WakeSignal* wake)
{
    // A body that decodeRequest refuses comes back as an undecodable error. An empty optional is
    // kept for the clean end, so callers have two layers to check.
    return link::readFrame<Request>(fd, link::kSpeechLinkFrameLimit, decodeRequest, wake);
}

std::expected<std::optional<Response>, link::FrameError> readResponse(int fd, const WakeSignal* wake)
{
    return link::readFrame<Response>(fd, link::kSpeechLinkFrameLimit, decodeResponse, wake);
}

std::expected<void, SampleBlockError> writeSamples(int fd, std::span<const float> samples, const WakeSignal* wake)
{
    if (!isValidSampleCount(static_cast<std::int64_t>(samples.size())))
        return std::unexpected(SampleBlockError::invalidCount);
    // The values are not examined here; readSamples is what rejects NaN and infinity. After an
    // error, part of the block may already have been sent.
    const FdIoResult result = writeAll(fd, std::as_bytes(samples), wake);
    if (result.status != FdIoStatus::ok)
        return std::unexpected(errorOf(result, false));
    return {};
}

std::expected<std::vector<float>, SampleBlockError> readSamples(int fd, std::int64_t count, const WakeSignal* wake)
{
    if (!isValidSampleCount(count))
        return std::unexpected(SampleBlockError::invalidCount);
    // The check above must come first: a negative count would turn into a huge size in this cast.
    // With it, the vector takes at most 4,800,000 × 4 = 19,200,000 bytes.
    std::vector<float> samples(static_cast<std::size_t>(count));
    const FdIoResult result = readExactly(fd, std::as_writable_bytes(std::span(samples)), wake);
    if (result.status != FdIoStatus::ok)
        return std::unexpected(errorOf(result, true));
    // The scan starts once the whole block is in, so after notFinite the descriptor stands just
    // past the block. After truncated or interrupted, part of the block may have been consumed.
    for (float sample : samples) {
        if (!std::isfinite(sample))
            return std::unexpected(SampleBlockError::notFinite);
    }
    return samples;
}

} // namespace kv::DictationWire

#pragma once
// The JSON of the settings link: compact text with "/" escaped, kinds with payloads as one-key
// objects ({"case": {"_0": …}}), upper-case UUIDs, dates as seconds since 2001, Base64 bytes and
// dictionaries with non-text keys as alternating key/value arrays. Decoding errors carry the
// coding path but never the input itself (frames may hold secrets).

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kv::wire {

// ----- writing -----

// Compact JSON text. Fails (nothing written) when a number anywhere is NaN or infinite.
std::optional<QByteArray> write(const QJsonValue& value);

// {"name": payload}
QJsonObject caseObject(const QString& name, QJsonObject payload = {});
QJsonValue encodeUUID(const QUuid& id);
QJsonValue encodeDate(const QDateTime& date);
QJsonValue encodeURL(const QUrl& url);
QJsonValue encodeData(const QByteArray& bytes);
QJsonValue encodeUInt64(quint64 value);

// ----- reading -----

struct DecodeError {
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, corruptData };
    Kind kind = Kind::corruptData;
    QStringList codingPath;
    QString description;
};

template <typename T>
using Decoded = std::expected<T, DecodeError>;

// Parses the text of one document; invalid JSON is corrupt data.
Decoded<QJsonValue> parse(const QByteArray& text);

// A position in the document being read, for error paths.
class Path {
public:
    Path() = default;
    Path child(const QString& key) const;
    Path child(qsizetype index) const;
    const QStringList& components() const { return m_components; }
    DecodeError error(DecodeError::Kind kind, const QString& description) const;

private:
    QStringList m_components;
};

// A kind in the case object form: which case, and its payload object.
struct CaseValue {
    QString name;
    QJsonObject payload;
    Path payloadPath;
};
Decoded<CaseValue> readCase(const QJsonValue& value, std::span<const QString> caseNames, const Path& path);
Decoded<CaseValue> readCase(const QJsonValue& value, std::initializer_list<QString> caseNames, const Path& path);

// Members of a record or payload object. `required` variants fail on a missing key
// (keyNotFound) or null (valueNotFound); `optional` variants read both as absent.
Decoded<QJsonValue> member(const QJsonObject& object, const QString& key, const Path& path);
std::optional<QJsonValue> optionalMember(const QJsonObject& object, const QString& key);

// Reads a required member with `reader` (one of the read functions below).
template <typename Reader>
auto readMember(const QJsonObject& object, const QString& key, const Path& path, Reader reader)
    -> decltype(reader(QJsonValue(), path))
{
    auto value = member(object, key, path);
    if (!value)
        return std::unexpected(value.error());
    return reader(*value, path.child(key));
}

Decoded<bool> readBool(const QJsonValue& value, const Path& path);
Decoded<qint64> readInt64(const QJsonValue& value, const Path& path);
Decoded<quint64> readUInt64(const QJsonValue& value, const Path& path);
Decoded<double> readDouble(const QJsonValue& value, const Path& path);
Decoded<QString> readString(const QJsonValue& value, const Path& path);
Decoded<QUuid> readUUID(const QJsonValue& value, const Path& path);
Decoded<QUrl> readURL(const QJsonValue& value, const Path& path);
Decoded<QDateTime> readDate(const QJsonValue& value, const Path& path);
Decoded<QByteArray> readData(const QJsonValue& value, const Path& path);
Decoded<QJsonObject> readObject(const QJsonValue& value, const Path& path);
Decoded<QJsonArray> readArray(const QJsonValue& value, const Path& path);
// One of an enumeration's text values.
Decoded<QString> readRawValue(const QJsonValue& value, std::span<const QString> rawValues, const Path& path);

// A dictionary whose keys are not text, as an alternating key/value array. A repeated key keeps
// its last value; an odd element count is corrupt data.
Decoded<std::vector<std::pair<QJsonValue, QJsonValue>>> readAlternatingPairs(const QJsonValue& value, const Path& path);
QJsonArray writeAlternatingPairs(const std::vector<std::pair<QJsonValue, QJsonValue>>& pairs);

} // namespace kv::wire

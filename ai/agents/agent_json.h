#pragma once
// Small readers shared by the agent protocols: one JSON object per line, numbers that become
// integers only through the checked conversion, and the split of an agent's output into lines.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace kv {

// The line's JSON object, or nothing when it is not valid JSON or not an object.
std::optional<QJsonObject> parseAgentJSONObject(QByteArrayView line);

// A number member: a JSON number, or a Boolean counting as 1 or 0. Anything else is absent.
std::optional<double> agentJSONDouble(const QJsonValue& value);
// The same cut to a whole number; a value outside the 64-bit range counts as absent.
std::optional<qint64> agentJSONInteger(const QJsonValue& value);
// A string member, or nothing for any other type.
std::optional<QString> agentJSONString(const QJsonValue& value);
// A string member that is not empty.
std::optional<QString> agentJSONNonEmptyString(const QJsonValue& value);

// Agents end every line with "\n"; a JSON string may hold U+2028, U+2029, VT, FF or a lone CR,
// so those never split a line. One CR before the "\n" is dropped. Empty lines are left out; a
// last line without "\n" is kept.
std::vector<QByteArrayView> agentOutputLines(QByteArrayView text);
std::vector<QString> agentOutputLines(const QString& text);

} // namespace kv

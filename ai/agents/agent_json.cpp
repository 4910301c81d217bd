/*
 * Reads JSON lines and single members without throwing: anything of the wrong type becomes
 * nullopt, so callers can chain value_or or skip the entry. The integer reader builds on the
 * double reader, and both line splitters share one template, so bytes and QString text follow the
 * same rules. The byte version returns views into the caller's buffer, which must outlive them.
 */
#include "ai/agents/agent_json.h"

#include "platform/numbers.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kv {

std::optional<QJsonObject> parseAgentJSONObject(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<double> agentJSONDouble(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// Goes through agentJSONDouble, so true becomes 1. The checked conversion matters because casting
// a double outside the qint64 range is undefined behaviour in C++.
std::optional<qint64> agentJSONInteger(const QJsonValue& value)
{
    const std::optional<double> number = agentJSONDouble(value);
    if (!number)
        return std::nullopt;
    return checkedInt64(*number, true);
}

std::optional<QString> agentJSONString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> agentJSONNonEmptyString(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

namespace {

// Piece is a view or an owning string, depending on the caller; Char has to match what Text can
// search for.
template <typename Text, typename Piece, typename Char>
std::vector<Piece> splitLines(const Text& text, Char newline, Char carriageReturn)
{
    std::vector<Piece> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = text.indexOf(newline, start);
        // next is fixed before end is moved, so the last line without a newline ends the loop at
        // size.
        const qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        qsizetype length = end - start;
        // Drops one CR only: "x\r\r\n" has its newline at 3, so the length goes from 3 to 2 and
        // "x\r" remains. A lone "\r" line shrinks to 0 and is left out below.
        if (length > 0 && text.at(end - 1) == carriageReturn)
            --length;
        if (length > 0)
            lines.push_back(Piece(text.sliced(start, length)));
        start = next;
    }
    return lines;
}

} // namespace

std::vector<QByteArrayView> agentOutputLines(QByteArrayView text)
{
    return splitLines<QByteArrayView, QByteArrayView>(text, '\n', '\r');
}

std::vector<QString> agentOutputLines(const QString& text)
{
    return splitLines<QString, QString>(text, QLatin1Char('\n'), QLatin1Char('\r'));
}

} // namespace kv

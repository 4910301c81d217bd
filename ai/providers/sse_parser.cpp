#include "ai/providers/sse_parser.h"

#include <QUtf8StringView>

namespace kv {

namespace {

QStringList toStrings(const QList<QByteArray>& payloads)
{
    QStringList out;
    out.reserve(payloads.size());
    for (const QByteArray& payload : payloads)
        out.append(QString::fromUtf8(payload));
    return out;
}

} // namespace

QStringList SSEParser::append(const QByteArray& bytes)
{
    return toStrings(appendBytes(bytes));
}

QStringList SSEParser::finish()
{
    return toStrings(finishBytes());
}

QList<QByteArray> SSEParser::appendBytes(const QByteArray& bytes)
{
    QList<QByteArray> payloads;
    m_buffer.append(bytes);
    qsizetype start = 0;
    for (;;) {
        // Resume the search a few bytes back so a separator split across appends is found.
        const qsizetype from = std::max(start, start + m_scanned - 3);
        const qsizetype lf = m_buffer.indexOf("\n\n", from);
        const qsizetype crlf = m_buffer.indexOf("\r\n\r\n", from);
        if (lf < 0 && crlf < 0) {
            m_scanned = m_buffer.size() - start;
            break;
        }
        qsizetype end;
        qsizetype separator;
        if (lf >= 0 && (crlf < 0 || lf < crlf)) {
            end = lf;
            separator = 2;
        } else {
            end = crlf;
            separator = 4;
        }
        QByteArray payload;
        if (readEvent(QByteArrayView(m_buffer.constData() + start, end - start), payload))
            payloads.append(std::move(payload));
        start = end + separator;
        m_scanned = 0;
    }
    if (start == m_buffer.size())
        m_buffer.resize(0); // keeps the capacity for the next event
    else if (start > 0)
        m_buffer.remove(0, start);
    return payloads;
}

QList<QByteArray> SSEParser::finishBytes()
{
    QList<QByteArray> payloads;
    if (!m_buffer.isEmpty()) {
        QByteArray payload;
        if (readEvent(m_buffer, payload))
            payloads.append(std::move(payload));
    }
    m_buffer.clear();
    m_scanned = 0;
    return payloads;
}

bool SSEParser::readEvent(QByteArrayView block, QByteArray& payload)
{
    // Invalid UTF-8 is repaired (U+FFFD) before the lines are read.
    QByteArray repaired;
    if (!QUtf8StringView(block).isValidUtf8()) {
        repaired = QString::fromUtf8(block).toUtf8();
        block = repaired;
    }
    bool any = false;
    qsizetype lineStart = 0;
    while (lineStart <= block.size()) {
        qsizetype lineEnd = block.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = block.size();
        QByteArrayView line = block.sliced(lineStart, lineEnd - lineStart);
        // CR LF ends a line like LF; a lone CR stays part of it.
        if (line.endsWith('\r') && lineEnd < block.size())
            line.chop(1);
        if (line == "data") {
            if (any)
                payload.append('\n');
            any = true;
        } else if (line.startsWith("data:")) {
            QByteArrayView rest = line.sliced(5);
            if (rest.startsWith(' '))
                rest = rest.sliced(1);
            if (any)
                payload.append('\n');
            payload.append(rest);
            any = true;
        }
        lineStart = lineEnd + 1;
    }
    return any;
}

} // namespace kv

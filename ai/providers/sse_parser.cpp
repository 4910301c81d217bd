#include "ai/providers/sse_parser.h"

#include <QUtf8StringView>

#include <algorithm>
#include <cstring>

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
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype start = 0;
    // Resume a few bytes back so a separator split across appends is found.
    qsizetype from = std::max<qsizetype>(0, m_scanned - 3);
    for (;;) {
        // A separator begins at a line feed: LF LF there, or CR LF CR LF one byte before it.
        const void* found = from < size ? std::memchr(data + from, '\n', std::size_t(size - from)) : nullptr;
        if (!found) {
            m_scanned = size - start;
            break;
        }
        const qsizetype lf = static_cast<const char*>(found) - data;
        qsizetype end = -1;
        qsizetype separator = 0;
        if (lf + 1 < size && data[lf + 1] == '\n') {
            end = lf;
            separator = 2;
        } else if (lf - 1 >= start && data[lf - 1] == '\r' && lf + 2 < size && data[lf + 1] == '\r' && data[lf + 2] == '\n') {
            end = lf - 1;
            separator = 4;
        }
        if (end < 0) {
            from = lf + 1;
            continue;
        }
        QByteArray payload;
        if (readEvent(QByteArrayView(data + start, end - start), payload))
            payloads.append(std::move(payload));
        start = end + separator;
        from = start;
    }
    if (start == size)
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

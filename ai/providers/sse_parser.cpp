#include "ai/providers/sse_parser.h"

namespace kv {

QStringList SSEParser::append(const QByteArray& bytes)
{
    QStringList payloads;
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
        QString payload;
        if (readEvent(QByteArray::fromRawData(m_buffer.constData() + start, end - start), payload))
            payloads.append(payload);
        start = end + separator;
        m_scanned = 0;
    }
    if (start > 0)
        m_buffer.remove(0, start);
    return payloads;
}

QStringList SSEParser::finish()
{
    QStringList payloads;
    if (!m_buffer.isEmpty()) {
        QString payload;
        if (readEvent(m_buffer, payload))
            payloads.append(payload);
    }
    m_buffer.clear();
    m_scanned = 0;
    return payloads;
}

bool SSEParser::readEvent(const QByteArray& block, QString& payload)
{
    QString text = QString::fromUtf8(block);
    if (block.contains('\r'))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    bool any = false;
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (line == u"data") {
            if (any)
                payload.append(u'\n');
            any = true;
        } else if (line.startsWith(u"data:")) {
            QStringView rest = line.mid(5);
            if (rest.startsWith(u' '))
                rest = rest.mid(1);
            if (any)
                payload.append(u'\n');
            payload.append(rest);
            any = true;
        }
        lineStart = lineEnd + 1;
    }
    return any;
}

} // namespace kv

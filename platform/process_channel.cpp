#include "platform/process_channel.h"

namespace kv {

LineSplitter::Outcome LineSplitter::append(QByteArrayView chunk, const std::function<bool(QByteArrayView)>& line)
{
    m_buffer.append(chunk);
    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n', m_scanned);
        if (newline < 0) {
            m_scanned = m_buffer.size();
            if (std::size_t(m_buffer.size() - start) > m_maxLineBytes)
                return Outcome::oversized;
            break;
        }
        const qsizetype length = newline - start;
        if (std::size_t(length) > m_maxLineBytes)
            return Outcome::oversized;
        const qsizetype lineStart = start;
        m_scanned = newline + 1;
        start = newline + 1;
        if (length > 0 && !line(QByteArrayView(m_buffer.constData() + lineStart, length)))
            return Outcome::stopped;
    }
    m_buffer.remove(0, start);
    m_scanned -= start;
    return Outcome::waiting;
}

void LineSplitter::clear()
{
    m_buffer.clear();
    m_scanned = 0;
}

void appendToTail(QByteArray& tail, QByteArrayView chunk, std::size_t limit)
{
    tail.append(chunk);
    if (std::size_t(tail.size()) > limit)
        tail.remove(0, tail.size() - qsizetype(limit));
}

} // namespace kv

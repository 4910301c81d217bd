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
        if (m_limitsWholeLines && std::size_t(length) > m_maxLineBytes)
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

void LineSplitter::deliver(QByteArrayView chunk, const ProcessChannel::Handlers& handlers, const std::weak_ptr<bool>& alive,
                           const bool& dropped, const std::function<void()>& drop)
{
    // A line handler may destroy the channel, and with it `handlers` and `dropped`: both are
    // read again only while `alive` says the channel is there.
    const auto outcome = append(chunk, [&](QByteArrayView line) {
        if (handlers.line)
            handlers.line(line);
        return !alive.expired() && !dropped;
    });
    if (outcome == Outcome::oversized) {
        drop();
        if (handlers.oversized)
            handlers.oversized();
    }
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

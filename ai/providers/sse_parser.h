#pragma once
// Splits a server-sent-event byte stream into the data payloads of its events. Events end at a
// blank line (LF LF or CR LF CR LF, whichever comes first); comment lines and fields other than
// "data" are ignored. One parser per stream; not shared between threads.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

class SSEParser {
public:
    // The payloads of the events these bytes complete, in stream order.
    QStringList append(const QByteArray& bytes);
    // The payload of what the buffer still holds (none or one); the buffer is emptied.
    QStringList finish();
    // The same with the payloads as UTF-8 bytes (invalid sequences repaired), for decoders that
    // parse bytes.
    QList<QByteArray> appendBytes(const QByteArray& bytes);
    QList<QByteArray> finishBytes();

    // The data of one event block; nothing when it has no data line.
    static bool readEvent(QByteArrayView block, QByteArray& payload);

    // Bytes received that no event separator has ended yet.
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of the buffer already searched for a separator
};

} // namespace kv

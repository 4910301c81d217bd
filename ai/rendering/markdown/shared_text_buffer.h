#pragma once
// Many short strings made from few allocations: the texts are written one after another into one
// buffer, each followed by a null as a string's own text is, and every string taken shares that
// buffer. Such a string reads as any other; writing to it copies it first while others hold the
// buffer, and the buffer is freed with the last of them. When a text does not fit, the buffer
// moves on to a new one; the strings already taken keep the old one. The references of the
// strings are counted up for many at a time (an atomic operation each time), and those not
// handed out are given back when the buffer is left.

#include <QString>

#include <algorithm>

namespace kv {

class SharedTextBuffer {
public:
    // Room for `texts` texts of `units` UTF-16 units in all; `texts` also says how many
    // references are counted up at a time.
    SharedTextBuffer(qsizetype units, qsizetype texts)
        : m_buffer(units > 0 ? units + texts - 1 : 0, Qt::Uninitialized), m_batch(std::max<qsizetype>(texts, 1))
    {
        m_start = m_out = m_buffer.data_ptr().data();
        // The buffer's own null is the last text's: one unit past its size.
        m_end = m_buffer.isEmpty() ? m_start : m_start + m_buffer.size() + 1;
    }

    SharedTextBuffer(const SharedTextBuffer&) = delete;
    SharedTextBuffer& operator=(const SharedTextBuffer&) = delete;

    ~SharedTextBuffer() { giveBackReferences(); }

    // Room for `units` more units of the text being written (and its null).
    void reserve(qsizetype units)
    {
        if (m_end - m_out > units)
            return;
        const qsizetype written = m_out - m_start;
        // A new buffer of at least a few pages, so that short texts do not each make one.
        const qsizetype room = std::max<qsizetype>(written + units + 1, 4096);
        QString fresh(room - 1, Qt::Uninitialized);
        char16_t* start = fresh.data_ptr().data();
        std::copy_n(m_start, written, start);
        giveBackReferences();
        m_buffer = std::move(fresh);
        m_start = start;
        m_out = start + written;
        m_end = start + room;
    }

    void write(QStringView text)
    {
        std::copy_n(text.utf16(), text.size(), m_out);
        m_out += text.size();
    }

    void put(char16_t unit) { *m_out++ = unit; }

    void fill(qsizetype count, char16_t unit)
    {
        std::fill_n(m_out, count, unit);
        m_out += count;
    }

    // The text written since the last one taken, before it is taken.
    QStringView current() const { return QStringView(m_start, m_out - m_start); }
    // Drops the last units of the text being written.
    void chop(qsizetype units) { m_out -= units; }

    // The text written since the last one taken.
    QString take()
    {
        const qsizetype size = m_out - m_start;
        // An empty text takes no room: an empty buffer is shared by every empty string and
        // must not be written to.
        if (size == 0)
            return QStringView(u"").toString();
        *m_out++ = 0; // the last text's null is the buffer's own
        QString::DataPointer& shared = m_buffer.data_ptr();
        if (m_references == 0) {
            // The buffer is this object's alone until a string is handed out: relaxed order, as
            // for any reference counted up.
            shared.d_ptr()->ref_.fetchAndAddRelaxed(static_cast<int>(m_batch));
            m_references = m_batch;
        }
        --m_references;
        QString text(QString::DataPointer(shared.d_ptr(), m_start, size));
        m_start = m_out;
        return text;
    }

    // The text as a string of this buffer, room made for it first.
    QString copy(QStringView text)
    {
        reserve(text.size());
        write(text);
        return take();
    }

private:
    void giveBackReferences()
    {
        // The buffer's own reference stays, so the count never reaches nought here.
        if (m_references > 0)
            m_buffer.data_ptr().d_ptr()->ref_.fetchAndSubRelease(static_cast<int>(m_references));
        m_references = 0;
    }

    QString m_buffer;
    qsizetype m_batch = 1;
    qsizetype m_references = 0; // counted up and not yet handed out
    char16_t* m_start = nullptr;
    char16_t* m_out = nullptr;
    char16_t* m_end = nullptr;
};

} // namespace kv

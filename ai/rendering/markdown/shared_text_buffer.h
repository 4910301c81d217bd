#pragma once
// Many short strings made from one allocation: the texts are written one after another into one
// buffer, each followed by a null as a string's own text is, and every string taken shares that
// buffer. Such a string reads as any other; writing to it copies it first while others hold the
// buffer, and the buffer is freed with the last of them.

#include <QString>

#include <algorithm>

namespace kv {

class SharedTextBuffer {
public:
    // Room for `texts` texts of `units` UTF-16 units in all.
    SharedTextBuffer(qsizetype units, qsizetype texts)
        : m_buffer(units > 0 ? units + texts - 1 : 0, Qt::Uninitialized)
    {
        m_start = m_out = m_buffer.data_ptr().data();
    }

    void write(QStringView text)
    {
        std::copy_n(text.utf16(), text.size(), m_out);
        m_out += text.size();
    }

    void fill(qsizetype count, char16_t unit)
    {
        std::fill_n(m_out, count, unit);
        m_out += count;
    }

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
        shared.d_ptr()->ref();
        QString text(QString::DataPointer(shared.d_ptr(), m_start, size));
        m_start = m_out;
        return text;
    }

private:
    QString m_buffer;
    char16_t* m_start = nullptr;
    char16_t* m_out = nullptr;
};

} // namespace kv

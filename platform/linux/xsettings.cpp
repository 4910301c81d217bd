#include "platform/linux/xsettings.h"

#include <cstdint>

namespace kv::xsettings {

namespace {

// Reads the blob in the byte order its first byte names, refusing every read past its end: the
// property belongs to another program and may be anything.
class XSettingsReader {
public:
    explicit XSettingsReader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool setOrder()
    {
        if (m_bytes.isEmpty())
            return false;
        const char order = m_bytes.at(0);
        // LSBFirst is 0 and MSBFirst 1 in the protocol; some daemons write the 'l' and 'B' of
        // the X connection's byte order instead.
        if (order == 0 || order == 'l')
            m_bigEndian = false;
        else if (order == 1 || order == 'B')
            m_bigEndian = true;
        else
            return false;
        m_at = 4;
        return true;
    }
    bool skip(qint64 count)
    {
        if (count < 0 || m_at + count > m_bytes.size())
            return false;
        m_at += count;
        return true;
    }
    std::optional<std::uint32_t> card(int width)
    {
        if (m_at + width > m_bytes.size())
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            const auto byte = std::uint8_t(m_bytes.at(m_at + (m_bigEndian ? i : width - 1 - i)));
            value = (value << 8) | byte;
        }
        m_at += width;
        return value;
    }
    std::optional<QByteArrayView> bytes(std::uint32_t length)
    {
        if (qint64(length) > m_bytes.size() - m_at)
            return std::nullopt;
        const QByteArrayView view(m_bytes.constData() + m_at, qsizetype(length));
        m_at += length;
        // Padded to a multiple of four; a blob cut in the padding still gave the whole value.
        m_at = std::min<qint64>(m_bytes.size(), m_at + ((4 - length % 4) % 4));
        return view;
    }

private:
    const QByteArray& m_bytes;
    qint64 m_at = 0;
    bool m_bigEndian = false;
};

} // namespace

std::optional<QString> stringSetting(const QByteArray& blob, QByteArrayView name)
{
    XSettingsReader reader(blob);
    if (!reader.setOrder() || !reader.skip(4)) // the serial
        return std::nullopt;
    const auto count = reader.card(4);
    if (!count)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = reader.card(1);
        if (!type || !reader.skip(1))
            return std::nullopt;
        const auto nameLength = reader.card(2);
        if (!nameLength)
            return std::nullopt;
        const auto settingName = reader.bytes(*nameLength);
        if (!settingName || !reader.skip(4)) // the serial of its last change
            return std::nullopt;
        const bool wanted = *settingName == name;
        switch (*type) {
        case 0: // an integer
            if (!reader.skip(4))
                return std::nullopt;
            if (wanted)
                return std::nullopt;
            break;
        case 1: { // a string
            const auto length = reader.card(4);
            if (!length)
                return std::nullopt;
            const auto value = reader.bytes(*length);
            if (!value)
                return std::nullopt;
            if (wanted)
                return QString::fromUtf8(*value);
            break;
        }
        case 2: // a colour: four 16-bit channels
            if (!reader.skip(8))
                return std::nullopt;
            if (wanted)
                return std::nullopt;
            break;
        default: return std::nullopt; // an unknown type has an unknown length
        }
    }
    return std::nullopt;
}

} // namespace kv::xsettings

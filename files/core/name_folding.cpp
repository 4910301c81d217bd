// The folding half of name_bytes.h: it needs Qt's Unicode tables.
#include "files/core/name_bytes.h"

#include <QByteArray>
#include <QString>

namespace kv::files {

std::uint64_t nameMask(std::string_view bytes)
{
    std::string folded;
    return nameMask(bytes, folded);
}

std::uint64_t nameMask(std::string_view bytes, std::string& folded)
{
    folded.clear();
    std::uint64_t mask = byteClassMask(bytes);
    if (mask & kNonAsciiBit) {
        folded = foldBytes(bytes);
        mask |= byteClassMask(folded);
    }
    return mask;
}

namespace {

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF).
bool isUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

} // namespace

std::uint64_t NameFolder::nameMask(std::string_view bytes, std::string& folded)
{
    folded.clear();
    std::uint64_t mask = byteClassMask(bytes);
    if (!(mask & kNonAsciiBit))
        return mask;
    if (!isUtf8(bytes))
        return files::nameMask(bytes, folded);
    // Bounded: a disk of names that share nothing must not grow it without end.
    if (m_pieces.size() > 65536)
        m_pieces.clear();
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = i;
        if (static_cast<unsigned char>(bytes[end]) < 0x80)
            ++end;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x80)
            ++end;
        if (end == i + 1 && static_cast<unsigned char>(bytes[i]) < 0x80) {
            folded.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(bytes[i]))));
        } else {
            const std::string_view piece = bytes.substr(i, end - i);
            auto found = m_pieces.find(piece);
            if (found == m_pieces.end())
                found = m_pieces.emplace(std::string(piece), foldBytes(piece)).first;
            folded += found->second;
        }
        i = end;
    }
    return mask | byteClassMask(folded);
}

std::string foldText(const QString& text)
{
    bool ascii = true;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLower().toStdString();
    // Diacritics go by decomposing and dropping the combining marks; case goes by full case
    // folding. Neither step looks at the process locale.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const char32_t code = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()
            ? QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1))
            : decomposed.at(i).unicode();
        const int units = code > 0xFFFF ? 2 : 1;
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            stripped.append(decomposed.constData() + i, units);
        i += units - 1;
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C).toStdString();
}

std::string foldBytes(std::string_view bytes)
{
    bool ascii = true;
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(bytes);
        for (char& c : out)
            c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
        return out;
    }
    return foldText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString pathBytesToText(std::string_view bytes)
{
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (isUtf8(bytes))
        return QString::fromUtf8(raw);
    return QString::fromLatin1("file://" + raw.toPercentEncoding("/"));
}

std::string pathBytesFromText(const QString& text)
{
    if (!text.startsWith(QLatin1String("file:///")))
        return text.toStdString();
    return QByteArray::fromPercentEncoding(text.mid(7).toUtf8()).toStdString();
}

} // namespace kv::files

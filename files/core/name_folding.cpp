// The folding half of name_bytes.h: it needs Qt's Unicode tables.
#include "files/core/name_bytes.h"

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

} // namespace kv::files

#include "files/core/name_bytes.h"

namespace kv::files {

namespace {

struct ClassTable {
    std::uint64_t bits[256] {};
    constexpr ClassTable()
    {
        for (int c = 'a'; c <= 'z'; ++c) {
            bits[c] = std::uint64_t(1) << (c - 'a');
            bits[c - 32] = std::uint64_t(1) << (c - 'a');
        }
        for (int d = 0; d <= 9; ++d)
            bits['0' + d] = std::uint64_t(1) << (26 + d);
        bits['.'] = std::uint64_t(1) << 36;
        bits['_'] = std::uint64_t(1) << 37;
        bits['-'] = std::uint64_t(1) << 38;
        bits[' '] = std::uint64_t(1) << 39;
        for (int c = 0x80; c < 256; ++c)
            bits[c] = kNonAsciiBit;
    }
};

constexpr ClassTable kClasses;

} // namespace

std::uint64_t byteClassMask(std::string_view bytes)
{
    std::uint64_t mask = 0;
    for (unsigned char c : bytes)
        mask |= kClasses.bits[c];
    return mask;
}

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

std::uint64_t pairMask(std::string_view compared)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 1; i < compared.size(); ++i) {
        const std::uint32_t a = asciiLower(static_cast<unsigned char>(compared[i - 1]));
        const std::uint32_t b = asciiLower(static_cast<unsigned char>(compared[i]));
        mask |= std::uint64_t(1) << (((a * 0x9E3779B1u) ^ (b * 0x85EBCA77u)) >> 26);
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

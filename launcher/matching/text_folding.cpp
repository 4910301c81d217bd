/*
 * Reduces text to the form in which two spellings count as equal, and offers the white space and
 * format character helpers around it. foldForSearch lower-cases text that lies wholly below U+00AD
 * and sends the rest through a fixed chain of ICU steps, each relying on the one before. When
 * normalization fails before the marks are stripped, the result is the plain lower-cased text
 * instead.
 */
#include "launcher/matching/text_folding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace kv {
namespace {

const icu::Normalizer2* nfc()
{
    // ICU owns the normalizer, so it is kept as a plain pointer and must not be deleted; the
    // static makes the lookup happen once.
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFCInstance(status);
    }();
    return instance;
}

const icu::Normalizer2* nfd()
{
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        return icu::Normalizer2::getNFDInstance(status);
    }();
    return instance;
}

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Width folding maps the compatibility width variants to their ordinary forms: full-width
// ASCII, the ideographic space, half-width katakana and Hangul, and the full-width signs.
UChar32 widthFolded(UChar32 c)
{
    // Full-width ASCII sits at a constant distance from ASCII: U+FF21 minus 0xFEE0 is 0x41, "A".
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0;
    if (c == 0x3000)
        return 0x20;
    return c;
}

// Asks ICU for the decomposition type, which covers the half-width kana, Hangul and signs that
// have no constant offset.
bool isWidthVariant(UChar32 c)
{
    const int decomposition = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
    return decomposition == U_DT_NARROW || decomposition == U_DT_WIDE;
}

} // namespace

bool mayContainFormatCharacters(QStringView text)
{
    for (QChar ch : text) {
        // U+00AD is the lowest format character. Surrogates are above it too, so a text with an
        // emoji also answers true: the result means "maybe", not "yes".
        if (ch.unicode() >= 0x00AD)
            return true;
    }
    return false;
}

QString removingFormatCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        const int32_t start = i;
        // Advances i by one or two units, so a surrogate pair is classified as one scalar and then
        // copied or dropped whole from start.
        U16_NEXT(units, i, length, c);
        if (u_charType(c) == U_FORMAT_CHAR)
            continue;
        out.append(QStringView(text.data() + start, i - start));
    }
    return out;
}

QString foldForSearch(QStringView text)
{
    if (!mayContainFormatCharacters(text))
        return text.toString().toLower();

    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc()->normalize(toIcu(removingFormatCharacters(text)), status);
    if (U_FAILURE(status))
        return text.toString().toLower();

    // Width first (so that a half-width katakana gains its voicing mark as a combining mark),
    // then decompose, drop the marks (diacritics), fold case and compose again.
    icu::UnicodeString widthFree;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        const UChar32 folded = widthFolded(c);
        // Characters already mapped by offset differ from c and skip this branch. Half-width カ
        // followed by its half-width voicing mark becomes カ plus the combining U+3099, which the
        // stripping below can then remove.
        if (folded == c && isWidthVariant(c)) {
            UErrorCode decompositionStatus = U_ZERO_ERROR;
            static const icu::Normalizer2* nfkd = [] {
                UErrorCode s = U_ZERO_ERROR;
                return icu::Normalizer2::getNFKDInstance(s);
            }();
            icu::UnicodeString single(c);
            widthFree.append(nfkd->normalize(single, decompositionStatus));
            continue;
        }
        widthFree.append(folded);
    }

    const icu::UnicodeString decomposed = nfd()->normalize(widthFree, status);
    if (U_FAILURE(status))
        return text.toString().toLower();
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // Marks are separate scalars only after decomposition: "é" is now "e" plus U+0301, and ガ
        // is カ plus U+3099.
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        stripped.append(c);
    }
    // Full case folding can lengthen the text, as "ß" becomes "ss", so indexes into the input do
    // not carry over to the result.
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    // Decomposition also split Hangul syllables into jamo; composing puts them back together.
    const icu::UnicodeString result = nfc()->normalize(stripped, status);
    if (U_FAILURE(status))
        return fromIcu(stripped);
    return fromIcu(result);
}

QString collapsedWhitespace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (QChar ch : text) {
        if (ch.isSpace()) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing white space yields none: "  a  b " becomes "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        out.append(ch);
    }
    return out;
}

QStringView trimmedView(QStringView text)
{
    // The result points into the caller's buffer and is valid only as long as that buffer.
    return text.trimmed();
}

} // namespace kv

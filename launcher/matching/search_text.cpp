/*
 * Builds the units, hump positions and unit mask that matching compares. make tries a
 * transliterated key first and falls back to plain, which folds the text and takes the humps from
 * its original spelling. Humps are indexes into units, so whatever changes the units has to keep
 * those indexes valid, as joined does by shifting them.
 */
#include "launcher/matching/search_text.h"

#include "launcher/matching/launcher_match.h"
#include "launcher/matching/text_folding.h"
#include "launcher/matching/transliteration.h"

#include <QHashFunctions>

namespace kv {
namespace {
bool isLower(char16_t c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char16_t c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
} // namespace

quint64 SearchText::maskOf(QStringView units)
{
    quint64 mask = 0;
    for (QChar ch : units) {
        const char16_t u = ch.unicode();
        // Separators set no bit, so a space in a query never demands one. Values 64 apart share a
        // bit ('a' is 97 and lands on 33, as '!' does), which can let a useless candidate through
        // but never rejects a real match.
        if (!LauncherMatch::isSeparator(u))
            mask |= quint64(1) << (u & 63);
    }
    return mask;
}

QList<int> SearchText::humpsOf(QStringView text)
{
    QList<int> humps;
    for (QChar ch : text) {
        // Only ASCII is sure to fold unit for unit; beyond it the folded length may differ and the
        // indexes would point at the wrong letters.
        if (ch.unicode() >= 0x80)
            return {};
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t p = i >= 1 ? text[i - 1].unicode() : 0;
        const char16_t pp = i >= 2 ? text[i - 2].unicode() : 0;
        if (isLower(p) && isUpper(c))
            humps.append(static_cast<int>(i));
        else if (isDigit(p) && (isLower(c) || isUpper(c)))
            humps.append(static_cast<int>(i));
        else if (isUpper(pp) && isUpper(p) && isLower(c))
            humps.append(static_cast<int>(i - 1));
    }
    return humps;
}

SearchText SearchText::make(QStringView text, bool transliterate)
{
    if (transliterate) {
        if (auto key = transliteratedKey(text))
            return SearchText(std::move(*key), {});
    }
    return plain(text);
}

SearchText SearchText::plain(QStringView text)
{
    return SearchText(foldForSearch(text), humpsOf(text));
}

SearchText SearchText::joined(const SearchText& first, const SearchText& second)
{
    QString units;
    units.reserve(first.units.size() + 1 + second.units.size());
    units.append(first.units).append(QLatin1Char(' ')).append(second.units);
    QList<int> humps = first.humps;
    // The extra one is the joining space: after "filename" (8 units) the hump 2 of "myApp" becomes
    // 11.
    const int shift = static_cast<int>(first.units.size()) + 1;
    for (int hump : second.humps)
        humps.append(hump + shift);
    return SearchText(std::move(units), std::move(humps));
}

size_t qHash(const SearchText& text, size_t seed)
{
    // The mask is computed from units, so hashing it would add nothing.
    return qHashMulti(seed, text.units, text.humps);
}

} // namespace kv

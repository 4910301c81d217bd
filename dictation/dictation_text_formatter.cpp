/*
 * Fits a dictated text between the text before and after it. A Context reduces those surroundings
 * to the nearest character on each side, the last non-whitespace character and whether a line
 * break follows that one; format uses these to choose the first letter's case and to add spaces.
 * dropRepeatedWords separately removes words that were already delivered, and may leave a leading
 * space, which format would trim.
 */
#include "dictation/dictation_text_formatter.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <vector>

namespace kv::DictationTextFormatter {
namespace {

constexpr std::array<char32_t, 3> kSentenceEnds{U'.', U'!', U'?'};
// No space is added after one of these, nor before one of kClosers: "(" followed by "word" gives
// "(word".
constexpr std::array<char32_t, 11> kOpeners{U'(', U'[', U'{', U'/', U'"', U'\'', U'\u2018', U'\u2019', U'\u201C', U'\u2014', U'-'};
constexpr std::array<char32_t, 13> kClosers{U'.', U',', U'!', U'?', U';', U':', U')', U']', U'}', U'/', U'"', U'\'', U'\u201D'};
constexpr std::array<char32_t, 7> kLineBreaks{0x0A, 0x0B, 0x0C, 0x0D, 0x2028, 0x2029, 0x85};

// The grapheme clusters of `text`, in order.
std::vector<QString> characters(const QString& text)
{
    std::vector<QString> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            result.push_back(text.mid(start, end - start));
        start = end;
    }
    return result;
}

char32_t firstScalar(const QString& character)
{
    return character.isEmpty() ? 0 : character.toUcs4().value(0);
}

bool isWhitespace(const QString& character)
{
    return QChar::isSpace(firstScalar(character));
}

bool isLineBreak(const QString& character)
{
    // A CR LF pair is one grapheme cluster, and its first scalar, 0x0D, is enough to recognise it.
    const char32_t first = firstScalar(character);
    return isWhitespace(character) && std::ranges::find(kLineBreaks, first) != kLineBreaks.end();
}

bool isLetter(const QString& character)
{
    return QChar::isLetter(firstScalar(character));
}

// Membership under canonical equivalence: the set's members are single scalars, so a
// character belongs when its composed form is that one scalar.
template <std::size_t N>
bool isIn(const std::optional<QString>& character, const std::array<char32_t, N>& set)
{
    if (!character)
        return false;
    const QList<uint> scalars = character->normalized(QString::NormalizationForm_C).toUcs4();
    return scalars.size() == 1 && std::ranges::find(set, static_cast<char32_t>(scalars[0])) != set.end();
}

QString trimmed(const QString& text)
{
    // QString::trimmed knows the same white space and line breaks as QChar::isSpace.
    return text.trimmed();
}

bool isAlphanumeric(char32_t scalar)
{
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

QString normalizedWord(const QString& word)
{
    // Composed first, so an accent typed as a combining mark compares equal to the accented letter.
    const QList<uint> scalars = word.normalized(QString::NormalizationForm_C).toLower().toUcs4();
    // Strips punctuation at the ends only: "Don't," becomes "don't", and a word of pure
    // punctuation becomes empty.
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && !isAlphanumeric(scalars[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

QStringList spaceSeparatedWords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

Context::Context(const QString& before, const QString& after)
{
    const std::vector<QString> beforeCharacters = characters(before);
    if (!beforeCharacters.empty())
        trailing = beforeCharacters.back();
    if (!after.isEmpty()) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, after);
        following = after.left(finder.toNextBoundary());
    }
    // Walks backwards to the nearest non-whitespace character, so only a line break after that
    // character sets newParagraph; breaks further back are not seen.
    for (auto it = beforeCharacters.rbegin(); it != beforeCharacters.rend(); ++it) {
        if (!isWhitespace(*it)) {
            lastNonWhitespace = *it;
            break;
        }
        if (isLineBreak(*it))
            newParagraph = true;
    }
}

// With "Hello" before and nothing after, " World " becomes " world" when capitalization is
// adapted: trimmed first, lowered mid-sentence, then given a leading space.
QString format(const QString& text, const std::optional<Context>& context, bool adaptsCapitalization)
{
    QString result = trimmed(text);
    if (result.isEmpty() || !context)
        return result;
    std::vector<QString> chars = characters(result);
    if (adaptsCapitalization && isLetter(chars.front())) {
        // Having only whitespace before counts as a sentence start, as does a new line even after
        // a comma.
        const bool startsSentence = !context->lastNonWhitespace || context->newParagraph
                                    || isIn(context->lastNonWhitespace, kSentenceEnds);
        const QString first = chars.front();
        result = (startsSentence ? first.toUpper() : first.toLower()) + result.mid(first.size());
        // Case mapping can change the length, as ß becomes SS, so the clusters are split again.
        chars = characters(result);
    }
    const std::optional<QString> firstCharacter = chars.front();
    const std::optional<QString> lastCharacter = chars.back();
    if (context->trailing && !isWhitespace(*context->trailing) && !isIn(context->trailing, kOpeners)
        && !isIn(firstCharacter, kClosers))
        result.prepend(QLatin1Char(' '));
    if (context->following && !isWhitespace(*context->following) && !isWhitespace(*lastCharacter)
        && !isIn(context->following, kClosers))
        result.append(QLatin1Char(' '));
    return result;
}

// Finds where the end of delivered reappears at the start of text: after "we went to the", "to the
// shop" yields " shop". Words compare through normalizedWord, so case and outer punctuation don't
// matter.
QString dropRepeatedWords(const QString& text, const QString& delivered)
{
    if (text.isEmpty() || delivered.isEmpty())
        return text;
    QStringList previous = spaceSeparatedWords(delivered);
    if (previous.size() > 8)
        previous = previous.mid(previous.size() - 8);
    const QStringList current = spaceSeparatedWords(text);
    if (current.isEmpty())
        return text;
    QStringList p;
    for (const QString& word : previous)
        p << normalizedWord(word);
    QStringList s;
    for (const QString& word : current)
        s << normalizedWord(word);

    qsizetype best = 0;
    // Up to two leading words may fail to match, but skipping k words needs a matching run of at
    // least k + 1: after "went to the", "uh to the shop" matches with k = 1 and length 2, and
    // drops three words.
    for (qsizetype k = 0; k < 3 && k < s.size(); ++k) {
        for (qsizetype length = std::min(s.size() - k, p.size()); length >= k + 1; --length) {
            bool same = true;
            for (qsizetype i = 0; i < length && same; ++i)
                same = s[k + i] == p[p.size() - length + i];
            if (same) {
                best = std::max(best, k + length);
                // Lengths descend, so the first match is the longest for this k.
                break;
            }
        }
    }
    if (best == 0)
        return text;

    // Cuts the original text rather than rejoining words, so the remainder keeps its spacing and
    // punctuation.
    const QList<uint> scalars = text.toUcs4();
    qsizetype at = 0;
    for (qsizetype word = 0; word < best; ++word) {
        while (at < scalars.size() && QChar::isSpace(scalars[at]))
            ++at;
        while (at < scalars.size() && !QChar::isSpace(scalars[at]))
            ++at;
    }
    const QString rest = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + at, scalars.size() - at);
    // A wholly repeated text gives an empty string, not leftover whitespace.
    return trimmed(rest).isEmpty() ? QString() : rest;
}

} // namespace kv::DictationTextFormatter

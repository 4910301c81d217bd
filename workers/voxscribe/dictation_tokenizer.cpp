/*
 * Builds a byte-level BPE tokenizer from a vocabulary, a merge list and a fixed set of prompts,
 * and turns ids back into text. All encoding happens inside create: the regex cuts a prompt into
 * pieces, each piece becomes byte symbols, and ranked merges join them until they are looked up as
 * ids. The finished object answers promptTokens from a stored table, while decode runs the other
 * way, from id to piece to bytes to UTF-8. Both directions rest on byteCharacter, which create
 * uses for the byte-to-symbol table and for its inverse.
 */
#include "workers/voxscribe/dictation_tokenizer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <unicode/uregex.h>

#include <cmath>
#include <set>

namespace kv::voxscribe {
namespace {

using Pair = std::pair<QString, QString>;

// Lets the unique_ptr in create release the ICU handle on each of its early returns.
struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};

// Splits at line feeds, except where a carriage return comes first: a CR LF pair is one
// user-perceived character and does not count as a line feed.
QStringList mergeLines(const QString& text)
{
    // Empty lines vanish, so blank lines between merges are harmless. "a b\r\nc d" stays one line,
    // which create splits into three fields and refuses.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') && !(i > 0 && text[i - 1] == QLatin1Char('\r'))) {
            if (!line.isEmpty())
                lines.append(line);
            line.clear();
        } else {
            line.append(text[i]);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

// Printable bytes stand for themselves; the others are numbered from 256 in byte order, above
// every byte value, so no two bytes share a character and the mapping can be inverted. Byte 0
// gives 256, and the space, byte 32, follows 32 unprintable ones and gives 288.
char32_t byteCharacter(std::uint8_t byte)
{
    const auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
    if (printable(byte))
        return byte;
    char32_t next = 256;
    for (int b = 0; b < byte; ++b) {
        if (!printable(b))
            ++next;
    }
    return next;
}

const char16_t* DictationTokenizer::pattern()
{
    // The order of the alternatives matters, since the first that matches wins. `\s+(?!\S)` leaves
    // the last blank of a run to the following word: "a  b" with two blanks splits into "a", " "
    // and " b".
    return u"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";
}

std::expected<DictationTokenizer, TokenizerError> DictationTokenizer::create(const QByteArray& vocabularyData, const QString& mergeText,
                                                                           const QStringList& prompts)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(vocabularyData, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(TokenizerError::undecodable);
    std::map<QString, int> vocabulary;
    DictationTokenizer tokenizer;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const double number = it.value().toDouble(NAN);
        // The range check must come before the cast to int, which is undefined for a value that
        // does not fit. 7.0 passes as 7, while 7.5 is refused.
        if (!it.value().isDouble() || std::trunc(number) != number || std::abs(number) > 2147483647.0)
            return std::unexpected(TokenizerError::undecodable);
        vocabulary.emplace(it.key(), int(number));
    }
    // Only a vocabulary that decodes whole is checked for repeated ids: a value that is no id
    // anywhere in it is the error to report, whichever key comes first.
    for (const auto& [piece, id] : vocabulary) {
        if (!tokenizer.m_pieces.emplace(id, piece).second)
            return std::unexpected(TokenizerError::readCorrupt);
    }

    std::map<Pair, int> ranks;
    for (const QString& line : mergeLines(mergeText)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2)
            return std::unexpected(TokenizerError::readCorrupt);
        // A repeated pair takes the new rank; the count of distinct pairs does not grow.
        const int rank = int(ranks.size());
        // Ranks can tie after a repeat: with "a b", "c d", "a b", "e f", the first pair moves to
        // rank 2 and "e f" gets 2 as well. The merge loop therefore needs its leftmost rule.
        ranks[Pair(parts[0], parts[1])] = rank;
    }

    QString byteStrings[256];
    for (int b = 0; b < 256; ++b) {
        const char32_t c = byteCharacter(std::uint8_t(b));
        byteStrings[b] = QString::fromUcs4(&c, 1);
        tokenizer.m_characterBytes.emplace(c, std::uint8_t(b));
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URegularExpression, RegexCloser> regex(uregex_open(pattern(), -1, 0, nullptr, &status));
    if (U_FAILURE(status))
        return std::unexpected(TokenizerError::badPattern);

    // ICU reads the prompt in place, without a copy, so `text` must outlive the search. Setting
    // the text anew lets one compiled regex serve all prompts.
    auto encode = [&](const QString& text) -> std::expected<std::vector<int>, TokenizerError> {
        std::vector<int> ids;
        UErrorCode error = U_ZERO_ERROR;
        uregex_setText(regex.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &error);
        while (U_SUCCESS(error) && uregex_findNext(regex.get(), &error)) {
            const int32_t start = uregex_start(regex.get(), 0, &error);
            const int32_t end = uregex_end(regex.get(), 0, &error);
            if (U_FAILURE(error) || start < 0 || end < start)
                return std::unexpected(TokenizerError::invalidValue);
            std::vector<QString> symbols;
            for (char byte : text.mid(start, end - start).toUtf8())
                symbols.push_back(byteStrings[std::uint8_t(byte)]);
            // The lowest-ranked adjacent pair merges first, the leftmost among equals.
            while (symbols.size() >= 2) {
                // The size serves as "no pair found". With the merges "s y" and "sy s", the
                // symbols s y s t e m become sy s t e m, then sys t e m, and the loop stops.
                std::size_t best = symbols.size();
                int bestRank = 0;
                for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
                    const auto rank = ranks.find(Pair(symbols[i], symbols[i + 1]));
                    if (rank != ranks.end() && (best == symbols.size() || rank->second < bestRank)) {
                        best = i;
                        bestRank = rank->second;
                    }
                }
                if (best == symbols.size())
                    break;
                symbols[best] += symbols[best + 1];
                symbols.erase(symbols.begin() + std::ptrdiff_t(best) + 1);
            }
            for (const QString& symbol : symbols) {
                const auto id = vocabulary.find(symbol);
                if (id == vocabulary.end())
                    return std::unexpected(TokenizerError::invalidValue);
                ids.push_back(id->second);
            }
        }
        // The search loop also ends on an ICU error, which must not pass for the normal end of the
        // text.
        if (U_FAILURE(error))
            return std::unexpected(TokenizerError::invalidValue);
        return ids;
    };

    for (const QString& prompt : prompts) {
        if (tokenizer.m_prompts.count(prompt))
            continue;
        auto ids = encode(prompt);
        if (!ids)
            return std::unexpected(ids.error());
        tokenizer.m_prompts.emplace(prompt, std::move(*ids));
    }
    return tokenizer;
}

std::expected<std::vector<int>, TokenizerError> DictationTokenizer::promptTokens(const QString& prompt) const
{
    const auto it = m_prompts.find(prompt);
    if (it == m_prompts.end())
        return std::unexpected(TokenizerError::invalidValue);
    return it->second;
}

std::expected<QString, TokenizerError> DictationTokenizer::decode(const std::vector<int>& ids) const
{
    // Bytes are gathered across all ids before decoding, because one character's UTF-8 sequence
    // may be spread over several pieces. Ids without a piece are skipped, not reported.
    QByteArray bytes;
    for (int id : ids) {
        const auto piece = m_pieces.find(id);
        if (piece == m_pieces.end())
            continue;
        for (char32_t c : piece->second.toUcs4()) {
            const auto byte = m_characterBytes.find(c);
            if (byte != m_characterBytes.end())
                bytes.append(char(byte->second));
        }
    }
    // Strict: a character cut short is an error, never a replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder call returns a lazy proxy, so naming QString here forces the conversion;
    // hasError below would otherwise be asked before any byte was read.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::unexpected(TokenizerError::readCorrupt);
    return text;
}

} // namespace kv::voxscribe

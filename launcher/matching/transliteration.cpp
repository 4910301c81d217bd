/*
 * Turns names in other scripts into a Latin key that can be typed on a Latin keyboard.
 * transliteratedKey classifies the text, renders it with the built-in Cyrillic table or an ICU
 * transliterator, then folds and collapses the result. A key that adds nothing is withheld, so a
 * caller can fall back to the folded text. The transliterators are cached per thread, whereas the
 * other helpers keep no state.
 */
#include "launcher/matching/transliteration.h"

#include "launcher/matching/text_folding.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace kv {
namespace {

bool inRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool isKana(char32_t c)
{
    return inRange(c, 0x3040, 0x309F) || inRange(c, 0x30A0, 0x30FF) || inRange(c, 0x31F0, 0x31FF);
}

bool isHan(char32_t c)
{
    return inRange(c, 0x3400, 0x4DBF) || inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xF900, 0xFAFF);
}

bool isHangul(char32_t c)
{
    return inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xA960, 0xA97F)
        || inRange(c, 0xAC00, 0xD7AF);
}

bool isCyrillic(char32_t c) { return inRange(c, 0x0400, 0x052F); }

// Calls f with whole scalars, joining surrogate pairs, until f returns false; a callback that
// wants the entire text must return true each time.
template <typename F>
void forEachScalar(QStringView text, F&& f)
{
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(units, i, length, c);
        if (!f(static_cast<char32_t>(c)))
            return;
    }
}

// Knows lower-case letters only. An empty string means the letter is dropped without a trace, as
// the hard and soft signs are; nullptr means the table has no entry and the caller decides.
const char* cyrillicValue(char32_t c)
{
    switch (c) {
    case 0x0430: return "a";
    case 0x0431: return "b";
    case 0x0432: return "v";
    case 0x0433: return "g";
    case 0x0491: return "g";
    case 0x0434: return "d";
    case 0x0435: return "e";
    case 0x0451: return "yo";
    case 0x0454: return "ye";
    case 0x0436: return "zh";
    case 0x0437: return "z";
    case 0x0438: return "i";
    case 0x0456: return "i";
    case 0x0457: return "yi";
    case 0x0439: return "y";
    case 0x043A: return "k";
    case 0x043B: return "l";
    case 0x043C: return "m";
    case 0x043D: return "n";
    case 0x043E: return "o";
    case 0x043F: return "p";
    case 0x0440: return "r";
    case 0x0441: return "s";
    case 0x0442: return "t";
    case 0x0443: return "u";
    case 0x045E: return "u";
    case 0x0444: return "f";
    case 0x0445: return "kh";
    case 0x0446: return "ts";
    case 0x0447: return "ch";
    case 0x0448: return "sh";
    case 0x0449: return "shch";
    case 0x044A: return "";
    case 0x044B: return "y";
    case 0x044C: return "";
    case 0x044D: return "e";
    case 0x044E: return "yu";
    case 0x044F: return "ya";
    default: return nullptr;
    }
}

// ICU transliterators are not safe to share between threads; each thread that builds search
// texts (the main thread, the application scan) gets its own.
std::optional<QString> transform(const char* id, QStringView text)
{
    struct Cache {
        std::unique_ptr<icu::Transliterator> mandarin;
        std::unique_ptr<icu::Transliterator> anyLatin;
        bool mandarinTried = false;
        bool anyLatinTried = false;
    };
    thread_local Cache cache;
    // Every id other than "Han-Latin" shares the second slot, which keeps the transliterator of
    // the first id it was asked for. A third id would therefore need a slot and a flag of its own.
    const bool isMandarin = qstrcmp(id, "Han-Latin") == 0;
    auto& slot = isMandarin ? cache.mandarin : cache.anyLatin;
    bool& tried = isMandarin ? cache.mandarinTried : cache.anyLatinTried;
    if (!tried) {
        // Set before the attempt, so a failed creation is remembered and not repeated for every
        // name on this thread; later calls return nullopt at once.
        tried = true;
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            slot.reset();
    }
    if (!slot)
        return std::nullopt;
    // This is a copy, because transliterate rewrites its argument in place and the caller's view
    // must stay untouched.
    icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    slot->transliterate(value);
    return QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length());
}

} // namespace

// Gathers what scripts occur and lets the first in a fixed order win: kana, Han, Hangul, Cyrillic,
// other. Mixed text thus gets one class, and "Telegram Телеграм" counts as Cyrillic despite its
// Latin half.
ScriptClass scriptClass(QStringView text)
{
    bool han = false, hangul = false, cyrillic = false, other = false, kana = false;
    forEachScalar(text, [&](char32_t c) {
        if (isKana(c)) {
            kana = true;
            // Kana ranks first, so nothing later in the text can change the answer and the scan
            // stops.
            return false;
        }
        if (isHan(c))
            han = true;
        else if (isHangul(c))
            hangul = true;
        else if (isCyrillic(c))
            cyrillic = true;
        else if (c >= 0x0250 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
            other = true;
        return true;
    });
    if (kana)
        return ScriptClass::kana;
    if (han)
        return ScriptClass::han;
    if (hangul)
        return ScriptClass::hangul;
    if (cyrillic)
        return ScriptClass::cyrillic;
    if (other)
        return ScriptClass::otherScript;
    return ScriptClass::none;
}

// Serves Japanese text, where ICU would give the ideographs Mandarin readings that do not fit the
// name.
QString removingHan(QStringView text)
{
    QString out;
    out.reserve(text.size());
    forEachScalar(text, [&](char32_t c) {
        if (!isHan(c))
            out.append(QString::fromUcs4(&c, 1));
        return true;
    });
    return out;
}

QString cyrillicToLatin(QStringView text)
{
    // The table has no capitals, so "П" must become "п" before the lookup.
    const QString lower = text.toString().toLower();
    QString out;
    out.reserve(lower.size() * 2);
    forEachScalar(lower, [&](char32_t c) {
        // An empty string is still a non-null pointer, so the signs take this branch and append
        // nothing instead of becoming a space.
        if (const char* latin = cyrillicValue(c)) {
            out.append(QLatin1String(latin));
        } else if (u_isalpha(static_cast<UChar32>(c)) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)
                   || u_isdigit(static_cast<UChar32>(c)) || u_charType(static_cast<UChar32>(c)) == U_LETTER_NUMBER
                   || u_charType(static_cast<UChar32>(c)) == U_OTHER_NUMBER) {
            // Letters and digits outside the table pass through, which keeps the Latin part of a
            // mixed name.
            out.append(QString::fromUcs4(&c, 1));
        } else {
            // Punctuation separates words: "Wi-Fi Дом" gives "wi fi dom".
            out.append(QLatin1Char(' '));
        }
        return true;
    });
    return out;
}

std::optional<QString> transliteratedKey(QStringView text)
{
    std::optional<QString> rendered;
    switch (scriptClass(text)) {
    case ScriptClass::none:
        return std::nullopt;
    case ScriptClass::cyrillic:
        rendered = cyrillicToLatin(text);
        break;
    case ScriptClass::han:
        rendered = transform("Han-Latin", text);
        break;
    case ScriptClass::kana:
        // Text of this class holds at least one kana, so something is left once the ideographs are
        // gone: "東京カメラ" is rendered from "カメラ" as "kamera".
        rendered = transform("Any-Latin", removingHan(text));
        break;
    case ScriptClass::hangul:
    case ScriptClass::otherScript:
        rendered = transform("Any-Latin", text);
        break;
    }
    if (!rendered)
        return std::nullopt;
    // Folding removes the accents ICU adds ("wēi xìn" to "wei xin"), and collapsing removes the
    // extra spaces that replaced punctuation or surrounded dropped characters.
    const QString key = foldForSearch(collapsedWhitespace(foldForSearch(*rendered)));
    // A key equal to the ordinary folding would match nothing new, and returning it would cost the
    // caller the humps that plain text keeps.
    if (key.isEmpty() || key == foldForSearch(text))
        return std::nullopt;
    return key;
}

} // namespace kv

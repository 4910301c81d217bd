/*
 * Turns a template string into output text in two stages: scan cuts it into literal runs and typed
 * segments, and expandWithin walks the segments, writes their values and gathers side results such
 * as missing arguments and the cursor offset. Parsing goes from braces to bars to head and
 * attributes; a rejection at any step comes back to scan as std::nullopt, and scan then keeps the
 * opening brace as plain text. Included snippets are expanded by recursion, held in check by a
 * depth, a set of visited ids and one budget shared by the whole tree. declaredArguments runs the
 * same scan, so both read a template alike. The formatter cache is the one mutable state that
 * outlives a call, and it is kept per thread.
 */
#include "snippets/snippet_template_engine.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <limits>
#include <list>
#include <memory>
#include <variant>

namespace kv::SnippetTemplateEngine {
namespace {

enum class Modifier { uppercase, lowercase, trim, percentEncode, jsonStringify, raw };

// The match is exact and case-sensitive. An unknown name gives nullopt, which makes
// parsePlaceholder reject the whole placeholder rather than drop the one modifier.
std::optional<Modifier> modifierNamed(QStringView name)
{
    if (name == u"uppercase")
        return Modifier::uppercase;
    if (name == u"lowercase")
        return Modifier::lowercase;
    if (name == u"trim")
        return Modifier::trim;
    if (name == u"percent-encode")
        return Modifier::percentEncode;
    if (name == u"json-stringify")
        return Modifier::jsonStringify;
    if (name == u"raw")
        return Modifier::raw;
    return std::nullopt;
}

// One step of a date offset, such as {d, -2} for "-2d". The unit is one of m, h, d, M or y,
// checked by parsePlaceholder; case matters, since m is minutes and M is months.
struct DateOffset {
    QChar unit;
    qint64 value = 0;
};

enum class DateKind { date, time, dateTime, weekday };

struct Literal { QString text; };
// Index into ExpansionContext::clipboardHistory, so 0 is the newest entry; parsePlaceholder
// refuses negative values.
struct Clipboard { qint64 offset = 0; };
struct Selection {};
// At most one of format and locale is set, and neither is ever an empty string; parsePlaceholder
// refuses the other combinations.
struct DateTimeToken { DateKind kind = DateKind::date; std::vector<DateOffset> offsets; std::optional<QString> format, locale; };
struct Uuid {};
// An empty defaultValue differs from none: with one the argument may be left out, without one it
// is reported missing. source holds the placeholder with its braces, to be written back when no
// value is known.
struct Argument { QString name; QStringList options; std::optional<QString> defaultValue; QString source; };
// source is written back unchanged when the key finds nothing, or when following it would loop or
// go too deep.
struct SnippetReference { QString key; QString source; };
struct Cursor {};

using Payload = std::variant<Literal, Clipboard, Selection, DateTimeToken, Uuid, Argument, SnippetReference, Cursor>;
// Modifiers apply in the order written. Literals, the cursor and snippet references carry none, so
// plain template text is never transformed or encoded.
struct Segment {
    Payload payload;
    std::vector<Modifier> modifiers;
};

bool isHorizontal(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Strips spaces and tabs but leaves line breaks. A part holding just a newline therefore does not
// count as empty in splitAtBars.
QString trimHorizontal(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontal(s[b]))
        ++b;
    while (e > b && isHorizontal(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

// Step 2: the content split at bars outside quotes; none when a quote stays open or a part is empty.
// Whether the sign at `i` is a character of its own: no combining mark, joiner or spacing mark
// follows it and no prepended mark comes before it. A brace, bar or quote that carries one is
// another character and means nothing to the template.
bool standsAlone(QStringView s, qsizetype i)
{
    const auto breakKind = [](char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK); };
    if (i + 1 < s.size()) {
        char32_t next = s[i + 1].unicode();
        // A mark outside the 16-bit range is stored as two units; they are joined first, because
        // half a pair has no useful break property of its own.
        if (s[i + 1].isHighSurrogate() && i + 2 < s.size() && s[i + 2].isLowSurrogate())
            next = QChar::surrogateToUcs4(s[i + 1], s[i + 2]);
        const auto kind = breakKind(next);
        if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK)
            return false;
    }
    if (i > 0) {
        char32_t previous = s[i - 1].unicode();
        if (s[i - 1].isLowSurrogate() && i >= 2 && s[i - 2].isHighSurrogate())
            previous = QChar::surrogateToUcs4(s[i - 2], s[i - 1]);
        // A prepended mark binds to the character after it, so the sign at i would be part of that
        // mark's cluster.
        if (breakKind(previous) == U_GCB_PREPEND)
            return false;
    }
    return true;
}

// Walks the content once with a small quote state. Quotes and backslashes stay in the parts,
// because parseHead decodes them later. For example, argument default="a|b" | trim gives two
// parts, argument default="a|b" and trim. A successful result has at least one part and no empty
// one, which parsePlaceholder relies on when it takes front().
std::optional<QStringList> splitAtBars(QStringView content)
{
    QStringList parts;
    QString current;
    QChar closing;
    bool inQuote = false, escaped = false;
    for (qsizetype at = 0; at < content.size(); ++at) {
        const QChar c = content[at];
        if (inQuote) {
            current += c;
            // The character after a backslash is passed over, so an escaped quote does not end the
            // quoted run and an escaped backslash does not escape what follows it.
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == closing && standsAlone(content, at))
                inQuote = false;
            continue;
        }
        if (c == u'|' && standsAlone(content, at)) {
            parts << current;
            current.clear();
            continue;
        }
        if ((c == u'"' || c == QChar(0x201C)) && standsAlone(content, at)) {
            inQuote = true;
            // A straight quote closes with itself, a curly opening quote just with its curly
            // closing partner; the other kind is ordinary text inside.
            closing = c == u'"' ? QChar(u'"') : QChar(0x201D);
        }
        current += c;
    }
    if (inQuote)
        return std::nullopt;
    parts << current;
    for (QString& part : parts) {
        part = trimHorizontal(part);
        if (part.isEmpty())
            return std::nullopt;
    }
    return parts;
}

// Attributes keep their written order and have unique keys, ensured by parseHead. The pointer from
// value() points into this object, so it must not outlive the Head.
struct Head {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    const QString* value(QStringView key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == key)
                return &v;
        return nullptr;
    }
};

// isSpace also covers line breaks, which trimHorizontal leaves in place, so a head may be spread
// over several lines.
bool endsName(QChar c)
{
    return c.isSpace() || c == u'=';
}

// Step 4: a name, then key=value attributes.
std::optional<Head> parseHead(QStringView s)
{
    Head head;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto skip = [&] {
        while (i < n && s[i].isSpace())
            ++i;
    };
    skip();
    const qsizetype nameStart = i;
    while (i < n && !endsName(s[i]))
        ++i;
    if (i == nameStart)
        return std::nullopt;
    head.name = s.mid(nameStart, i - nameStart).toString();
    // Whether an attribute (key, optional space, "=") starts at `p`.
    auto attributeAt = [&](qsizetype p) {
        const qsizetype start = p;
        while (p < n && !endsName(s[p]))
            ++p;
        if (p == start)
            return false;
        while (p < n && s[p].isSpace())
            ++p;
        return p < n && s[p] == u'=';
    };
    while (true) {
        skip();
        if (i >= n)
            return head;
        const qsizetype keyStart = i;
        while (i < n && !endsName(s[i]))
            ++i;
        // An equals sign with no key before it lands here, as in "date =x" or "date=x".
        if (i == keyStart)
            return std::nullopt;
        const QString key = s.mid(keyStart, i - keyStart).toString();
        skip();
        if (i >= n || s[i] != u'=')
            return std::nullopt;
        ++i;
        skip();
        if (i >= n)
            return std::nullopt;
        QString value;
        if ((s[i] == u'"' || s[i] == QChar(0x201C)) && standsAlone(s, i)) {
            const QChar closing = s[i] == u'"' ? QChar(u'"') : QChar(0x201D);
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = s[i++];
                // Tested before the backslash, and i has already moved on, hence i - 1. An escaped
                // quote never reaches this test, as the switch below consumes it together with its
                // backslash.
                if (c == closing && standsAlone(s, i - 1)) {
                    closed = true;
                    break;
                }
                if (c == u'\\') {
                    if (i >= n)
                        return std::nullopt;
                    switch (s[i++].unicode()) {
                    case u'\\': value += u'\\'; break;
                    case u'"': value += u'"'; break;
                    case u'n': value += u'\n'; break;
                    case u'r': value += u'\r'; break;
                    case u't': value += u'\t'; break;
                    // An unknown escape rejects the placeholder instead of being copied, so a lone
                    // backslash inside quotes has to be doubled.
                    default: return std::nullopt;
                    }
                    continue;
                }
                value += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            // Unquoted values run to the next attribute or the end. In "argument name=first name
            // default=x" the space before the second "name" does not end the value, because no
            // equals sign follows that word; the space before "default" does. The result is name
            // "first name" and default "x".
            const qsizetype valueStart = i;
            qsizetype end = n;
            for (qsizetype p = i; p < n; ++p) {
                if (!s[p].isSpace())
                    continue;
                qsizetype q = p;
                while (q < n && s[q].isSpace())
                    ++q;
                if (q < n && attributeAt(q)) {
                    end = p;
                    break;
                }
                // Jumps to the end of the space run; the loop's own increment then lands on the
                // next word, so a run is tested once.
                p = q - 1;
            }
            qsizetype last = end;
            while (last > valueStart && s[last - 1].isSpace())
                --last;
            value = s.mid(valueStart, last - valueStart).toString();
            i = end;
        }
        // A repeated key rejects the placeholder, so neither value silently wins.
        for (const auto& [k, v] : head.attributes)
            if (k == key)
                return std::nullopt;
        head.attributes.emplace_back(key, value);
    }
}

// Reads a whole string as a signed decimal, with nothing before or after it. The sign is handled
// here because from_chars does not accept a plus: "+3" gives 3, while "", "+" and "3x" give
// nullopt.
std::optional<qint64> parseInteger(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    if (text.isEmpty() || bytes.size() != text.size())
        return std::nullopt;
    const char* b = bytes.constData();
    const char* e = b + bytes.size();
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
    }
    // from_chars takes a sign of its own: "--1" must not read as 1.
    if (b == e || *b < '0' || *b > '9')
        return std::nullopt;
    qint64 value = 0;
    auto [ptr, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || ptr != e)
        return std::nullopt;
    // The digits were read without their sign, so value is never negative and negating it cannot
    // overflow. The price is that the smallest qint64 is refused, since its digits alone exceed
    // the largest one.
    return negative ? -value : value;
}

// An attribute that the placeholder does not know makes it invalid, so a misspelled key leaves the
// text visible in the output instead of being ignored.
bool allowedOnly(const Head& head, std::initializer_list<QStringView> allowed)
{
    for (const auto& [key, value] : head.attributes) {
        bool ok = false;
        for (QStringView a : allowed)
            ok = ok || key == a;
        if (!ok)
            return false;
    }
    return true;
}

// Steps 3 to 7: a placeholder's content as a segment, or none when it is not valid.
std::optional<Segment> parsePlaceholder(QStringView content, const QString& source)
{
    const auto parts = splitAtBars(content);
    if (!parts)
        return std::nullopt;
    Segment segment{Literal{}, {}};
    // Part 0 is the head; the rest must be modifier names.
    for (qsizetype i = 1; i < parts->size(); ++i) {
        auto modifier = modifierNamed(parts->at(i));
        if (!modifier)
            return std::nullopt;
        segment.modifiers.push_back(*modifier);
    }
    const QString& headText = parts->front();
    if (headText == u"cursor") {
        if (!segment.modifiers.empty())
            return std::nullopt;
        segment.payload = Cursor{};
        return segment;
    }
    // Handled before parseHead, since the key is free text and may hold spaces or equals signs:
    // "snippet: My sig" gives the key "My sig". The 8 below is the length of "snippet:".
    if (headText.startsWith(u"snippet:")) {
        const QString key = trimHorizontal(QStringView(headText).mid(8));
        if (key.isEmpty() || !segment.modifiers.empty())
            return std::nullopt;
        segment.payload = SnippetReference{key, source};
        return segment;
    }
    const auto head = parseHead(headText);
    if (!head)
        return std::nullopt;
    // Head names ignore case, so {Date} works like {date}; the cursor and "snippet:" tests above
    // compare the text as written.
    const QString name = head->name.toLower();
    if (name == u"clipboard") {
        if (!allowedOnly(*head, {u"offset"}))
            return std::nullopt;
        qint64 offset = 0;
        if (const QString* value = head->value(u"offset")) {
            auto parsed = parseInteger(*value);
            if (!parsed || *parsed < 0)
                return std::nullopt;
            offset = *parsed;
        }
        segment.payload = Clipboard{offset};
        return segment;
    }
    if (name == u"selection" || name == u"selectedtext" || name == u"uuid") {
        if (!head->attributes.empty())
            return std::nullopt;
        // Both arms are wrapped in Payload because Uuid and Selection have no common type for the
        // conditional.
        segment.payload = name == u"uuid" ? Payload(Uuid{}) : Payload(Selection{});
        return segment;
    }
    if (name == u"date" || name == u"time" || name == u"datetime" || name == u"day") {
        if (!allowedOnly(*head, {u"offset", u"format", u"locale"}))
            return std::nullopt;
        DateTimeToken token;
        token.kind = name == u"date" ? DateKind::date : name == u"time" ? DateKind::time : name == u"datetime" ? DateKind::dateTime : DateKind::weekday;
        const QString* format = head->value(u"format");
        const QString* locale = head->value(u"locale");
        if ((format && locale) || (format && format->isEmpty()) || (locale && locale->isEmpty()))
            return std::nullopt;
        if (format)
            token.format = *format;
        if (locale)
            token.locale = *locale;
        if (const QString* offsets = head->value(u"offset")) {
            // Several offsets may follow one another: "+1d -2h" becomes {d, 1} and {h, -2}. Empty
            // pieces are skipped, so back() below has a character to read.
            const QStringList pieces = offsets->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (pieces.isEmpty())
                return std::nullopt;
            for (const QString& piece : pieces) {
                const QChar unit = piece.back();
                if (unit != u'm' && unit != u'h' && unit != u'd' && unit != u'M' && unit != u'y')
                    return std::nullopt;
                // A unit without a number, such as "d", leaves an empty string here and is
                // refused.
                auto value = parseInteger(piece.chopped(1));
                if (!value)
                    return std::nullopt;
                token.offsets.push_back({unit, *value});
            }
        }
        segment.payload = token;
        return segment;
    }
    if (name == u"argument" || name == u"query") {
        if (!allowedOnly(*head, {u"name", u"options", u"default"}))
            return std::nullopt;
        Argument argument;
        argument.source = source;
        // Placeholders without a name share this one, so they are asked for once and filled with
        // the same value.
        argument.name = QStringLiteral("Argument");
        if (const QString* given = head->value(u"name")) {
            argument.name = trimHorizontal(*given);
            if (argument.name.isEmpty())
                return std::nullopt;
        }
        if (const QString* options = head->value(u"options")) {
            // Blank options are dropped, so "a,,b" gives a and b; a list with nothing left is
            // invalid.
            for (const QString& piece : options->split(u','))
                if (QString option = trimHorizontal(piece); !option.isEmpty())
                    argument.options << option;
            if (argument.options.isEmpty())
                return std::nullopt;
        }
        if (const QString* defaultValue = head->value(u"default"))
            argument.defaultValue = *defaultValue;
        segment.payload = argument;
        return segment;
    }
    if (name == u"snippet") {
        const QString* given = head->value(u"name");
        if (!allowedOnly(*head, {u"name"}) || !given || !segment.modifiers.empty())
            return std::nullopt;
        const QString key = trimHorizontal(*given);
        if (key.isEmpty())
            return std::nullopt;
        segment.payload = SnippetReference{key, source};
        return segment;
    }
    return std::nullopt;
}

// Step 1.
std::vector<Segment> scan(const QString& text)
{
    std::vector<Segment> segments;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty())
            segments.push_back({Literal{std::exchange(literal, {})}, {}});
    };
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype open = text.indexOf(u'{', position);
        while (open >= 0 && !standsAlone(text, open))
            open = text.indexOf(u'{', open + 1);
        if (open < 0) {
            literal += QStringView(text).mid(position);
            break;
        }
        literal += QStringView(text).mid(position, open - position);
        // Takes the nearest closing brace even inside quotes, so a quoted value cannot contain a
        // brace that stands alone.
        qsizetype close = text.indexOf(u'}', open + 1);
        while (close >= 0 && !standsAlone(text, close))
            close = text.indexOf(u'}', close + 1);
        // With no closing brace left, no later opening brace can have one either, so the whole
        // rest is literal.
        if (close < 0) {
            literal += QStringView(text).mid(open);
            break;
        }
        const QString source = text.mid(open, close - open + 1);
        if (auto segment = parsePlaceholder(QStringView(text).mid(open + 1, close - open - 1), source)) {
            flush();
            segments.push_back(std::move(*segment));
            position = close + 1;
        } else {
            literal += u'{';
            position = open + 1;
        }
    }
    flush();
    return segments;
}

// Encodes the UTF-8 bytes, keeping letters, digits and - . _ ~ as they are: "a b" gives "a%20b"
// and "é" gives "%C3%A9".
QString percentEncoded(const QString& value)
{
    // Half a surrogate pair has no UTF-8 form and would be replaced during conversion, so a string
    // containing one is returned unchanged.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c.isHighSurrogate() && (i + 1 >= value.size() || !value[i + 1].isLowSurrogate()))
            return value;
        if (c.isLowSurrogate() && (i == 0 || !value[i - 1].isHighSurrogate()))
            return value;
    }
    static const QByteArray unreserved("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    QString out;
    for (const char byte : value.toUtf8()) {
        if (unreserved.contains(byte)) {
            out += QLatin1Char(byte);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            // char may be signed; without the cast a byte such as 0xC3 could be negative, and the
            // shift would index outside hex.
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// encode asks for percent-encoding on top of the written modifiers, unless percent-encode or raw
// is among them. With encode set, "a b" with uppercase gives "A%20B"; with percent-encode it stays
// "a%20b", where a second pass would give "a%2520b".
QString applyModifiers(QString value, const std::vector<Modifier>& modifiers, bool encode)
{
    bool keepsEncoding = false;
    for (Modifier m : modifiers) {
        switch (m) {
        case Modifier::uppercase: value = value.toUpper(); break;
        case Modifier::lowercase: value = value.toLower(); break;
        case Modifier::trim: value = value.trimmed(); break;
        case Modifier::percentEncode: value = percentEncoded(value); keepsEncoding = true; break;
        case Modifier::jsonStringify: value = backslashEscaped(value, true); break;
        case Modifier::raw: keepsEncoding = true; break;
        }
    }
    return encode && !keepsEncoding ? percentEncoded(value) : value;
}

// The constructor copies the characters, so the result does not depend on s staying alive.
icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

// Formatters are costly to make; each thread keeps the most recent ones.
const icu::DateFormat* formatter(const DateTimeToken& token, const QString& contextLocale, const QByteArray& zone)
{
    struct Entry {
        QString key;
        std::unique_ptr<icu::DateFormat> format;
    };
    thread_local std::list<Entry> cache;
    const QString localeName = token.locale.value_or(contextLocale);
    // The key covers everything that shapes the formatter. A missing format and an empty one look
    // the same here, which does no harm because parsePlaceholder refuses an empty format.
    const QString key = QString::number(int(token.kind)) + u'\x1f' + token.format.value_or(QString()) + u'\x1f' + localeName
                        + u'\x1f' + QString::fromLatin1(zone);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key == key) {
            // Splicing moves the hit to the front without copying, so the back of the list is the
            // entry unused for longest, the one dropped once the list passes 32.
            cache.splice(cache.begin(), cache, it);
            return cache.front().format.get();
        }
    }
    const icu::Locale locale(localeName.toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (token.format) {
        format = std::make_unique<icu::SimpleDateFormat>(toIcu(*token.format), locale, status);
    } else if (token.kind == DateKind::weekday) {
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEEE"), locale, status);
    } else {
        // A date shows no time part and a time no date part; datetime gets a medium date with a
        // short time.
        const auto dateStyle = token.kind == DateKind::time ? icu::DateFormat::kNone : icu::DateFormat::kMedium;
        const auto timeStyle = token.kind == DateKind::date ? icu::DateFormat::kNone : icu::DateFormat::kShort;
        format.reset(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
    }
    if (!format || U_FAILURE(status))
        return nullptr;
    // Offsets move the date on Qt's calendar, which is Gregorian all the way back; ICU's turns
    // Julian before 1582 and would show such a date ten or more days off.
    if (const auto* gregorian = dynamic_cast<const icu::GregorianCalendar*>(format->getCalendar())) {
        // The formatter hands out its calendar as const, so a clone is changed and given back. A
        // failure is kept in its own status and leaves the formatter usable with the calendar it
        // had.
        std::unique_ptr<icu::GregorianCalendar> proleptic(gregorian->clone());
        UErrorCode changed = U_ZERO_ERROR;
        proleptic->setGregorianChange(U_DATE_MIN, changed);
        if (U_SUCCESS(changed))
            format->adoptCalendar(proleptic.release());
    }
    // adoptTimeZone takes ownership of the new zone. Without it the output would use ICU's default
    // zone rather than the one in the key.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    cache.push_front({key, std::move(format)});
    if (cache.size() > 32)
        cache.pop_back();
    return cache.front().format.get();
}

// The instants ICU's calendars can hold, about 5.8 million years either side of 1970; the
// formatter shows any later or earlier one as the nearest end.
constexpr qint64 kEarliestFormattableMs = -184303902528000000;
constexpr qint64 kLatestFormattableMs = 183882168921600000;

// Years and months counted without a gap: Qt's calendar has no year 0.
qint64 monthIndex(const QDate& date)
{
    const qint64 year = date.year() < 0 ? qint64(date.year()) + 1 : date.year();
    return year * 12 + date.month() - 1;
}

// `from` moved by one offset, or nothing when the calendar cannot reach the result. Qt clamps
// such a result to the end of its range (in either direction) instead of failing, so the
// move is checked against what was asked for.
std::optional<QDateTime> moved(const QDateTime& from, const DateOffset& offset)
{
    QDateTime next;
    qint64 expected = 0;
    switch (offset.unit.unicode()) {
    case u'm':
    case u'h': {
        qint64 seconds = 0;
        if (__builtin_mul_overflow(offset.value, qint64(offset.unit == u'm' ? 60 : 3600), &seconds))
            return std::nullopt;
        // Seconds are counted as elapsed time while addDays keeps the local clock time, so 24h and
        // 1d can differ when daylight saving changes.
        next = from.addSecs(seconds);
        if (!next.isValid() || from.secsTo(next) != seconds)
            return std::nullopt;
        break;
    }
    case u'd':
        if (__builtin_add_overflow(from.date().toJulianDay(), offset.value, &expected))
            return std::nullopt;
        next = from.addDays(offset.value);
        if (!next.isValid() || next.date().toJulianDay() != expected)
            return std::nullopt;
        break;
    default: {
        const bool months = offset.unit == u'M';
        qint64 step = 0;
        // addMonths and addYears take an int, so a larger value must be refused before the casts
        // below cut it down.
        if (offset.value < std::numeric_limits<int>::min() || offset.value > std::numeric_limits<int>::max()
            || __builtin_mul_overflow(offset.value, qint64(months ? 1 : 12), &step)
            || __builtin_add_overflow(monthIndex(from.date()), step, &expected))
            return std::nullopt;
        next = months ? from.addMonths(int(offset.value)) : from.addYears(int(offset.value));
        // Compares the month, not the day, because Qt shortens the day where needed: 31 January
        // 2024 plus 1M is 29 February, and its index 24289 is the expected 24288 + 1.
        if (!next.isValid() || monthIndex(next.date()) != expected)
            return std::nullopt;
        break;
    }
    }
    const qint64 ms = next.toMSecsSinceEpoch();
    if (ms < kEarliestFormattableMs || ms > kLatestFormattableMs)
        return std::nullopt;
    return next;
}

QString formatDate(const DateTimeToken& token, const ExpansionContext& context)
{
    // The conversion comes before the offsets, so that days and months are counted on the calendar
    // of the wanted zone. An invalid zone falls back to the system's.
    QDateTime moment = context.now.toTimeZone(context.timeZone.isValid() ? context.timeZone : QTimeZone::systemTimeZone());
    // An offset no calendar can reach leaves the date as it is; cut to fit, it would land on
    // some other date.
    for (const DateOffset& offset : token.offsets)
        if (auto next = moved(moment, offset))
            moment = *next;
    const icu::DateFormat* format = formatter(token, context.localeName, moment.timeZone().id());
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(UDate(moment.toMSecsSinceEpoch()), out);
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString folded(const QString& s)
{
    return s.toCaseFolded();
}

} // namespace

// Each successful step of the finder ends one cluster, so "e" followed by a combining accent
// counts as 1.
int characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// When several enabled snippets share a name or keyword, expandWithin takes the first in the
// library, so this order decides which one wins.
bool libraryOrder(const StoredSnippet& a, const StoredSnippet& b)
{
    return a.id() < b.id();
}

namespace {

// Does the work of expand for one level. budget is a reference shared by the whole recursion and
// only goes down; visited holds the ids on the path to this level, so a snippet may appear twice
// side by side but not inside itself. The library and the arguments are the same at every depth.
Expansion expandWithin(const QString& templateText, const std::vector<StoredSnippet>& library, const ExpansionContext& context,
                       const std::map<QString, QString>& arguments, bool encode, int depth, const std::set<QString>& visited,
                       qsizetype& budget)
{
    Expansion result;
    // The set filters repeats while the vector keeps the order of first appearance; for a repeated
    // name, the options of the first placeholder stay.
    auto noteMissing = [&](const MissingArgument& missing) {
        if (result.missingArgumentNames.insert(missing.name).second)
            result.missingArguments.push_back(missing);
    };
    for (const Segment& segment : scan(templateText)) {
        const qsizetype before = result.text.size();
        // What an included snippet wrote was weighed as it wrote it: counted again at every level
        // it passes through, a snippet within the bound alone would go past it when included.
        qsizetype weighedWithin = 0;
        std::visit(
            [&](const auto& p) {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Literal>) {
                    result.text += p.text;
                } else if constexpr (std::is_same_v<T, Clipboard>) {
                    // The bound is checked before indexing, so an offset past the history gives an
                    // empty string.
                    const QString value = p.offset < qint64(context.clipboardHistory.size()) ? context.clipboardHistory[std::size_t(p.offset)] : QString();
                    result.text += applyModifiers(value, segment.modifiers, encode);
                } else if constexpr (std::is_same_v<T, Selection>) {
                    result.usesSelection = true;
                    result.text += applyModifiers(context.selection, segment.modifiers, encode);
                } else if constexpr (std::is_same_v<T, Uuid>) {
                    // Runs once per placeholder, so two may differ. Calling an empty std::function
                    // would throw, hence the test.
                    result.text += applyModifiers(context.makeUUID ? context.makeUUID() : QString(), segment.modifiers, encode);
                } else if constexpr (std::is_same_v<T, DateTimeToken>) {
                    result.text += applyModifiers(formatDate(p, context), segment.modifiers, encode);
                } else if constexpr (std::is_same_v<T, Argument>) {
                    // A supplied value wins over the default, even when it is empty.
                    if (auto it = arguments.find(p.name); it != arguments.end())
                        result.text += applyModifiers(it->second, segment.modifiers, encode);
                    else if (p.defaultValue)
                        result.text += applyModifiers(*p.defaultValue, segment.modifiers, encode);
                    else {
                        result.text += p.source;
                        noteMissing({p.name, p.options});
                    }
                } else if constexpr (std::is_same_v<T, Cursor>) {
                    // Just the first cursor counts; later ones write nothing.
                    if (!result.cursorOffset)
                        result.cursorOffset = characterCount(result.text);
                } else if constexpr (std::is_same_v<T, SnippetReference>) {
                    // Starting from depth 0, references are followed at depths 0 to 4, giving five
                    // nested levels; deeper ones stay as text.
                    if (depth > 4) {
                        result.text += p.source;
                        // Leaves the visitor, not the loop: the budget check after std::visit
                        // still runs for this segment.
                        return;
                    }
                    const QString key = folded(p.key);
                    const StoredSnippet* found = nullptr;
                    for (const StoredSnippet& s : library)
                        if (s.snippet.isEnabled && folded(s.snippet.name) == key) {
                            found = &s;
                            break;
                        }
                    // Keywords are tried after the whole library has been searched by name, so a
                    // name match wins wherever it stands.
                    if (!found)
                        for (const StoredSnippet& s : library)
                            if (s.snippet.isEnabled && s.snippet.keyword && folded(*s.snippet.keyword) == key) {
                                found = &s;
                                break;
                            }
                    if (!found || visited.contains(found->id())) {
                        result.text += p.source;
                        return;
                    }
                    // Each inclusion is read and weighed again: it costs its own text and a share
                    // of bookkeeping, even when it comes to nothing.
                    budget -= 64 + found->snippet.text.size();
                    if (budget < 0) {
                        result.tooLong = true;
                        return;
                    }
                    // A copy, so that the mark applies to this branch and a later sibling may
                    // include the same snippet.
                    std::set<QString> deeper = visited;
                    deeper.insert(found->id());
                    Expansion nested = expandWithin(found->snippet.text, library, context, arguments, encode, depth + 1, deeper, budget);
                    if (nested.tooLong) {
                        result.tooLong = true;
                        return;
                    }
                    // Must run before the nested text is appended, as it counts what stands ahead
                    // of it: "Hi " followed by a snippet "a{cursor}b" gives 3 + 1 = 4.
                    if (!result.cursorOffset && nested.cursorOffset)
                        result.cursorOffset = characterCount(result.text) + *nested.cursorOffset;
                    result.text += nested.text;
                    weighedWithin = nested.text.size();
                    for (const MissingArgument& missing : nested.missingArguments)
                        noteMissing(missing);
                    result.usesSelection = result.usesSelection || nested.usesSelection;
                }
            },
            segment.payload);
        // The 1 charges segments that write nothing, such as repeated cursors. Including a snippet
        // of 100 plain characters costs 64 + 100 up front, 101 for its literal inside, and 1 here
        // since its text was already weighed: 266 in all.
        budget -= 1 + (result.text.size() - before - weighedWithin);
        if (result.tooLong || budget < 0 || result.text.size() > kMaxExpansionCharacters) {
            result.tooLong = true;
            result.text.truncate(std::min(result.text.size(), kMaxExpansionCharacters));
            break;
        }
    }
    return result;
}

} // namespace

Expansion expand(const QString& templateText, const std::vector<StoredSnippet>& library, const ExpansionContext& context,
                 const std::map<QString, QString>& arguments, bool encode, int depth, const std::set<QString>& visited)
{
    // A fresh budget for each outside call. The recursion goes through expandWithin instead, since
    // coming back here would give every included snippet a full budget of its own.
    qsizetype budget = kMaxExpansionCharacters;
    return expandWithin(templateText, library, context, arguments, encode, depth, visited, budget);
}

// Lists the arguments of this template alone, in order of first appearance; references to other
// snippets are not followed, so their arguments are not included.
std::vector<DeclaredArgument> declaredArguments(const QString& templateText)
{
    std::vector<DeclaredArgument> declared;
    for (const Segment& segment : scan(templateText)) {
        const auto* argument = std::get_if<Argument>(&segment.payload);
        if (!argument)
            continue;
        auto it = std::find_if(declared.begin(), declared.end(), [&](const DeclaredArgument& d) { return d.name == argument->name; });
        if (it == declared.end())
            declared.push_back({argument->name, argument->options, argument->defaultValue.has_value()});
        else if (!argument->defaultValue)
            it->isOptional = false;
    }
    return declared;
}

} // namespace kv::SnippetTemplateEngine

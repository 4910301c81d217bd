/*
 * Builds the message shown when a provider fails and checks custom request headers. An error body
 * is read as JSON and searched for its explanation; a body that does not parse is decoded as text,
 * and a message is picked out by pattern if it resembles broken JSON. These steps call each other,
 * because providers nest JSON inside strings. The composing step then cleans, redacts and
 * shortens, in that order. The header checks share one validator, which is run again over a stored
 * set to prove that it would come out unchanged.
 */
#include "ai/providers/provider_errors.h"

#include "core/localized_text.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace kv {

namespace {

// JSON with a bare string, number or literal allowed at the top level.
std::optional<QJsonValue> parseJSONFragment(const QByteArray& bytes)
{
    QJsonParseError error;
    // The added brackets make any bare value an array element, so "busy" in quotes parses. The
    // size check then rejects an empty body, which gives no element, and text such as 1,2, which
    // gives two.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("\n]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// Picks the sentence by status. The wait is named only if the header is a whole number of seconds,
// zero or more: "30" and "+30" both give 30, while a date, "-5" or a number too large for 64 bits
// gets the general sentence.
QString providerStatusMessage(int status, const std::optional<QString>& retryAfter)
{
    if (status == 401 || status == 403)
        return tr("API key rejected — check it in Settings.");
    if (status == 429) {
        if (retryAfter && !retryAfter->isEmpty()) {
            const QByteArray text = retryAfter->toLatin1();
            const char* begin = text.constData();
            const char* end = begin + text.size();
            // from_chars does not accept a leading plus sign, so it is skipped here.
            if (begin != end && *begin == '+')
                ++begin;
            std::int64_t seconds = 0;
            const bool digitsOnly = retryAfter->size() == text.size() && begin != end &&
                                    std::all_of(begin + (*begin == '-' ? 1 : 0), end, [](char c) { return c >= '0' && c <= '9'; });
            // A lone "-" passes the digit test with nothing left to test, so at least one digit is
            // required.
            if (digitsOnly && begin + (*begin == '-' ? 1 : 0) != end) {
                auto [ptr, ec] = std::from_chars(begin, end, seconds);
                // One sentence with its plural forms, chosen by the count (a wait past what a
                // plural rule takes is read in the form of the largest one); the number itself
                // is written whole.
                if (ec == std::errc() && ptr == end && seconds >= 0) {
                    // Counted apart: the catalogue tool's parser never finishes a template
                    // argument inside a translate() call.
                    const int count = int(std::min<std::int64_t>(seconds, std::numeric_limits<int>::max()));
                    return QCoreApplication::translate("Kestrova", "Rate limit reached — retry after %1 seconds.", nullptr, count).arg(seconds);
                }
            }
        }
        return tr("Rate limit reached — try again later.");
    }
    if (status >= 500 && status <= 599)
        return tr("The provider is temporarily unavailable (HTTP %1).").arg(status);
    return tr("The provider rejected the model or request (HTTP %1).").arg(status);
}

QString truncatedWithEllipsis(const QString& text, int limit)
{
    // Characters as the reader sees them (grapheme clusters), so a cut never splits a flag, an
    // emoji sequence or a letter from its accent.
    if (limit <= 0)
        return text.isEmpty() ? text : QString(QChar(0x2026));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        // The end is compared with the size so that a text of exactly the limit gets no ellipsis:
        // with a limit of 3, "abc" stays whole and "abcd" becomes "abc…".
        if (++count == limit) {
            const qsizetype end = finder.position();
            return end >= text.size() ? text : text.left(end) + QChar(0x2026);
        }
    }
    return text;
}

QString providerAnswerTooLargeMessage()
{
    return tr("The answer kept coming far past the size of any real answer, so it was stopped. What arrived is kept; "
              "ask again, or choose another model if this one keeps doing it.");
}

QString toolCallTooLargeMessage()
{
    return tr("The model kept writing one tool call far past the size of any real one, so the answer was stopped "
              "before the tool ran. What arrived is kept; ask again, or choose another model if this one keeps doing it.");
}

QString providerStoppedMessage()
{
    static const QString message = tr("The provider stopped the response with an error.");
    return message;
}

std::optional<QString> providerErrorDetail(const QByteArray& body)
{
    // A body that parses is settled here, even when no message is found in it; the text path is
    // only for bodies that are not valid JSON.
    if (auto value = parseJSONFragment(body))
        return extractErrorMessage(*value, 0);
    QByteArray head = body.left(8000);
    // A cut at 8000 bytes (ours, or the error-body reader's) may end inside a character; that
    // tail is ours, not the provider's, and must not cost the whole explanation.
    if (head.size() == 8000) {
        // Steps back over at most four continuation bytes to find the byte that starts the last
        // character.
        qsizetype start = head.size();
        while (start > 0 && head.size() - start < 4 && (quint8(head.at(start - 1)) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const quint8 lead = quint8(head.at(start - 1));
            // The lead byte tells how long the character should be. If a three-byte character was
            // cut after two, start ends at 7999, the lead is at 7998, and 3 is more than the 2
            // bytes left, so the head is cut to 7998. A complete last character is kept.
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > head.size() - (start - 1))
                head.truncate(start - 1);
        }
    }
    auto text = decodeUtf8Strictly(head);
    if (!text)
        return std::nullopt;
    return cleanErrorText(*text);
}

// Searches depth first and returns the first usable text. Depth counts each step into an array, an
// object's member or JSON held in a string, and anything deeper than 7 is ignored, which bounds
// the recursion on hostile nesting. Numbers, booleans and null yield nothing.
std::optional<QString> extractErrorMessage(const QJsonValue& value, int depth)
{
    if (depth > 7)
        return std::nullopt;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (auto found = extractErrorMessage(element, depth + 1))
                return found;
        }
        return std::nullopt;
    }
    if (value.isString()) {
        const QString text = value.toString();
        QJsonParseError error;
        const QJsonDocument inner = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Some services send JSON as a string, so the string is opened and searched in turn. Other
        // text fails this parse and is cleaned as it stands.
        if (error.error == QJsonParseError::NoError && (inner.isArray() || inner.isObject()))
            return extractErrorMessage(inner.isArray() ? QJsonValue(inner.array()) : QJsonValue(inner.object()), depth + 1);
        return cleanErrorText(text);
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    if (object.contains(QStringLiteral("error"))) {
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isObject()) {
            // The raw text under metadata is tried before the error's own message, so
            // {"error":{"message":"failed","metadata":{"raw":"bad model"}}} gives "bad model". If
            // raw yields nothing, the search goes on with the error itself.
            const QJsonValue metadata = error.toObject().value(QStringLiteral("metadata"));
            if (metadata.isObject() && metadata.toObject().contains(QStringLiteral("raw"))) {
                if (auto found = extractErrorMessage(metadata.toObject().value(QStringLiteral("raw")), depth + 1))
                    return found;
            }
        }
        if (auto found = extractErrorMessage(error, depth + 1))
            return found;
    }
    // Tried in this order, and only once the "error" member has given nothing. A key whose value
    // is empty or markup does not stop the search.
    for (const char* key : {"message", "detail", "msg", "error_message"}) {
        if (!object.contains(QLatin1String(key)))
            continue;
        if (auto found = extractErrorMessage(object.value(QLatin1String(key)), depth + 1))
            return found;
    }
    return std::nullopt;
}

// Gives text fit to show, or nothing. Blank text and text starting with "<", such as an HTML error
// page, are dropped; text that resembles JSON is reduced to a message quoted inside it, so raw
// JSON is not shown.
std::optional<QString> cleanErrorText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'<'))
        return std::nullopt;
    if (!looksLikeJSON(trimmed))
        return trimmed;
    return extractQuotedErrorMessage(trimmed);
}

// Tells JSON, including JSON cut short, from prose that merely starts with a bracket. "[model] not
// found" closes its bracket before the end and counts as prose, as does "[busy]", which holds no
// quote. Text whose brackets never close counts as JSON. Expects trimmed input, since the first
// and last characters decide.
bool looksLikeJSON(const QString& trimmed)
{
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return false;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // A character after a backslash is skipped, so an escaped quote does not end the string
        // and brackets within strings are not counted.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == u'"') {
            inString = !inString;
            continue;
        }
        if (inString) {
            if (c == u'\\')
                escaped = true;
            continue;
        }
        if (c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u'}' || c == u']') {
            --depth;
            if (depth == 0)
                return i == trimmed.size() - 1 && trimmed.contains(u'"');
        }
    }
    return true;
}

// Finds a message in JSON too broken to parse, by looking for a known key followed by a complete
// quoted string; a string cut off before its closing quote does not match. Recursion ends because
// each candidate is shorter than the text it came from.
std::optional<QString> extractQuotedErrorMessage(const QString& text)
{
    // The whole text is searched for the first group before "error" is tried, so
    // {"error":"busy","message":"Try later" gives "Try later".
    static const QStringList groups = {QStringLiteral("message|detail|msg|error_message"), QStringLiteral("error")};
    for (const QString& keys : groups) {
        const QRegularExpression pattern(QStringLiteral("\"(?:%1)\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")").arg(keys),
                                         QRegularExpression::DotMatchesEverythingOption);
        if (!pattern.isValid())
            continue;
        auto matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            // Parsing the captured literal, quotes included, decodes its escapes.
            auto literal = parseJSONFragment(match.captured(1).toUtf8());
            if (!literal || !literal->isString())
                continue;
            const QString candidate = literal->toString().trimmed();
            if (candidate.isEmpty() || candidate.startsWith(u'<'))
                continue;
            if (looksLikeJSON(candidate)) {
                if (auto inner = extractQuotedErrorMessage(candidate))
                    return inner;
                continue;
            }
            return candidate;
        }
    }
    return std::nullopt;
}

QString redactSecrets(QString text, const QStringList& secrets)
{
    const QString redacted = QStringLiteral("[redacted]");
    // Longest first: a secret that holds a shorter one would otherwise no longer match once
    // the shorter is gone, and the rest of it would stay in the text.
    QStringList ordered = secrets;
    std::stable_sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : ordered) {
        if (secret.isEmpty())
            continue;
        // A long secret is replaced wherever it occurs. A short one could be part of an ordinary
        // word, so it must stand apart from letters and digits: "cat" is replaced in "key=cat" but
        // not in "category".
        if (secret.size() >= 8) {
            text.replace(secret, redacted);
            continue;
        }
        const QRegularExpression pattern(QStringLiteral("(?<![A-Za-z0-9])%1(?![A-Za-z0-9])")
                                             .arg(QRegularExpression::escape(secret)));
        if (pattern.isValid())
            text.replace(pattern, redacted);
    }
    // These patterns catch credentials by their shape, for keys that are not in the list. They run
    // after it, and a "Bearer [redacted]" left by it no longer matches, because "[" is not in the
    // token's character set.
    static const QRegularExpression bearer(QStringLiteral("Bearer\\s+[A-Za-z0-9._~+/=-]{8,}"));
    static const QRegularExpression prefixed(QStringLiteral("\\b(?:sk|gsk|xai|pk|rk)[-_][A-Za-z0-9_-]{12,}"));
    static const QRegularExpression google(QStringLiteral("AIza[A-Za-z0-9_-]{20,}"));
    text.replace(bearer, redacted);
    text.replace(prefixed, redacted);
    text.replace(google, redacted);
    return text;
}

QString composeProviderMessage(const QString& base, const std::optional<QString>& detail, const QStringList& secrets)
{
    if (!detail)
        return base;
    auto cleaned = cleanErrorText(*detail);
    if (!cleaned)
        return base;
    // Redaction comes before the cut. The other way round, a secret crossing the limit would be
    // split, and its first part would no longer match.
    return base + QStringLiteral("\n\n") + truncatedWithEllipsis(redactSecrets(*cleaned, secrets), 600);
}

namespace AIRequestHeaders {

QString ValidationError::description() const
{
    switch (kind) {
    case Kind::invalidName: return tr("“%1” is not a valid header name.").arg(name);
    case Kind::duplicateName: return tr("The header “%1” is listed more than once.").arg(name);
    case Kind::invalidValue: return tr("The value of “%1” contains a line break or control character.").arg(name);
    }
    return {};
}

// Trims each row and returns the headers by name, or the error of the first row that fails. Names
// keep the case they were typed in. A row with both sides blank is skipped, but a value without a
// name is an error.
std::expected<std::map<QString, QString>, ValidationError>
validated(const std::vector<std::pair<QString, QString>>& rows)
{
    static const QString nameExtras = QStringLiteral("!#$%&'*+-.^_|~`");
    std::map<QString, QString> result;
    QStringList seen;
    for (const auto& [rawName, rawValue] : rows) {
        const QString name = rawName.trimmed();
        const QString value = rawValue.trimmed();
        if (name.isEmpty()) {
            if (value.isEmpty())
                continue;
            return std::unexpected(ValidationError{ValidationError::Kind::invalidName, name});
        }
        for (QChar c : name) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                            nameExtras.contains(c);
            if (!ok)
                return std::unexpected(ValidationError{ValidationError::Kind::invalidName, name});
        }
        // Header names ignore case in HTTP, so "X-Key" and "x-key" count as duplicates, though the
        // map would hold both.
        const QString lower = name.toLower();
        if (seen.contains(lower))
            return std::unexpected(ValidationError{ValidationError::Kind::duplicateName, name});
        seen.append(lower);
        // The value is already trimmed, so a line break at its end is gone and only one inside it
        // is refused.
        if (!isSafeValue(value))
            return std::unexpected(ValidationError{ValidationError::Kind::invalidValue, name});
        result[name] = value;
    }
    return result;
}

bool isSafeValue(const QString& value)
{
    // Walks whole code points: format characters beyond the first 65,536 would otherwise appear as
    // two surrogates and pass.
    for (char32_t point : value.toUcs4()) {
        const auto category = QChar::category(point);
        if (point != U'\t' && (category == QChar::Other_Control || category == QChar::Other_Format))
            return false;
    }
    return true;
}

bool fitsOneHeaderLine(const QString& value)
{
    // Single UTF-16 units are enough here, since every control character fits in one.
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return c != u'\t' && c.category() == QChar::Other_Control; });
}

bool isSafeSet(const std::map<QString, QString>& headers)
{
    std::vector<std::pair<QString, QString>> rows(headers.begin(), headers.end());
    const auto checked = validated(rows);
    // Trimming is the editor's courtesy; a stored set must already be exactly what goes out.
    return checked && checked->size() == headers.size() &&
           std::equal(headers.begin(), headers.end(), checked->begin());
}

} // namespace AIRequestHeaders

} // namespace kv

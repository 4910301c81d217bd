/*
 * Converts between a link's query text, the input it carries, and the texts shown or filled in
 * from that input. Reading runs from strictPercentDecode through decodeQueryItems to
 * fromQueryItems, which hands JSON to the two parse functions; a failure at one step gives nothing
 * for the whole link. Writing goes back through jsonText, queryItems and queryText, and the two
 * key functions put an encoded name in front of these same paths. Values are flattened to text on
 * the way in, so JSON numbers and booleans are written back as strings.
 */
#include "core/deep_link_input.h"

#include "platform/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <set>

namespace kv {

namespace {

int deepLinkHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A JSON value as one text; objects, arrays and null have none.
std::optional<QString> deepLinkScalarText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // The smallest 64-bit integer stands for "not a whole number" here, and the second test
        // below lets that very number through when it is the real value. So 3.0 becomes "3", while
        // 2.5 falls through to formatDouble.
        const qint64 whole = value.toInteger(std::numeric_limits<qint64>::min());
        if (whole != std::numeric_limits<qint64>::min() || d == double(std::numeric_limits<qint64>::min()))
            return QString::number(whole);
        return QString::fromStdString(formatDouble(d));
    }
    default: return std::nullopt;
    }
}

// One value without a text form, such as null or a nested array, refuses the whole object, so no
// field is dropped silently.
std::optional<DeepLinkInput::Fields> deepLinkFieldsOf(const QJsonObject& object)
{
    DeepLinkInput::Fields fields;
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto text = deepLinkScalarText(it.value());
        if (!text)
            return std::nullopt;
        fields.emplace(it.key(), *text);
    }
    return fields;
}

std::optional<QJsonDocument> deepLinkParseJson(const QString& json)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

QJsonObject deepLinkObjectOf(const DeepLinkInput::Fields& fields)
{
    QJsonObject object;
    for (const auto& [name, value] : fields)
        object.insert(name, value);
    return object;
}

QString deepLinkCompact(const QJsonDocument& document)
{
    // QJsonDocument writes object keys sorted and leaves "/" unescaped.
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString deepLinkEncodeValue(const QString& value)
{
    // Only the unreserved characters stay; everything else, "/" and "&" included, is escaped.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QStringList deepLinkJoinedParts(const DeepLinkInput& input)
{
    QStringList parts;
    if (input.fallbackText)
        parts << *input.fallbackText;
    if (input.arguments)
        if (auto json = DeepLinkInput::jsonText(*input.arguments))
            parts << *json;
    if (input.context)
        if (auto json = DeepLinkInput::jsonText(*input.context))
            parts << *json;
    return parts;
}

// The declared names paired with the input's values; the key of each value comes from `keyOf`.
template <typename KeyOf>
std::map<QString, QString> deepLinkMapArguments(const DeepLinkInput& input, const QStringList& names, KeyOf keyOf)
{
    std::map<QString, QString> result;
    DeepLinkInput::Arguments arguments;
    // Arguments win over the fallback text. Alone, the fallback counts as a single positional
    // value and lands on the first declared name.
    if (input.arguments)
        arguments = *input.arguments;
    else if (input.fallbackText)
        arguments = DeepLinkInput::Arguments::positional({*input.fallbackText});
    else
        return result;
    if (arguments.isNamed()) {
        const auto& named = std::get<DeepLinkInput::Fields>(arguments.value);
        std::set<QString> seen;
        for (int i = 0; i < names.size(); ++i) {
            // A repeated name counts only at its first position: for a, b, a the keys made from
            // positions are $1 and $2, with no $3.
            if (!seen.insert(names[i]).second)
                continue;
            if (auto it = named.find(names[i]); it != named.end())
                result[keyOf(names[i], i)] = it->second;
        }
    } else {
        const auto& values = std::get<QStringList>(arguments.value);
        // The shorter list decides: three names and two values give two entries, and surplus
        // values are ignored.
        for (int i = 0; i < std::min(names.size(), values.size()); ++i)
            result[keyOf(names[i], i)] = values[i];
    }
    return result;
}

} // namespace

std::optional<QString> strictPercentDecode(QStringView text)
{
    // Bytes are collected first and decoded together at the end, because one character can span
    // several escapes: "%C3%A9" is a single é.
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        bytes.append(text.mid(runStart, i - runStart).toUtf8());
        // Both digits must lie inside the text: "%4" has size 2 and stops here, "%41" has size 3
        // and goes on.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = deepLinkHexDigit(text[i + 1]);
        const int lo = deepLinkHexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.append(char(hi * 16 + lo));
        // Leaves i on the second digit, so the loop's own step moves to the character after the
        // escape, where the next plain run starts.
        i += 2;
        runStart = i + 1;
    }
    bytes.append(text.mid(runStart).toUtf8());
    // Stateless makes a sequence cut off at the end, such as a lone "%C3", an error instead of
    // something kept for a next call. The decoding itself happens on assignment to the QString, so
    // hasError has to be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<std::vector<UrlQueryItem>> decodeQueryItems(QStringView encodedQuery)
{
    std::vector<UrlQueryItem> items;
    // Without this, split would return one empty part and the result would hold an item with an
    // empty name.
    if (encodedQuery.isEmpty())
        return items;
    for (QStringView part : encodedQuery.split(u'&')) {
        // Only the first "=" separates: "a=b=c" is the name a with the value "b=c". "a=" has an
        // empty value, "a" has none.
        const qsizetype equals = part.indexOf(u'=');
        auto name = strictPercentDecode(equals < 0 ? part : part.left(equals));
        if (!name)
            return std::nullopt;
        UrlQueryItem item{*name, std::nullopt};
        if (equals >= 0) {
            auto value = strictPercentDecode(part.mid(equals + 1));
            if (!value)
                return std::nullopt;
            item.value = *value;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<DeepLinkInput::Arguments> DeepLinkInput::Arguments::parse(const QString& json)
{
    auto document = deepLinkParseJson(json);
    if (!document)
        return std::nullopt;
    if (document->isObject()) {
        if (auto fields = deepLinkFieldsOf(document->object()))
            return named(std::move(*fields));
        return std::nullopt;
    }
    // A parsed document is either an object or an array, so this is the array case; "[]" gives an
    // empty positional list.
    QStringList values;
    for (const QJsonValue& element : document->array()) {
        auto text = deepLinkScalarText(element);
        if (!text)
            return std::nullopt;
        values << *text;
    }
    return positional(std::move(values));
}

std::optional<DeepLinkInput::Context> DeepLinkInput::Context::parse(const QString& json)
{
    auto document = deepLinkParseJson(json);
    if (!document)
        return std::nullopt;
    if (document->isObject()) {
        if (auto record = deepLinkFieldsOf(document->object()))
            return fields(std::move(*record));
        return std::nullopt;
    }
    // A single record inside an array stays a list of one. It is not equal to the same record
    // given bare, and jsonText writes it with its brackets.
    std::vector<Fields> records;
    for (const QJsonValue& element : document->array()) {
        if (!element.isObject())
            return std::nullopt;
        auto record = deepLinkFieldsOf(element.toObject());
        if (!record)
            return std::nullopt;
        records.push_back(std::move(*record));
    }
    return list(std::move(records));
}

std::optional<DeepLinkInput> DeepLinkInput::fromQueryItems(const std::vector<UrlQueryItem>& items)
{
    DeepLinkInput input;
    for (const UrlQueryItem& item : items) {
        // Skipped before any parsing, so "arguments=" leaves the arguments unset instead of
        // failing as unreadable JSON.
        if (!item.value || item.value->isEmpty())
            continue;
        // Checked before the name is looked at, so an overlong value refuses the input even under
        // an unknown name. The limit counts bytes: 30000 "€" signs take 90000 and are refused,
        // while exactly 65536 bytes pass.
        if (item.value->toUtf8().size() > maxValueBytes)
            return std::nullopt;
        // Names match in any letter case, and other names are ignored. When a name is repeated,
        // the later value replaces the earlier one.
        const QString name = item.name.toLower();
        if (name == u"fallbacktext") {
            input.fallbackText = *item.value;
        } else if (name == u"arguments") {
            auto arguments = Arguments::parse(*item.value);
            if (!arguments)
                return std::nullopt;
            input.arguments = std::move(*arguments);
        } else if (name == u"context") {
            auto context = Context::parse(*item.value);
            if (!context)
                return std::nullopt;
            input.context = std::move(*context);
        }
    }
    return input;
}

std::optional<QString> DeepLinkInput::jsonText(const Arguments& arguments)
{
    if (arguments.isNamed())
        return deepLinkCompact(QJsonDocument(deepLinkObjectOf(std::get<Fields>(arguments.value))));
    // Elements are written as strings, so arguments read from [1,true] come out as ["1","true"].
    return deepLinkCompact(QJsonDocument(QJsonArray::fromStringList(std::get<QStringList>(arguments.value))));
}

std::optional<QString> DeepLinkInput::jsonText(const Context& context)
{
    if (!context.isList())
        return deepLinkCompact(QJsonDocument(deepLinkObjectOf(std::get<Fields>(context.value))));
    QJsonArray array;
    for (const Fields& record : std::get<std::vector<Fields>>(context.value))
        array.append(deepLinkObjectOf(record));
    return deepLinkCompact(QJsonDocument(array));
}

// The order is part of the stored key that deepLinkKey builds, so changing it would give the same
// link another key. Values are encoded here, while fromQueryItems expects decoded ones; pass the
// text through decodeQueryItems in between.
std::vector<UrlQueryItem> DeepLinkInput::queryItems() const
{
    std::vector<UrlQueryItem> items;
    if (fallbackText)
        items.push_back({QStringLiteral("fallbackText"), deepLinkEncodeValue(*fallbackText)});
    if (arguments)
        if (auto json = jsonText(*arguments))
            items.push_back({QStringLiteral("arguments"), deepLinkEncodeValue(*json)});
    if (context)
        if (auto json = jsonText(*context))
            items.push_back({QStringLiteral("context"), deepLinkEncodeValue(*json)});
    return items;
}

QString DeepLinkInput::queryText() const
{
    QStringList parts;
    for (const UrlQueryItem& item : queryItems())
        parts << item.name + u'=' + item.value.value_or(QString());
    return parts.join(u'&');
}

QString percentEncodedLinkPath(const QString& path)
{
    // Characters a URL path may hold unescaped, beside the unreserved ones.
    static const QByteArray allowed = QByteArrayLiteral("!$&'()*+,;=:@/");
    // "?" and "%" are not in the list and get escaped, which parseDeepLinkKey relies on: the name
    // "a?b" becomes "a%3Fb", so the first bare "?" in a key starts the query.
    return QString::fromLatin1(QUrl::toPercentEncoding(path, allowed));
}

QString deepLinkKey(const QString& name, const DeepLinkInput& input)
{
    const QString encoded = percentEncodedLinkPath(name);
    const QString query = input.queryText();
    return query.isEmpty() ? encoded : encoded + u'?' + query;
}

std::optional<std::pair<QString, DeepLinkInput>> parseDeepLinkKey(const QString& key)
{
    const qsizetype question = key.indexOf(u'?');
    auto name = strictPercentDecode(question < 0 ? QStringView(key) : QStringView(key).left(question));
    if (!name)
        return std::nullopt;
    // A key without "?" is a link with empty input. "name?" gives the same result, since an empty
    // query decodes to no items.
    if (question < 0)
        return std::pair{*name, DeepLinkInput{}};
    auto items = decodeQueryItems(QStringView(key).mid(question + 1));
    if (!items)
        return std::nullopt;
    auto input = DeepLinkInput::fromQueryItems(*items);
    if (!input)
        return std::nullopt;
    return std::pair{*name, *input};
}

QString DeepLinkInput::fullText() const
{
    return deepLinkJoinedParts(*this).join(QStringLiteral(" · "));
}

qsizetype DeepLinkInput::characterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 past the end, so each round counts one cluster; empty
    // text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString DeepLinkInput::summary() const
{
    const QString text = fullText();
    // Cut between characters, so that an emoji or a letter with its accent stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype kept = 0; kept < summaryLimit; ++kept) {
        end = finder.toNextBoundary();
        // The text ran out before the limit was reached, so it is returned whole.
        if (end < 0)
            return text;
    }
    // Exactly 160 characters end at the text's own end and stay uncut; with 161, the first 160 are
    // kept and "…" is added.
    if (end >= text.size())
        return text;
    return text.left(end) + QStringLiteral("…");
}

std::map<QString, QString> DeepLinkInput::values(const QStringList& argumentNames) const
{
    return deepLinkMapArguments(*this, argumentNames, [](const QString& name, int) { return name; });
}

// Keys are the declared positions counted from 1, even for named arguments. With the names city
// and day and only day given, the result holds $2 and no $1.
std::map<QString, QString> DeepLinkInput::commandValues(const QStringList& argumentNames) const
{
    return deepLinkMapArguments(*this, argumentNames,
                                [](const QString&, int i) { return QStringLiteral("$") + QString::number(i + 1); });
}

std::optional<QString> DeepLinkInput::volumeValue() const
{
    // Declaring the single name "volume" makes {"volume":40}, ["40"] and the fallback text "40"
    // all give "40". Named arguments without that key give nothing, even when a fallback text is
    // present.
    auto mapped = values({QStringLiteral("volume")});
    if (auto it = mapped.find(QStringLiteral("volume")); it != mapped.end())
        return it->second;
    return std::nullopt;
}

} // namespace kv

#pragma once
// What a link carries besides the item it names: a fallback text, argument values and context
// records, in at most three query parameters. Pure values; no state, no threads.

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kv {

// One query item as a URL holds it; a name without "=" has no value.
struct UrlQueryItem {
    QString name;
    std::optional<QString> value;
    friend bool operator==(const UrlQueryItem&, const UrlQueryItem&) = default;
};

// Strict percent-decoding: a "%" not followed by two hexadecimal digits, or bytes that are not
// UTF-8, give nothing. "+" stays a "+".
std::optional<QString> strictPercentDecode(QStringView text);
// The query items of an encoded query text ("a=1&b"), values strictly decoded; nothing when a
// part cannot be decoded.
std::optional<std::vector<UrlQueryItem>> decodeQueryItems(QStringView encodedQuery);

struct DeepLinkInput {
    using Fields = std::map<QString, QString>;

    struct Arguments {
        std::variant<Fields, QStringList> value; // named or positional
        static Arguments named(Fields fields) { return {std::move(fields)}; }
        static Arguments positional(QStringList values) { return {std::move(values)}; }
        bool isNamed() const { return value.index() == 0; }
        static std::optional<Arguments> parse(const QString& json);
        friend bool operator==(const Arguments&, const Arguments&) = default;
    };

    struct Context {
        std::variant<Fields, std::vector<Fields>> value; // one record or several
        static Context fields(Fields record) { return {std::move(record)}; }
        static Context list(std::vector<Fields> records) { return {std::move(records)}; }
        bool isList() const { return value.index() == 1; }
        static std::optional<Context> parse(const QString& json);
        friend bool operator==(const Context&, const Context&) = default;
    };

    // The largest query value accepted, in UTF-8 bytes after percent-decoding.
    static constexpr qsizetype maxValueBytes = 65536;
    static constexpr qsizetype summaryLimit = 160;

    std::optional<QString> fallbackText;
    std::optional<Arguments> arguments;
    std::optional<Context> context;

    bool isEmpty() const { return !fallbackText && !arguments && !context; }
    friend bool operator==(const DeepLinkInput&, const DeepLinkInput&) = default;

    // Nothing when a value is too long or "arguments"/"context" is not readable JSON.
    static std::optional<DeepLinkInput> fromQueryItems(const std::vector<UrlQueryItem>& items);
    // Up to three items, values already percent-encoded, in the order fallbackText, arguments,
    // context.
    std::vector<UrlQueryItem> queryItems() const;
    // Those items as a URL's query text ("fallbackText=…&context=…"); empty without any.
    QString queryText() const;

    // Characters as the user sees them (grapheme clusters), which the summary limit counts.
    static qsizetype characterCount(QStringView text);
    // The texts joined by " · ", cut to 160 characters and "…".
    QString summary() const;
    // The same texts, never cut: what a consent question must show in full.
    QString fullText() const;

    static std::optional<QString> jsonText(const Arguments& arguments);
    static std::optional<QString> jsonText(const Context& context);

    // Declared names mapped onto the input; only fallbackText and arguments take part.
    std::map<QString, QString> values(const QStringList& argumentNames) const;
    std::map<QString, QString> commandValues(const QStringList& argumentNames) const;
    std::optional<QString> volumeValue() const;
};

// A link's path, percent-encoded but for what a URL path may hold as it is.
QString percentEncodedLinkPath(const QString& path);

// The short key under which a consented link is remembered ("allowedDeepLinks"): the item's
// name, encoded, and the input's query. Stored, so its spelling never changes.
QString deepLinkKey(const QString& name, const DeepLinkInput& input);
std::optional<std::pair<QString, DeepLinkInput>> parseDeepLinkKey(const QString& key);

} // namespace kv

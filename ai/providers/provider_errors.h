#pragma once
// Provider failures as one message for the user: a sentence of ours, then, when the provider said
// something useful, a blank line and its own explanation, cleaned, with credentials replaced by
// "[redacted]" and cut to 600 characters. Also the check of a connection's custom headers.
// Pure functions; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QJsonValue;

namespace kv {

QString providerStatusMessage(int status, const std::optional<QString>& retryAfter);
std::optional<QString> providerErrorDetail(const QByteArray& body);
QString composeProviderMessage(const QString& base, const std::optional<QString>& detail, const QStringList& secrets);
QString redactSecrets(QString text, const QStringList& secrets);
QString providerStoppedMessage();
// An answer that kept coming far past any real one (a service streaming for ever) is stopped
// there; the sentence says so and that what arrived is kept.
QString providerAnswerTooLargeMessage();
// A tool call whose arguments kept coming past any real call's (a model repeating itself into
// one) is stopped; the sentence says so and that what arrived is kept.
QString toolCallTooLargeMessage();
// How much of one answer is read off the wire, event framing included: a 128,000-token answer
// with its reasoning is well under a quarter of it.
inline constexpr qsizetype kMaxProviderAnswerBytes = qsizetype(256) * 1024 * 1024;
// The first `limit` characters (grapheme clusters) and "…" when the text is longer; else the text.
QString truncatedWithEllipsis(const QString& text, int limit);

// The steps, open for tests.
std::optional<QString> extractErrorMessage(const QJsonValue& value, int depth);
std::optional<QString> cleanErrorText(const QString& text);
bool looksLikeJSON(const QString& trimmed);
std::optional<QString> extractQuotedErrorMessage(const QString& text);

namespace AIRequestHeaders {
struct ValidationError {
    enum class Kind { invalidName, duplicateName, invalidValue };
    Kind kind = Kind::invalidName;
    QString name;
    bool operator==(const ValidationError&) const = default;
    QString description() const;
};
std::expected<std::map<QString, QString>, ValidationError>
validated(const std::vector<std::pair<QString, QString>>& rows);
// A value the editor would accept: no line break, other control or format character (a tab is
// allowed).
bool isSafeValue(const QString& value);
// A stored set exactly as the editor saves it, so nothing read from the keyring can add a
// header line of its own.
bool isSafeSet(const std::map<QString, QString>& headers);
// A credential that stays on its one header line: no control character but the tab. (A stray
// format character, say a zero-width space pasted with a key, is the provider's to reject.)
bool fitsOneHeaderLine(const QString& value);
} // namespace AIRequestHeaders

} // namespace kv

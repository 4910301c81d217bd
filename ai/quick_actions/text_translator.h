#pragma once
// Translation of a selection without a language model: the language of the text is detected
// (favouring the user's own languages), an installed pair is looked for, and a pair that exists
// but is not installed names the language to install. On Linux detection is CLD2's and
// translation is apertium's, run through the process layer; a pair is installed when
// `apertium -l` lists it and supported when Debian packages it.

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct TranslationFailure {
    enum class Kind { notInstalled, undetectableSource, unsupported, failed };
    Kind kind = Kind::failed;
    QString language; // notInstalled: display name of the language to install
    QString package;  // notInstalled: the Debian package that brings the pair
    QString message() const;
    friend bool operator==(const TranslationFailure&, const TranslationFailure&) = default;
};

// The name the current locale gives a language identifier ("es" → "Spanish"), else the identifier.
QString languageDisplayName(const QString& identifier);
// By display name, plain text order.
bool languageDisplayOrder(const QString& a, const QString& b);

// What the translator asks of the machine; tests answer from tables.
struct TranslatorBackend {
    // Language identifiers (ISO 639-1 where there is one) with their probabilities.
    std::function<std::vector<std::pair<QString, double>>(const QString& text)> detect;
    // The pairs apertium has installed, as it lists them ("eng-spa").
    std::function<QStringList()> installedPairs;
    // Runs one installed pair over the text; none when apertium failed.
    std::function<std::optional<QString>(const QString& pair, const QString& text)> run;
    // The user's preferred languages.
    QStringList preferredLanguages;
};

class TextTranslator {
public:
    explicit TextTranslator(TranslatorBackend backend) : m_backend(std::move(backend)) {}
    // Blocking: call it off the main thread.
    std::expected<QString, TranslationFailure> translate(const QString& text, const QString& targetLanguage) const;
    std::optional<QString> detectLanguage(const QString& text) const;
    // The target languages to offer: every language of a Debian-packaged pair, in display order.
    static QStringList supportedLanguages();
    // The Debian package of a supported pair, none when Debian packages no such pair.
    static std::optional<QString> packageFor(const QString& source, const QString& target);

    // CLD2 and the `apertium` program.
    static TranslatorBackend systemBackend();

private:
    TranslatorBackend m_backend;
};

} // namespace kv

#include "launcher/localization_candidates.h"

#include "launcher/matching/text_folding.h"

#include <unicode/uloc.h>

#include <optional>

namespace kv {
namespace {

struct LanguageValue {
    QString language;
    QString script;
    QString region;
};

std::optional<QByteArray> localeID(const QString& identifier)
{
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    const QByteArray tag = identifier.toUtf8();
    uloc_forLanguageTag(tag.constData(), buffer, sizeof buffer, &parsed, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QByteArray(buffer);
}

LanguageValue read(const QByteArray& locale)
{
    char part[ULOC_FULLNAME_CAPACITY] = {};
    LanguageValue value;
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale.constData(), part, sizeof part, &status);
    if (U_SUCCESS(status))
        value.language = QString::fromLatin1(part);
    status = U_ZERO_ERROR;
    uloc_getScript(locale.constData(), part, sizeof part, &status);
    if (U_SUCCESS(status))
        value.script = QString::fromLatin1(part);
    status = U_ZERO_ERROR;
    uloc_getCountry(locale.constData(), part, sizeof part, &status);
    if (U_SUCCESS(status))
        value.region = QString::fromLatin1(part);
    return value;
}

std::optional<LanguageValue> maximal(const QString& identifier)
{
    const auto locale = localeID(identifier);
    if (!locale)
        return std::nullopt;
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(locale->constData(), buffer, sizeof buffer, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return read(QByteArray(buffer));
}

bool isScriptPiece(const QString& piece)
{
    return piece.size() == 4 && std::all_of(piece.begin(), piece.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
           });
}

} // namespace

QStringList scriptRegionVariants(const QString& identifier)
{
    const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (std::none_of(pieces.begin(), pieces.end(), isScriptPiece))
        return {};
    const auto locale = localeID(identifier);
    if (!locale)
        return {};
    const LanguageValue value = read(*locale);
    if (value.language.isEmpty() || value.script.isEmpty())
        return {};
    const QString base = value.language + QLatin1Char('-') + value.script;
    QStringList regions;
    if (!value.region.isEmpty())
        regions.append(value.region);
    if (const auto likely = maximal(base); likely && !likely->region.isEmpty())
        regions.append(likely->region);
    QStringList result{base};
    for (const QString& region : regions) {
        const QString candidate = value.language + QLatin1Char('-') + region;
        const auto expanded = maximal(candidate);
        if (expanded && !expanded->script.isEmpty() && expanded->script == value.script)
            result.append(candidate);
    }
    return result;
}

QStringList localizationCandidates(const QStringList& languageIdentifiers)
{
    QStringList identifiers = languageIdentifiers;
    identifiers.append(QStringLiteral("en"));
    QStringList result;
    QSet<QString> taken;
    auto take = [&](const QString& text) {
        if (text.isEmpty() || taken.contains(text))
            return;
        taken.insert(text);
        result.append(text);
    };
    for (const QString& identifier : identifiers) {
        const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        const QString language = pieces.isEmpty() ? identifier : pieces.first();
        QStringList expansion{identifier};
        expansion.append(scriptRegionVariants(identifier));
        expansion.append(language);
        if (language == QLatin1String("nb"))
            expansion.append(QStringLiteral("no"));
        for (const QString& text : expansion) {
            take(text);
            QString underscored = text;
            take(underscored.replace(QLatin1Char('-'), QLatin1Char('_')));
        }
    }
    return result;
}

void appendUniqueName(const QString& name, QSet<QString>& keys, QStringList& names)
{
    const QString key = foldForSearch(name);
    if (keys.contains(key))
        return;
    keys.insert(key);
    names.append(name);
}

} // namespace kv

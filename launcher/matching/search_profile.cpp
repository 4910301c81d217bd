/*
 * Prepares the texts of one launcher entry that queries are later matched against. The title comes
 * first, because alternate titles, subtitle and keywords are each checked against it for repeats.
 * A subtitle that survives the check adds two joined texts at the end of the keywords.
 */
#include "launcher/matching/search_profile.h"

#include "launcher/matching/text_folding.h"

#include <QSet>

namespace kv {
namespace {

QString matchingKey(QStringView text)
{
    // The suffix goes before folding and only in lower case, so "Safari.app" and "safari" share a
    // key. A candidate that is just ".app" ends up with an empty key and is dropped.
    if (text.endsWith(u".app"))
        text.chop(4);
    return foldForSearch(text);
}

// Profiles live as long as the catalogue: a text that is already in its folded form (most
// keywords are) shares its characters with the text it was made from instead of a copy.
SearchText sharingUnits(SearchText made, const QString& source)
{
    if (made.units == source)
        made.units = source;
    return made;
}

} // namespace

const SearchProfile& SearchProfile::empty()
{
    static const SearchProfile profile;
    return profile;
}

QStringList SearchProfile::distinctTerms(const QStringList& candidates, const QStringList& excluded)
{
    QSet<QString> seen;
    for (const QString& text : excluded)
        seen.insert(matchingKey(text));
    QStringList kept;
    for (const QString& candidate : candidates) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.contains(QLatin1Char('_'))) {
            // A lower-case letter or a space marks a name: "my_tool" stays, "MAX_SIZE" goes.
            // Capitals without an underscore never reach this test.
            const bool looksLikeName = std::any_of(trimmed.begin(), trimmed.end(),
                                                   [](QChar ch) { return ch.isLower() || ch.isSpace(); });
            if (!looksLikeName)
                continue;
        }
        const QString key = matchingKey(trimmed);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(trimmed);
    }
    return kept;
}

SearchProfile::SearchProfile(const QString& titleText, const QStringList& alternateTexts,
                             const std::optional<QString>& subtitleText, const QStringList& keywordTexts)
    : title(sharingUnits(SearchText::make(titleText, true), titleText))
{
    // Profiles live as long as the catalogue: their lists are made at their final sizes.
    const QStringList alternates = distinctTerms(alternateTexts, {titleText});
    alternateTitles.reserve(alternates.size());
    for (const QString& text : alternates)
        alternateTitles.append(sharingUnits(SearchText::plain(text), text));
    if (subtitleText) {
        SearchText candidate = sharingUnits(SearchText::make(*subtitleText, true), *subtitleText);
        // A subtitle equal to the title once folded is left out, and with it the joined texts
        // below.
        if (!candidate.units.isEmpty() && candidate.units != title.units)
            subtitle = std::move(candidate);
    }
    QStringList excluded{titleText};
    excluded.append(alternateTexts);
    const QStringList terms = distinctTerms(keywordTexts, excluded);
    keywords.reserve(terms.size() + (subtitle ? 2 : 0));
    for (const QString& text : terms)
        keywords.append(sharingUnits(SearchText::make(text, true), text));
    if (subtitle) {
        // Both orders are kept so that a query naming the two can match whichever it begins with.
        keywords.append(SearchText::joined(title, *subtitle));
        keywords.append(SearchText::joined(*subtitle, title));
    }
}

} // namespace kv

/*
 * Finds the places in a styled text where source numbers belong, in two passes: first over the
 * runs that carry a link, then over bare addresses matched in the plain text. Both passes hand
 * their end position to one lambda, which looks the address up by its key, moves on to the end of
 * the sentence and drops repeats. Runs and matches count UTF-16 units while results count grapheme
 * clusters, so a table converts between them. The keys of `sources` must have the form citationKey
 * gives.
 */
#include "ai/rendering/markdown/chat_citations.h"

#include "ai/rendering/markdown/markdown_math.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace kv::ChatCitations {

QString citationKey(const QUrl& url)
{
    // The path is lower-cased too, so addresses ending in /Docs// and /docs share one key.
    QString key = url.toString().toLower();
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

// Returns the index of a line break itself, but one past a closing mark. In "See it. Next" a start
// of 6 gives 7; the dot in "3.5" ends nothing, as no space follows.
qsizetype sentenceEnd(const std::vector<QStringView>& characters, qsizetype start)
{
    const auto n = static_cast<qsizetype>(characters.size());
    for (qsizetype p = start; p < n; ++p) {
        const QStringView c = characters[static_cast<size_t>(p)];
        const char16_t first = c.isEmpty() ? 0 : c.front().unicode();
        if ((first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029)
            return p;
        if (c == u"." || c == u"!" || c == u"?") {
            if (p + 1 == n || characters[static_cast<size_t>(p + 1)].front().isSpace())
                return p + 1;
        }
    }
    return n;
}

std::vector<Anchor> anchors(const StyledText& text, const QHash<QString, int>& sources)
{
    std::vector<Anchor> result;
    if (sources.isEmpty())
        return result;
    const QString plain = text.plainText();
    const auto characters = graphemeClusters(plain);
    // Unit offset -> character offset, for the ends of runs and matches.
    std::vector<qsizetype> characterAt(static_cast<size_t>(plain.size()) + 1, 0);
    {
        qsizetype unit = 0;
        for (size_t k = 0; k < characters.size(); ++k) {
            for (qsizetype u = 0; u < characters[k].size(); ++u)
                characterAt[static_cast<size_t>(unit + u)] = static_cast<qsizetype>(k);
            unit += characters[k].size();
        }
        // One entry past the last unit, because a run or match may end where the text ends.
        characterAt[static_cast<size_t>(plain.size())] = static_cast<qsizetype>(characters.size());
    }
    // A source linked twice in one sentence gets one number, with the address met first.
    std::set<std::pair<qsizetype, int>> seen;
    auto add = [&](qsizetype endCharacter, const QUrl& url) {
        const auto found = sources.constFind(citationKey(url));
        if (found == sources.constEnd())
            return;
        const qsizetype offset = sentenceEnd(characters, endCharacter);
        if (seen.insert({offset, found.value()}).second)
            result.push_back({offset, found.value(), url});
    };
    std::vector<bool> linked(static_cast<size_t>(plain.size()), false);
    qsizetype unit = 0;
    for (const StyledRun& run : text.runs) {
        const qsizetype end = unit + run.text.size();
        if (!run.style.link.isEmpty()) {
            // Marked even when the link is not cited, so that an address shown as link text is not
            // picked up again below.
            std::fill(linked.begin() + unit, linked.begin() + end, true);
            const QUrl url(run.style.link);
            // The scheme as written: Qt lower-cases what it parses, and HTTPS: is not cited.
            if (!url.scheme().isEmpty() && run.style.link.startsWith(u"http"))
                add(characterAt[static_cast<size_t>(end)], url);
        }
        unit = end;
    }
    // Any white space ends an address, a no-break or thin space as much as a blank.
    static const QRegularExpression bare(QStringLiteral("https?://[^\\s<>\"'`)\\]]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = bare.globalMatch(plain); it.hasNext();) {
        const auto match = it.next();
        if (linked[static_cast<size_t>(match.capturedStart())])
            continue;
        QString address = match.captured();
        // Besides cleaning the key, this moves the end back before a full stop the pattern
        // swallowed. Otherwise the search would start after that stop and run on to the end of the
        // next sentence.
        while (!address.isEmpty() && QStringView(u".,;:!?*_").contains(address.back()))
            address.chop(1);
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || address.isEmpty())
            continue;
        add(characterAt[static_cast<size_t>(match.capturedStart() + address.size())], url);
    }
    // Bare addresses were appended after all links, so the order has to be restored; the renderer
    // inserts from the back and relies on it.
    std::sort(result.begin(), result.end(), [](const Anchor& a, const Anchor& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.number < b.number;
    });
    return result;
}

} // namespace kv::ChatCitations

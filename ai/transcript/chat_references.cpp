#include "ai/transcript/chat_references.h"

#include "ai/rendering/markdown/chat_citations.h"

#include <QRegularExpression>

#include <set>

namespace kv {

namespace {

QString withoutCode(const QString& text)
{
    // An unclosed fence runs to the end: what follows it is still code to the renderer.
    static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?(?:```|\\z)"));
    static const QRegularExpression inlineCode(QStringLiteral("`[^`\\n]*`"));
    QString out = text;
    out.remove(fence);
    out.remove(inlineCode);
    return out;
}

// A link's title may not span lines, so only the white space within a line is trimmed.
bool isLineSpace(QChar c)
{
    static const QString breaks = QStringLiteral("\n\r\v\f\u0085\u2028\u2029");
    return c.isSpace() && !breaks.contains(c);
}

QString trimmedOfLineSpace(const QString& text)
{
    qsizetype s = 0, e = text.size();
    while (s < e && isLineSpace(text[s]))
        ++s;
    while (e > s && isLineSpace(text[e - 1]))
        --e;
    return text.mid(s, e - s);
}

} // namespace

std::vector<ChatReference> ChatReference::extract(const QString& text)
{
    // Most replies cite nothing; they should cost one substring search.
    if (!text.contains(QStringLiteral("http")))
        return {};
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]\n]+)\]\((https?://[^)\s]+)\))"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bare(QStringLiteral(R"(https?://[^\s<>"'`)\]]+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // An address in code is an example, not a source.
    QString plain = withoutCode(text);

    std::vector<std::pair<qsizetype, ChatReference>> found;
    std::set<QString> linkedKeys;
    std::vector<std::pair<qsizetype, qsizetype>> linkSpans;
    for (auto it = link.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        linkSpans.emplace_back(match.capturedStart(0), match.capturedLength(0));
        const QUrl url(match.captured(2), QUrl::StrictMode);
        if (!url.isValid())
            continue;
        QString title = trimmedOfLineSpace(match.captured(1));
        if (title.startsWith(QStringLiteral("http")))
            title = displayTitle(url);
        linkedKeys.insert(ChatCitations::citationKey(url));
        found.emplace_back(match.capturedStart(0), ChatReference{title, url});
    }
    // The address inside a link is not a bare address too; blanking keeps the offsets.
    for (const auto& [start, length] : linkSpans)
        plain.replace(start, length, QString(length, u' '));
    static const QString edges = QStringLiteral(".,;:!?*_");
    for (auto it = bare.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString address = match.captured(0);
        qsizetype s = 0, e = address.size();
        while (s < e && edges.contains(address[s]))
            ++s;
        while (e > s && edges.contains(address[e - 1]))
            --e;
        const QUrl url(address.mid(s, e - s), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        // A link to the same address names it better, wherever the link stands.
        if (linkedKeys.contains(ChatCitations::citationKey(url)))
            continue;
        found.emplace_back(match.capturedStart(0), ChatReference{displayTitle(url), url});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<ChatReference> out;
    std::set<QString> kept;
    for (auto& [offset, reference] : found) {
        if (!kept.insert(ChatCitations::citationKey(reference.url)).second)
            continue;
        out.push_back(std::move(reference));
        if (out.size() == kMaxReferences)
            break;
    }
    return out;
}

QString ChatReference::displayTitle(const QUrl& url)
{
    QString title = url.host(QUrl::FullyEncoded);
    if (title.isEmpty())
        title = url.toString(QUrl::FullyEncoded);
    if (title.startsWith(QStringLiteral("www.")))
        title.remove(0, 4);
    QString path = url.path(QUrl::FullyEncoded);
    qsizetype s = 0, e = path.size();
    while (s < e && path[s] == u'/')
        ++s;
    while (e > s && path[e - 1] == u'/')
        --e;
    path = path.mid(s, e - s);
    if (!path.isEmpty())
        title += u'/' + path;
    return title;
}

QHash<QString, int> ChatReference::citationNumbers(const std::vector<ChatReference>& references)
{
    QHash<QString, int> numbers;
    // Two references of one address keep the first one's number.
    for (size_t i = 0; i < references.size(); ++i) {
        const QString key = ChatCitations::citationKey(references[i].url);
        if (!numbers.contains(key))
            numbers.insert(key, int(i) + 1);
    }
    return numbers;
}

QString ChatReference::hostLabel(const QUrl& url)
{
    QString label = url.host(QUrl::FullyEncoded);
    if (label.isEmpty())
        label = url.toString(QUrl::FullyEncoded);
    if (label.startsWith(QStringLiteral("www.")))
        label.remove(0, 4);
    return label;
}

} // namespace kv

#include "ai/transcript/chat_references.h"

#include "ai/rendering/markdown/chat_citations.h"

#include <QRegularExpression>

#include <set>

namespace kv {

std::vector<ChatReference> ChatReference::extract(const QString& text)
{
    // A markdown link to a web address, or a bare one; an address ends before white space and
    // the brackets and quotes that close the prose around it.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[([^\]\n]*)\]\(\s*<?(https?://[^\s)>]+)>?(?:\s+"[^"\n]*")?\s*\)|(https?://[^\s<>()\[\]"'`]+))"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<ChatReference> out;
    std::set<QString> seen;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool linked = match.capturedLength(2) > 0;
        QString address = linked ? match.captured(2) : match.captured(3);
        if (!linked)
            // The sentence's own punctuation after a bare address is not part of it.
            while (!address.isEmpty() && QStringLiteral(".,;:!?").contains(address.back()))
                address.chop(1);
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        if (!seen.insert(ChatCitations::citationKey(url)).second)
            continue;
        QString title = linked ? match.captured(1).trimmed() : QString();
        if (title.isEmpty())
            title = hostLabel(url);
        out.push_back({title, url});
    }
    return out;
}

QHash<QString, int> ChatReference::citationNumbers(const std::vector<ChatReference>& references)
{
    QHash<QString, int> numbers;
    for (size_t i = 0; i < references.size(); ++i)
        numbers.insert(ChatCitations::citationKey(references[i].url), int(i) + 1);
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

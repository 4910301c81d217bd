#include "snippets/snippet.h"

#include <QDir>
#include <QHash>

namespace kv {

size_t qHash(const Snippet& snippet, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, snippet.name);
    seed = combine(seed, snippet.text);
    seed = combine(seed, snippet.keyword ? 1 : 0);
    if (snippet.keyword)
        seed = combine(seed, *snippet.keyword);
    seed = combine(seed, snippet.isEnabled);
    seed = combine(seed, snippet.showsConfirmation);
    seed = combine(seed, snippet.isPinned);
    return seed;
}

SnippetSourceRevision SnippetSourceRevision::of(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return {QString::number(bytes.size()) + u':' + QString::number(h, 16)};
}

QString standardizedSnippetPath(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString snippetDefaultActionTitle(SnippetDefaultAction action)
{
    return action == SnippetDefaultAction::copy ? QStringLiteral("Copy to Clipboard") : QStringLiteral("Paste");
}

QString backslashEscaped(const QString& value, bool escapeOtherControls)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        default:
            if (escapeOtherControls && c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace kv

/*
 * Turns a snippet into front-matter text and back. serialize writes the settings in a fixed order
 * between two delimiter lines and appends the body unchanged. parse splits the text into lines
 * that remember where they end, reads the settings between the delimiters and takes what follows
 * the closing line as the body. Text that doesn't open with a delimiter line is a body as a whole,
 * named after its path. The value readers return only a message, to which parse adds the path and
 * line.
 */
#include "snippets/snippet_markdown_serializer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringView>

#include <array>
#include <vector>

namespace kv {

QString SnippetParseError::description() const
{
    return filePath + u':' + QString::number(line) + QStringLiteral(": ") + message;
}

namespace SnippetMarkdownSerializer {
namespace {

// The problems a snippet file's issue names, in the user's language.
QString formatText(const char* english) { return QCoreApplication::translate("SnippetFile", english); }

QString quoted(const QString& value)
{
    return u'"' + backslashEscaped(value, false) + u'"';
}

struct SourceLine {
    QStringView text;
    qsizetype endIncludingTerminator = 0;
};

// The lines are views, so the text must outlive them. "a\r\nb\n" gives "a" ending at 3 and "b"
// ending at 5, with no empty line after the last terminator. An empty text still gives one empty
// line, which is why parse can call front() unchecked.
std::vector<SourceLine> splitLines(QStringView text)
{
    std::vector<SourceLine> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            qsizetype end = i + 1;
            if (c == u'\r' && end < text.size() && text[end] == u'\n')
                ++end;
            lines.push_back({text.mid(start, i - start), end});
            start = i = end;
            continue;
        }
        ++i;
    }
    if (start < text.size() || lines.empty())
        lines.push_back({text.mid(start), text.size()});
    return lines;
}

// The Unicode space category also takes in no-break and wide spaces, which pasted text can bring
// along.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimHorizontal(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalSpace(s[b]))
        ++b;
    while (e > b && isHorizontalSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Reads up to the first quote that isn't escaped; after it only spaces and tabs may follow. The
// value has to start with the quote, so the caller trims it first.
std::expected<QString, QString> readQuoted(QStringView value)
{
    if (value.isEmpty() || value[0] != u'"')
        return std::unexpected(formatText("String values must use double quotes"));
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"') {
            for (qsizetype j = i + 1; j < value.size(); ++j)
                if (value[j] != u' ' && value[j] != u'\t')
                    return std::unexpected(formatText("Unexpected text after quoted value"));
            return out;
        }
        if (c == u'\\') {
            if (i + 1 >= value.size())
                return std::unexpected(formatText("Unterminated escape sequence"));
            // Stepping i onto the escaped character consumes it, so that in "a\"b" the inner quote
            // doesn't end the value.
            switch (value[++i].unicode()) {
            case u'\\': out += u'\\'; break;
            case u'"': out += u'"'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            default: return std::unexpected(formatText("Unsupported escape sequence"));
            }
            continue;
        }
        if (c == u'\t' || c == u'\n' || c == u'\r')
            return std::unexpected(formatText("Control characters must be escaped"));
        out += c;
    }
    return std::unexpected(formatText("Unterminated quoted value"));
}

std::expected<bool, QString> readBoolean(QStringView value)
{
    if (value == u"true")
        return true;
    if (value == u"false")
        return false;
    return std::unexpected(formatText("Boolean values must be exactly 'true' or 'false'"));
}

bool isBlankName(const QString& name)
{
    for (const QChar c : name)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

// A keyword that is set but empty is still written. The pinned line appears only when true, so a
// file without it leaves the parsed snippet at its default.
QString serialize(const Snippet& snippet)
{
    QString out = QStringLiteral("---\nname: ") + quoted(snippet.name) + u'\n';
    if (snippet.keyword)
        out += QStringLiteral("keyword: ") + quoted(*snippet.keyword) + u'\n';
    out += QStringLiteral("enabled: ") + (snippet.isEnabled ? QStringLiteral("true") : QStringLiteral("false")) + u'\n';
    out += QStringLiteral("show_confirmation: ") + (snippet.showsConfirmation ? QStringLiteral("true") : QStringLiteral("false"))
           + u'\n';
    if (snippet.isPinned)
        out += QStringLiteral("pinned: true\n");
    out += QStringLiteral("---\n");
    out += snippet.text;
    return out;
}

QString derivedName(const QString& filePath)
{
    QString base = QFileInfo(filePath).fileName();
    // A dot at the very start doesn't count as an extension, so ".md" keeps its whole name instead
    // of becoming empty.
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base.truncate(dot);
    base.replace(u'-', u' ');
    QString out;
    out.reserve(base.size());
    bool wordStart = true;
    for (const QChar c : base) {
        if (c.isSpace()) {
            wordStart = true;
            out += c;
        } else {
            // The rest of a word is lowered too: "my-SQL-notes.md" gives "My Sql Notes".
            out += wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        }
    }
    return out;
}

std::expected<Snippet, SnippetParseError> parse(const QString& text, const QString& filePath)
{
    Snippet snippet;
    const std::vector<SourceLine> lines = splitLines(text);
    // The comparison is exact: with a space after the dashes, the whole text becomes the body.
    if (lines.front().text != u"---") {
        snippet.name = derivedName(filePath);
        snippet.text = text;
        return snippet;
    }
    // Zero can stand for "not found" because the search starts at line index 1. It stops at the
    // first delimiter, so the body may hold "---" lines of its own.
    std::size_t closing = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].text == u"---") {
            closing = i;
            break;
        }
    }
    auto fail = [&](std::size_t index, QString message) {
        return std::unexpected(SnippetParseError{filePath, int(index) + 1, std::move(message)});
    };
    if (closing == 0)
        return fail(0, formatText("Missing closing frontmatter delimiter"));

    // The positions matter below: 0 and 1 are read as quoted strings, 2 to 4 as booleans assigned
    // by index. A new or moved key needs those branches changed with it.
    static const std::array<QStringView, 5> keys{u"name", u"keyword", u"enabled", u"show_confirmation", u"pinned"};
    std::array<bool, 5> seen{};
    std::optional<QString> name;
    for (std::size_t i = 1; i < closing; ++i) {
        const QStringView line = lines[i].text;
        if (trimHorizontal(line).isEmpty())
            continue;
        // Only the first colon separates, so a quoted value may contain more of them.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return fail(i, formatText("Expected a key and value separated by ':'"));
        const QStringView key = trimHorizontal(line.left(colon));
        const QStringView value = trimHorizontal(line.mid(colon + 1));
        const QString lower = key.toString().toLower();
        std::size_t which = keys.size();
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k] == lower)
                which = k;
        if (which == keys.size())
            return fail(i, formatText("Unsupported frontmatter key '%1'").arg(key.toString()));
        // Keys are compared in lower case, so "Name" after "name" is a duplicate.
        if (seen[which])
            return fail(i, formatText("Duplicate frontmatter key '%1'").arg(lower));
        seen[which] = true;
        if (which <= 1) {
            auto string = readQuoted(value);
            if (!string)
                return fail(i, string.error());
            if (which == 0)
                name = *string;
            else
                snippet.keyword = *string;
        } else {
            auto flag = readBoolean(value);
            if (!flag)
                return fail(i, flag.error());
            (which == 2 ? snippet.isEnabled : which == 3 ? snippet.showsConfirmation : snippet.isPinned) = *flag;
        }
    }
    snippet.name = name && !isBlankName(*name) ? *name : derivedName(filePath);
    // Starts right after the closing line's own terminator, so a blank first line of the body is
    // kept.
    const qsizetype bodyStart = lines[closing].endIncludingTerminator;
    snippet.text = bodyStart < text.size() ? text.mid(bodyStart) : QString();
    return snippet;
}

} // namespace SnippetMarkdownSerializer
} // namespace kv

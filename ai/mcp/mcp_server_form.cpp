/*
 * Turns argument lists and environment maps into editable text and back. parseArguments and
 * argumentText share one quoting rule: either quote mark opens a stretch that ends at the same
 * mark, and a backslash has no special meaning. Arguments are split by user-perceived characters,
 * while environment text is cut into lines and each line at its first equals sign. No results are
 * kept between calls.
 */
#include "ai/mcp/mcp_server_form.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace kv::MCPServerForm {
namespace {

// A user-perceived character and whether it is one white-space code point.
template <typename Visit>
void forEachCharacter(const QString& text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        visit(QStringView(text).mid(start, end - start));
        start = end;
    }
}

bool isWhiteSpace(QStringView character)
{
    // A CR LF pair is one character and white space too.
    for (const QChar c : character)
        if (!c.isSpace())
            return false;
    // An empty view would pass the loop, so it is ruled out here. A blank carrying a combining
    // mark is not white space, as the mark fails the test.
    return !character.isEmpty();
}

bool isSpaceOrTab(QChar c)
{
    return c == '\t' || c.category() == QChar::Separator_Space;
}

} // namespace

// Quotes may open and close inside an argument: --dir="My Files" x gives --dir=My Files and x. An
// unclosed quote runs to the end of the text, and an empty pair of quotes standing alone adds no
// argument.
QStringList parseArguments(const QString& text)
{
    QStringList result;
    QString current;
    QChar quote;
    forEachCharacter(text, [&](QStringView character) {
        if (!quote.isNull()) {
            if (character.size() == 1 && character.front() == quote)
                quote = QChar();
            else
                current += character;
        } else if (character == u"\"" || character == u"'") {
            quote = character.front();
        } else if (isWhiteSpace(character)) {
            if (!current.isEmpty())
                result.append(std::exchange(current, QString()));
        } else {
            current += character;
        }
    });
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QString argumentText(const QStringList& arguments)
{
    QStringList written;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        bool needsQuotes = false;
        forEachCharacter(argument, [&](QStringView character) {
            if (isWhiteSpace(character) || character == u"\"" || character == u"'")
                needsQuotes = true;
        });
        if (!needsQuotes) {
            written.append(argument);
        } else if (!argument.contains('"')) {
            written.append('"' + argument + '"');
        } else if (!argument.contains('\'')) {
            written.append('\'' + argument + '\'');
        } else {
            // Runs of double quotes go in apostrophes, everything else in double quotes; the
            // pieces touch, so they read back as one argument.
            QString piece;
            // True while `piece` holds double quotes, not while it is written in them. The
            // argument it's "x" is cut before and after each double quote and comes out as "it's
            // "'"'"x"'"'.
            bool inDoubleQuotes = false;
            QString out;
            auto flush = [&] {
                if (piece.isEmpty())
                    return;
                out += inDoubleQuotes ? '\'' + piece + '\'' : '"' + piece + '"';
                piece.clear();
            };
            for (const QChar c : argument) {
                const bool isDouble = c == '"';
                if (isDouble != inDoubleQuotes) {
                    flush();
                    inDoubleQuotes = isDouble;
                }
                piece += c;
            }
            flush();
            written.append(out);
        }
    }
    return written.join(' ');
}

std::map<QString, QString> parseEnvironment(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    std::map<QString, QString> result;
    for (const QString& line : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString name = trimSpacesAndTabs(line.left(equals));
        if (name.isEmpty())
            continue;
        // Only the first equals sign divides: A=b=c gives A the value b=c, and blanks in a value
        // are kept. When a name occurs twice, the later line wins.
        result[name] = line.mid(equals + 1);
    }
    return result;
}

QString environmentText(const std::map<QString, QString>& environment)
{
    QStringList lines;
    // The map yields names in sorted order, so the lines do not keep the order they were typed in.
    for (const auto& [name, value] : environment)
        lines.append(name + '=' + value);
    return lines.join('\n');
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace kv::MCPServerForm

/*
 * Reads markdown in two independent passes. parseBlocks walks the lines once, keeping an open
 * paragraph, table and code fence in local variables, and emits blocks when a line ends what is
 * pending; imageURL, numberedItemText and tableCells judge single lines for it and expect them
 * trimmed. inlineText hands one piece of text to md4c, whose callbacks receive an InlineReader
 * through the user pointer, track the open styles there and collect the runs. Calls share nothing
 * but constant tables and expressions.
 */
#include "extensions/views/extension_markdown.h"

#include <QRegularExpression>
#include <QUrl>

#include <md4c.h>

namespace kv::extensions {

namespace {

// The no-break space counts, being in the Separator_Space category; a carriage return does not, so
// "a\rb" and even a trailing lone "\r" survive trimming.
bool isSpaceSeparator(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString ExtensionMarkdown::trimmed(const QString& line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && isSpaceSeparator(line[start]))
        ++start;
    // Stopping at start keeps the length from going negative: a line of separators alone gives an
    // empty string, which parseBlocks takes as blank.
    while (end > start && isSpaceSeparator(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

std::optional<QString> ExtensionMarkdown::imageURL(const QString& trimmed)
{
    QString candidate;
    if (trimmed.startsWith(QLatin1String("<img"))) {
        // The tag must fill the whole line and quote its address. The white space required before
        // src keeps an attribute such as data-src from matching.
        static const QRegularExpression tag(QStringLiteral(R"(\A<img(?:\s[^>]*?)?\ssrc=["']([^"']+)["'][^>]*>\z)"));
        const auto match = tag.match(trimmed);
        if (!match.hasMatch())
            return std::nullopt;
        candidate = match.captured(1);
    } else if (trimmed.startsWith(QLatin1String("![")) && trimmed.contains(u'(') && trimmed.endsWith(u')')) {
        const qsizetype open = trimmed.indexOf(u'(');
        const QString inside = trimmed.mid(open + 1, trimmed.size() - open - 2);
        // Only the first word is the address, so a title after it is dropped. Empty parentheses
        // leave an empty candidate, which the validity check below rejects.
        const QStringList words = inside.split(u' ', Qt::SkipEmptyParts);
        candidate = words.isEmpty() ? inside : words.front();
    } else {
        return std::nullopt;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // A relative path such as img/p.png is a valid URL with an empty scheme, so it is turned down
    // here and the line ends up as paragraph text.
    const QString scheme = url.scheme();
    if (!scheme.startsWith(QLatin1String("http")) && scheme != QLatin1String("data"))
        return std::nullopt;
    return candidate;
}

std::optional<QString> ExtensionMarkdown::numberedItemText(const QString& trimmed)
{
    qsizetype digits = 0;
    // isNumber covers more than 0 to 9: "٣" and "½" count too. The value is never read, as
    // parseBlocks numbers the items itself.
    while (digits < trimmed.size() && trimmed[digits].isNumber())
        ++digits;
    // Makes both the mark and the character after it readable: "1." has digits = 1 and size 2, so
    // 1 + 1 >= 2 returns before trimmed[digits + 1] would run past the end.
    if (digits == 0 || digits + 1 >= trimmed.size())
        return std::nullopt;
    const QChar mark = trimmed[digits];
    if ((mark != u'.' && mark != u')') || trimmed[digits + 1] != u' ')
        return std::nullopt;
    return trimmed.mid(digits + 2);
}

namespace {

// The cells of a table row: escaped bars stay in their cell, the outer bars go.
QStringList tableCells(const QString& row)
{
    // A bar is escaped when an odd number of backslashes stands before it. Group 1 keeps the
    // paired ones and the last gives way to a NUL placeholder: "a \| b" stays one cell, while "a
    // \\| b" still splits.
    static const QRegularExpression escapedBar(QStringLiteral(R"((?<!\\)((?:\\\\)*)\\\|)"));
    QString replaced = row;
    replaced.replace(escapedBar, QStringLiteral("\\1") + QChar(0));
    QStringList pieces = replaced.split(u'|', Qt::KeepEmptyParts);
    if (!pieces.isEmpty())
        pieces.removeFirst();
    // Tested after the replacement, so an escaped bar at the end does not count as the outer one.
    // A lone "|" splits into two empty pieces, loses both and yields no cells.
    if (replaced.endsWith(u'|') && !pieces.isEmpty())
        pieces.removeLast();
    QStringList cells;
    for (const QString& piece : pieces)
        cells << ExtensionMarkdown::trimmed(piece).replace(QChar(0), u'|');
    return cells;
}

// An empty list would pass as a delimiter row, so parseBlocks checks for cells first.
bool isDelimiterRow(const QStringList& cells)
{
    for (const QString& cell : cells) {
        if (!cell.contains(u'-'))
            return false;
        for (QChar c : cell)
            if (c != u'-' && c != u':')
                return false;
    }
    return true;
}

} // namespace

std::vector<ExtensionMarkdown::Block> ExtensionMarkdown::parseBlocks(const QString& markdown)
{
    using Kind = Block::Kind;
    std::vector<Block> blocks;
    QStringList paragraph;
    std::vector<QStringList> tableRows;
    std::optional<QStringList> code;
    // Numbers items by position, whatever the source says, and restarts only at a blank line
    // outside code: "1. a", "7. b", blank, "3. c" become 1, 2, 1.
    int counter = 0;
    // The table goes out before the paragraph because that is their source order: a text line may
    // follow pending rows without flushing them, but a row arriving after text flushes both first.
    auto flush = [&] {
        if (!tableRows.empty()) {
            Block table{Kind::table};
            table.rows = std::move(tableRows);
            blocks.push_back(std::move(table));
            tableRows.clear();
        }
        if (!paragraph.isEmpty()) {
            blocks.push_back(Block{Kind::paragraph, 0, 0, paragraph.join(u' '), {}});
            paragraph.clear();
        }
    };
    // Works on a copy, since replace changes its string in place.
    const QStringList lines = QString(markdown).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n', Qt::KeepEmptyParts);
    for (const QString& line : lines) {
        const QString text = trimmed(line);
        if (text.startsWith(QLatin1String("```"))) {
            if (!code) {
                flush();
                // From here code is engaged, even with no lines yet, so an empty fence still gives
                // a block. Whatever follows the backticks on this line is dropped.
                code.emplace();
            } else {
                blocks.push_back(Block{Kind::code, 0, 0, code->join(u'\n'), {}});
                code.reset();
            }
            continue;
        }
        if (code) {
            // The raw line is kept, not the trimmed one, to preserve indentation; blank lines stay
            // as well.
            code->append(line);
            continue;
        }
        if (text.isEmpty()) {
            flush();
            counter = 0;
            continue;
        }
        if (text == QLatin1String("---") || text == QLatin1String("***") || text == QLatin1String("___")) {
            flush();
            blocks.push_back(Block{Kind::rule});
            continue;
        }
        if (text.startsWith(u'|')) {
            if (!paragraph.isEmpty())
                flush();
            const QStringList cells = tableCells(text);
            // Delimiter rows are skipped wherever they stand, so one between data rows does not
            // split the table.
            if (!cells.isEmpty() && !isDelimiterRow(cells))
                tableRows.push_back(cells);
            continue;
        }
        if (const auto address = imageURL(text)) {
            flush();
            blocks.push_back(Block{Kind::image, 0, 0, *address, {}});
            continue;
        }
        if (text.startsWith(u'#')) {
            flush();
            qsizetype marks = 0;
            // No space is needed after the marks, and the level is capped: six marks give level 4,
            // a lone "#" an empty heading.
            while (marks < text.size() && text[marks] == u'#')
                ++marks;
            blocks.push_back(Block{Kind::heading, int(std::min<qsizetype>(marks, 4)), 0, trimmed(text.mid(marks)), {}});
            continue;
        }
        if (text.startsWith(QLatin1String("> "))) {
            flush();
            blocks.push_back(Block{Kind::quote, 0, 0, text.mid(2), {}});
            continue;
        }
        if (text.startsWith(QLatin1String("- ")) || text.startsWith(QLatin1String("* ")) || text.startsWith(QLatin1String("+ "))) {
            flush();
            blocks.push_back(Block{Kind::bullet, 0, 0, text.mid(2), {}});
            continue;
        }
        if (const auto item = numberedItemText(text)) {
            flush();
            blocks.push_back(Block{Kind::numbered, 0, ++counter, *item, {}});
            continue;
        }
        paragraph << text;
    }
    // An unclosed fence runs to the end of the text. Nothing else can be pending then, as opening
    // it flushed.
    if (code)
        blocks.push_back(Block{Kind::code, 0, 0, code->join(u'\n'), {}});
    flush();
    return blocks;
}

// ---- Inline spans

namespace {

QString decodeEntity(const QString& entity)
{
    if (entity.startsWith(QLatin1String("&#")) && entity.endsWith(u';')) {
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        bool ok = false;
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Unreadable digits, zero, surrogates and values past the Unicode range become the
        // replacement character; "&#x263A;" reads 263A as hexadecimal and gives ☺.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t point = code;
        return QString::fromUcs4(&point, 1);
    }
    static const std::pair<const char*, char16_t> named[] = {
        {"&amp;", u'&'},     {"&lt;", u'<'},       {"&gt;", u'>'},       {"&quot;", u'"'},     {"&apos;", u'\''},
        {"&nbsp;", 0x00A0},  {"&copy;", 0x00A9},   {"&reg;", 0x00AE},    {"&trade;", 0x2122},  {"&hellip;", 0x2026},
        {"&mdash;", 0x2014}, {"&ndash;", 0x2013},  {"&laquo;", 0x00AB},  {"&raquo;", 0x00BB},  {"&middot;", 0x00B7},
        {"&times;", 0x00D7}, {"&rarr;", 0x2192},   {"&larr;", 0x2190},   {"&deg;", 0x00B0},    {"&euro;", 0x20AC}};
    for (const auto& [name, value] : named)
        if (entity == QLatin1String(name))
            return QString(QChar(value));
    return entity;
}

QString attributeText(const MD_ATTRIBUTE& attribute)
{
    QString out;
    // The offsets end with an entry equal to size, which stops the loop and makes i + 1 readable.
    // For "a&amp;b" they are 0, 1, 6, 7.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i], end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY: out += decodeEntity(piece); break;
        case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
        default: out += piece; break;
        }
    }
    return out;
}

// Styles are depths, not flags, because spans of one kind can nest: leaving an inner emphasis must
// not end the outer one. The innermost link is the last in links.
struct InlineReader {
    std::vector<ExtensionMarkdown::Span> spans;
    int emphasis = 0, strong = 0, code = 0, strikethrough = 0, image = 0;
    std::vector<QString> links;

    void add(const QString& text)
    {
        if (text.isEmpty())
            return;
        ExtensionMarkdown::Span span{text, emphasis > 0, strong > 0, code > 0, strikethrough > 0,
                                     links.empty() ? std::nullopt : std::optional<QString>(links.back())};
        // md4c delivers one run in several pieces, split at entities for example, so a piece in
        // the same style and link extends the last span: "AT", "&" and "T" become one.
        if (!spans.empty()) {
            ExtensionMarkdown::Span& last = spans.back();
            if (last.emphasis == span.emphasis && last.strong == span.strong && last.code == span.code
                && last.strikethrough == span.strikethrough && last.link == span.link) {
                last.text += text;
                return;
            }
        }
        spans.push_back(std::move(span));
    }
};

int enterSpan(MD_SPANTYPE type, void* detail, void* data)
{
    auto& reader = *static_cast<InlineReader*>(data);
    switch (type) {
    case MD_SPAN_EM: ++reader.emphasis; break;
    case MD_SPAN_STRONG: ++reader.strong; break;
    case MD_SPAN_CODE: ++reader.code; break;
    case MD_SPAN_DEL: ++reader.strikethrough; break;
    case MD_SPAN_A: reader.links.push_back(attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)); break;
    case MD_SPAN_IMG: ++reader.image; break; // its description shows as text
    default: break;
    }
    // Zero lets md4c go on; any other value from a callback would abort md_parse.
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* data)
{
    auto& reader = *static_cast<InlineReader*>(data);
    switch (type) {
    case MD_SPAN_EM: --reader.emphasis; break;
    case MD_SPAN_STRONG: --reader.strong; break;
    case MD_SPAN_CODE: --reader.code; break;
    case MD_SPAN_DEL: --reader.strikethrough; break;
    case MD_SPAN_A:
        if (!reader.links.empty())
            reader.links.pop_back();
        break;
    case MD_SPAN_IMG: --reader.image; break;
    default: break;
    }
    return 0;
}

int readText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* data)
{
    auto& reader = *static_cast<InlineReader*>(data);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
    case MD_TEXT_ENTITY: reader.add(decodeEntity(piece)); break;
    case MD_TEXT_NULLCHAR: reader.add(QString(QChar(0xFFFD))); break;
    case MD_TEXT_BR:
    // A span is a single line of text, so hard and soft breaks both read as a space.
    case MD_TEXT_SOFTBR: reader.add(QStringLiteral(" ")); break;
    default: reader.add(piece); break;
    }
    return 0;
}

// Blocks are split by parseBlocks already, but md4c calls its block callbacks unconditionally, so
// they must be set.
int blockCallback(MD_BLOCKTYPE, void*, void*)
{
    return 0;
}

} // namespace

std::vector<ExtensionMarkdown::Span> ExtensionMarkdown::inlineText(const QString& text)
{
    if (text.isEmpty())
        return {};
    // A no-break space in front keeps the line a paragraph ("# x", "- x" and "1. x" would open
    // blocks), and reads like the start of a line to the emphasis rules; it is taken off again.
    static constexpr QChar kLead(0x00A0);
    const QByteArray source = (QString(kLead) + text).toUtf8();
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTMLBLOCKS | MD_FLAG_NOINDENTEDCODEBLOCKS;
    parser.enter_block = blockCallback;
    parser.leave_block = blockCallback;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = readText;
    InlineReader reader;
    // When parsing fails, or the lead is not at the front of the first span, the lead cannot be
    // taken off, so the whole text comes back unstyled.
    if (md_parse(source.constData(), MD_SIZE(source.size()), &parser, &reader) != 0 || reader.spans.empty()
        || !reader.spans.front().text.startsWith(kLead))
        return {Span{text}};
    reader.spans.front().text.remove(0, 1);
    // Text that opens with a styled run, such as "*em*", leaves the lead alone in a plain span of
    // its own, which must not remain as an empty run.
    if (reader.spans.front().text.isEmpty())
        reader.spans.erase(reader.spans.begin());
    return reader.spans;
}

} // namespace kv::extensions

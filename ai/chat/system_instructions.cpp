/*
 * Composes the instruction text for a chat request and, on the way back, separates suggested
 * replies from the answer. systemInstructions joins the built-in text, the optional request for a
 * choices block and the user's prompt. extractChoices looks first for the fenced block that this
 * request describes, and falls back to a trailing "Choices" heading with a list. Both routes
 * filter their lines through keptChoices and take at most kMaxChoices. The functions keep no state
 * between calls apart from constants and compiled patterns.
 */
#include "ai/chat/system_instructions.h"

#include "ai/chat/chat_message.h"

#include <QRegularExpression>

namespace kv {

namespace {

const QString kOpeningMarker = QStringLiteral("```choices");
const QString kFence = QStringLiteral("```");
constexpr int kMaxChoices = 6;
// Measured with graphemeCount, not QString::size(), so a character made of several UTF-16 units
// need not use up several places.
constexpr int kMaxChoiceLength = 160;
// \s and \d over all of Unicode: a no-break space after a list marker is a blank too.
constexpr auto kUnicodeClasses = QRegularExpression::UseUnicodePropertiesOption;

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

QString trimBlanks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString trimAll(const QString& text)
{
    qsizetype start = 0, end = text.size();
    auto space = [](QChar c) { return isBlank(c) || isLineBreak(c) || c.isSpace(); };
    while (start < end && space(text[start]))
        ++start;
    while (end > start && space(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Empty lines are left out, and "\r\n" counts as one break: "A\r\n\nB" gives "A" and "B".
QStringList splitAtLineBreaks(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (!current.isEmpty())
                lines << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

// Strips one leading list marker, and only when a blank follows it: "2) Run tests" becomes "Run
// tests", while "-v flag" stays whole. The pattern is anchored, so "- 1. Run" keeps its "1.".
QString choiceItemText(const QString& line)
{
    static const QRegularExpression marker(QStringLiteral("^(?:[-*•]|\\d+[.)])\\s+"), kUnicodeClasses);
    QString text = trimBlanks(line);
    text.remove(marker);
    return trimBlanks(text);
}

// The fence still open at the end of the scanned lines: its line, the length of its backtick run,
// and whether nothing followed that run.
struct OpenFence {
    qsizetype index = 0;
    qsizetype ticks = 0;
    bool backticksOnly = false;
};

// Walks the lines as Markdown does: the first run of three or more backticks opens a fence, and
// only a bare run at least as long closes it. After "````", a line of "```" is therefore content
// and the fence stays open.
std::optional<OpenFence> openFenceLine(const QStringList& lines)
{
    std::optional<OpenFence> open;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = trimBlanks(lines[i]);
        qsizetype ticks = 0;
        while (ticks < line.size() && line[ticks] == u'`')
            ++ticks;
        if (ticks < 3)
            continue;
        const bool only = ticks == line.size();
        if (!open)
            open = OpenFence{i, ticks, only};
        else if (only && ticks >= open->ticks)
            open.reset();
    }
    return open;
}

// Cutting out a choices block can leave the opener of a fence that wrapped it as the last line,
// which would show as an empty code block. An open fence with content after it is left as it is.
QString dropDanglingFence(const QString& text)
{
    QStringList lines = text.split(u'\n');
    const auto open = openFenceLine(lines);
    if (!open || open->index != lines.size() - 1)
        return text;
    lines.removeLast();
    return trimAll(lines.join(u'\n'));
}

// An overlong choice is dropped, not shortened, since a button with half a sentence would answer
// with half a sentence. Callers cap the count afterwards, so dropped lines take no place.
QStringList keptChoices(const QStringList& lines)
{
    QStringList choices;
    for (const QString& line : lines) {
        const QString choice = choiceItemText(line);
        if (!choice.isEmpty() && graphemeCount(choice) <= kMaxChoiceLength)
            choices << choice;
    }
    return choices;
}

// Handles answers that write a heading instead of the fence: "Done.\n\n**Choices:**\n- Run\n-
// Stop" gives the text "Done." and the choices "Run" and "Stop". Any doubt about the shape returns
// nullopt, and the caller then shows the answer unchanged.
std::optional<ExtractedChoices> extractHeadingChoices(const QString& answer)
{
    static const QRegularExpression heading(
        QStringLiteral("^(?i)(?:#{1,6}\\s*)?(?:\\*\\*|__)?choices:?(?:\\*\\*|__)?:?$"), kUnicodeClasses);
    static const QRegularExpression item(QStringLiteral("^(?:[-*•]|\\d+[.)])\\s+\\S"), kUnicodeClasses);
    if (!answer.contains(QStringLiteral("choices"), Qt::CaseInsensitive))
        return std::nullopt;
    QStringList lines = answer.split(u'\n');
    // Trailing bare fences go too, because the whole list may have been wrapped in a code block;
    // its opener is dealt with below.
    while (!lines.isEmpty() && (trimBlanks(lines.last()).isEmpty() || trimBlanks(lines.last()) == kFence))
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    qsizetype headingIndex = -1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(QStringLiteral("choices"), Qt::CaseInsensitive)
            && heading.match(trimBlanks(lines[i])).hasMatch()) {
            headingIndex = i;
            break;
        }
    }
    if (headingIndex < 0 || headingIndex == lines.size() - 1)
        return std::nullopt;
    QStringList items;
    for (qsizetype i = headingIndex + 1; i < lines.size(); ++i) {
        const QString trimmed = trimBlanks(lines[i]);
        if (trimmed.isEmpty())
            continue;
        // One ordinary line after the heading means this is a section of the answer, not a closing
        // list, so nothing is taken out.
        if (!item.match(trimmed).hasMatch())
            return std::nullopt;
        items << trimmed;
    }
    const QStringList choices = keptChoices(items);
    if (choices.isEmpty())
        return std::nullopt;
    QStringList display = lines.mid(0, headingIndex);
    while (!display.isEmpty() && trimBlanks(display.last()).isEmpty())
        display.removeLast();
    // A bare fence directly above the heading is the wrapper's opener and goes with the list. Any
    // other open fence means the heading sits inside a code sample, which must stay in the answer.
    if (const auto open = openFenceLine(display)) {
        if (open->index == display.size() - 1 && open->backticksOnly)
            display.removeLast();
        else
            return std::nullopt;
    }
    return ExtractedChoices{trimAll(display.join(u'\n')), choices.mid(0, kMaxChoices)};
}

} // namespace

QString builtInAssistantText()
{
    return QStringList{
        QStringLiteral("You are a general-purpose assistant. Help with anything the user asks — writing, code, facts, "
                       "maths, advice or conversation — and never refuse a question for not being about Kestrova."),
        QStringLiteral("You happen to be built into Kestrova, a native, open-source Linux launcher that also runs "
                       "Raycast extensions natively. You are reached from Quick AI in its command palette or from its "
                       "AI Chat window."),
        QStringLiteral("Link any page your answer relies on inline as a Markdown link with its URL; Kestrova lists "
                       "those as sources. Never write a link without a URL."),
        QStringLiteral("Kestrova also provides a fuzzy app launcher, global and per-app hotkeys, clipboard history for "
                       "text and images, an inline calculator, a floating note, snippets, quicklinks, window "
                       "management, file search and an emoji picker."),
        QStringLiteral("It is written in C++ on Qt, for Linux desktops, without a built-in web runtime, and runs as a "
                       "tray accessory with no window of its own until one is asked for. That is why it uses tens of "
                       "megabytes of memory rather than hundreds. Treat that figure as approximate."),
        QStringLiteral("Use this only when the user asks about Kestrova. Say so when you do not know rather than "
                       "inventing a feature, and compare Kestrova with other tools honestly — you are not here to sell "
                       "it. You have no measurements for any other launcher, so do not state or estimate one's size, "
                       "memory or speed; say the comparison would need real numbers instead."),
    }
        .join(QStringLiteral("\n\n"));
}

// The opening marker named here must stay equal to kOpeningMarker, which extractChoices searches
// for.
QString suggestedRepliesInstruction()
{
    return QStringLiteral("To offer a choice of a few next steps, end with a block that opens with ```choices and "
                          "closes with ```, one short option per line; each becomes a button that answers for the "
                          "user.");
}

// Returns nullopt, not an empty string, when no instructions are to be sent. The user's prompt
// comes last, and one made only of whitespace adds nothing.
std::optional<QString> systemInstructions(const std::optional<QString>& systemPrompt, bool enabled, bool suggestedReplies,
                                          const std::optional<AIModelSelection>& model)
{
    if (!enabled)
        return std::nullopt;
    if (model && model->kind == AIModelSelection::Case::appleIntelligence)
        return std::nullopt;
    QStringList parts{builtInAssistantText()};
    if (suggestedReplies)
        parts << suggestedRepliesInstruction();
    const QString prompt = systemPrompt ? trimAll(*systemPrompt) : QString();
    if (!prompt.isEmpty())
        parts << prompt;
    return parts.join(QStringLiteral("\n\n"));
}

// For "Hi\n```choices\nA\nB\n```" the marker is at 3, the body holds A and B, and the text left is
// "Hi". A block with no closing fence runs to the end of the answer. The block leaves the text
// even when none of its lines qualifies as a choice.
ExtractedChoices extractChoices(const QString& answer)
{
    const qsizetype at = answer.lastIndexOf(kOpeningMarker);
    // A marker in the middle of a sentence is prose about the syntax, not a block.
    const bool startsLine = at == 0
        || (at > 0 && answer[at - 1] == u'\n' && !(at > 1 && answer[at - 2] == u'\r'));
    if (at >= 0 && startsLine) {
        const QString rest = answer.mid(at + kOpeningMarker.size());
        const qsizetype close = rest.indexOf(kFence);
        const QString body = close < 0 ? rest : rest.left(close);
        const QString tail = close < 0 ? QString() : rest.mid(close + kFence.size());
        const QStringList choices = keptChoices(splitAtLineBreaks(body));
        QStringList pieces;
        for (const QString& piece : {trimAll(answer.left(at)), trimAll(tail)})
            if (!piece.isEmpty())
                pieces << piece;
        return {dropDanglingFence(pieces.join(QStringLiteral("\n\n"))), choices.mid(0, kMaxChoices)};
    }
    if (auto heading = extractHeadingChoices(answer))
        return *heading;
    return {answer, {}};
}

} // namespace kv

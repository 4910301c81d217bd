#include "snippets/injection/injection_target.h"

#include "platform/paste_chord.h"
#include "snippets/snippet_template_engine.h"

#include <QTextBoundaryFinder>

namespace kv {

namespace {

// UTF-16 positions of the grapheme boundaries of `text`, from the start.
std::vector<qsizetype> boundaries(const QString& text)
{
    std::vector<qsizetype> out{0};
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype p;
    while ((p = finder.toNextBoundary()) != -1)
        out.push_back(p);
    return out;
}

} // namespace

KeywordRangeResult keywordRange(const QString& text, TextRange selection, const QString& keyword)
{
    if (selection.length != 0 || selection.location < 0 || selection.location > text.size())
        return {KeywordRangeResult::Kind::mismatch, {}};
    const QString before = text.left(selection.location);
    const std::vector<qsizetype> marks = boundaries(before);
    if (marks.back() != before.size()) // the caret is inside a character
        return {KeywordRangeResult::Kind::mismatch, {}};
    const int characters = int(marks.size()) - 1;
    const int wanted = SnippetTemplateEngine::characterCount(keyword);
    if (characters < wanted)
        return {KeywordRangeResult::Kind::notYet, {}};
    const qsizetype start = marks[std::size_t(characters - wanted)];
    if (before.mid(start).toLower() == keyword.toLower())
        return {KeywordRangeResult::Kind::found, {start, before.size() - start}};
    // The keys after the keyword are held, so a field that ends in the keyword's first
    // characters has not taken its last keys yet (a busy program reads its keys late): it is
    // asked again rather than taken for the user having typed something else.
    const std::vector<qsizetype> keywordMarks = boundaries(keyword);
    for (int typed = wanted - 1; typed >= 1; --typed) {
        const qsizetype from = marks[std::size_t(characters - typed)];
        if (before.mid(from).toLower() == keyword.left(keywordMarks[std::size_t(typed)]).toLower())
            return {KeywordRangeResult::Kind::notYet, {}};
    }
    return {KeywordRangeResult::Kind::mismatch, {}};
}

qsizetype caretOffset(const QString& text, std::optional<int> moveBack)
{
    const std::vector<qsizetype> marks = boundaries(text);
    const int characters = int(marks.size()) - 1;
    int n = moveBack && *moveBack > 0 ? *moveBack : 0;
    n = std::min(n, characters);
    return marks[std::size_t(characters - n)];
}

KeywordRangeResult replacementRange(const InjectableTextView& view, const std::optional<QString>& keyword, int deleteCount)
{
    const TextRange selection{view.selectionStart(), view.selectionLength()};
    if (deleteCount <= 0)
        return {KeywordRangeResult::Kind::found, selection};
    if (!keyword || SnippetTemplateEngine::characterCount(*keyword) != deleteCount)
        return {KeywordRangeResult::Kind::mismatch, {}};
    return keywordRange(view.text(), selection, *keyword);
}

void insertIntoView(InjectableTextView& view, const QString& text, TextRange range, std::optional<int> moveBack)
{
    view.replace(range.location, range.length, text, range.location + caretOffset(text, moveBack));
}

bool isTerminalWindow(const DesktopWindow& window)
{
    return isTerminalChord(pasteChordFor(window.applicationName));
}

} // namespace kv

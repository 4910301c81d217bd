/*
 * Holds the form state for creating or editing one snippet. The fields start from the stored
 * record, or keep their defaults when there is none, and edits stay in the session until
 * makeSnippet builds a Snippet from them. Placeholder insertion and focus moves act on the same
 * state through the setters.
 */
#include "snippets/snippet_editor_session.h"

#include "snippets/snippet_template_engine.h"

#include <QTextBoundaryFinder>

namespace kv {

namespace {

// Trimmed of white space and line breaks at both ends.
QString trimmed(const QString& value)
{
    return value.trimmed();
}

// The UTF-16 offset of the character (grapheme) with that index, the end when past it.
qsizetype offsetOfCharacter(const QString& text, int index)
{
    // Counts graphemes, not code units: in "e" plus a combining accent plus "x", index 1 gives
    // offset 2. An index of zero or less gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < index) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        position = next;
        ++count;
    }
    return position;
}

} // namespace

SnippetEditorSession::SnippetEditorSession(std::optional<StoredSnippet> record) : m_record(std::move(record))
{
    if (!m_record)
        return;
    const Snippet& snippet = m_record->snippet;
    m_name = snippet.name;
    m_keyword = snippet.keyword.value_or(QString());
    m_text = snippet.text;
    m_isEnabled = snippet.isEnabled;
    m_showsConfirmation = snippet.showsConfirmation;
}

bool SnippetEditorSession::canSave() const
{
    // A name of white space alone blocks saving, and so does a save still running.
    return !m_isSaving && !trimmed(m_name).isEmpty();
}

Snippet SnippetEditorSession::makeSnippet() const
{
    Snippet snippet;
    snippet.name = trimmed(m_name);
    // Unlike name and keyword, the text keeps its outer white space.
    snippet.text = m_text;
    const QString keyword = trimmed(m_keyword);
    snippet.keyword = keyword.isEmpty() ? std::nullopt : std::optional(keyword);
    snippet.isEnabled = m_isEnabled;
    snippet.showsConfirmation = m_showsConfirmation;
    // The form has no pin field, so the record's pin is carried over; without this an edit would
    // unpin the snippet.
    snippet.isPinned = m_record && m_record->snippet.isPinned;
    return snippet;
}

void SnippetEditorSession::moveFocus(bool backward)
{
    if (!m_focused)
        return;
    const int position = int(*m_focused);
    // Adding kFieldCount - 1 steps back without going negative: from position 0 it wraps to the
    // last field.
    const int next = backward ? (position + kFieldCount - 1) % kFieldCount : (position + 1) % kFieldCount;
    setFocusedField(Field(next));
}

void SnippetEditorSession::insertPlaceholder(const QString& token)
{
    QString text = m_text;
    int before = 0;
    // No selection, several ranges or a range outside the text all fall back to appending at the
    // end.
    if (m_selection && m_selection->ranges.size() == 1 && m_selection->ranges.front().location >= 0
        && m_selection->ranges.front().length >= 0
        && m_selection->ranges.front().location + m_selection->ranges.front().length <= text.size()) {
        const Range range = m_selection->ranges.front();
        before = SnippetTemplateEngine::characterCount(text.left(range.location));
        text.replace(range.location, range.length, token);
    } else {
        before = SnippetTemplateEngine::characterCount(text);
        text.append(token);
    }
    setText(text);
    setSelection(Selection::caret(offsetOfCharacter(text, before + SnippetTemplateEngine::characterCount(token))));
    if (m_focused != Field::template_)
        setFocusedField(Field::template_);
}

} // namespace kv

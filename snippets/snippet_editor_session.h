#pragma once
// One run of the snippet editor: the values being edited, the selection in the template, the
// focused field, the last save error and whether a save is running. The coordinator makes it,
// saves it and drops it; the form edits it. Observers hear of every real change. Main thread.

#include "platform/observable.h"
#include "snippets/snippet.h"

#include <optional>
#include <vector>

namespace kv {

class SnippetEditorSession : public ObservedFields {
public:
    // Declaration order is the focus order.
    enum class Field { template_, name, keyword, enabled, confirmation };
    static constexpr int kFieldCount = 5;

    // Ranges of the template in UTF-16 offsets; an empty range is a caret.
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Selection {
        std::vector<Range> ranges;
        static Selection caret(qsizetype at) { return Selection{{Range{at, 0}}}; }
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    explicit SnippetEditorSession(std::optional<StoredSnippet> record);

    const std::optional<StoredSnippet>& record() const { return m_record; }
    const QString& name() const { return m_name; }
    const QString& keyword() const { return m_keyword; }
    const QString& text() const { return m_text; }
    bool isEnabled() const { return m_isEnabled; }
    bool showsConfirmation() const { return m_showsConfirmation; }
    const std::optional<Selection>& selection() const { return m_selection; }
    const std::optional<Field>& focusedField() const { return m_focused; }
    const std::optional<QString>& errorMessage() const { return m_error; }
    bool isSaving() const { return m_isSaving; }

    void setName(const QString& value) { assign(m_name, value); }
    void setKeyword(const QString& value) { assign(m_keyword, value); }
    void setText(const QString& value) { assign(m_text, value); }
    void setIsEnabled(bool value) { assign(m_isEnabled, value); }
    void setShowsConfirmation(bool value) { assign(m_showsConfirmation, value); }
    void setSelection(const std::optional<Selection>& value) { assign(m_selection, value); }
    void setFocusedField(const std::optional<Field>& value) { assign(m_focused, value); }
    void setErrorMessage(const std::optional<QString>& value) { assign(m_error, value); }
    void setIsSaving(bool value) { assign(m_isSaving, value); }

    // A name that is not blank, and no save running.
    bool canSave() const;
    Snippet makeSnippet() const;
    // Wraps round the five fields; nothing without a focused field.
    void moveFocus(bool backward);
    // Puts the token at the selection (replacing one selected range), else at the end; the
    // caret follows the token and the template takes the focus.
    void insertPlaceholder(const QString& token);

private:
    std::optional<StoredSnippet> m_record;
    QString m_name;
    QString m_keyword;
    QString m_text;
    bool m_isEnabled = true;
    bool m_showsConfirmation = false;
    std::optional<Selection> m_selection;
    std::optional<Field> m_focused = Field::template_;
    std::optional<QString> m_error;
    bool m_isSaving = false;
};

} // namespace kv

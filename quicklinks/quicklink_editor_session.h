#pragma once
// One run of the quicklink editor: the values being edited, the focused control, the cursor in
// the link field and the last save error. The coordinator makes it, saves it and drops it.
// Observers hear of every real change. Main thread.

#include "platform/observable.h"
#include "quicklinks/quicklink.h"

#include <optional>

namespace kv {

class QuicklinkEditorSession : public ObservedFields {
public:
    enum class Field { link, name, icon, application, rootSearch, pin };
    static constexpr int kFieldCount = 6;
    // An insertion point has length 0; several ranges are not kept by the link field.
    struct Selection {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    explicit QuicklinkEditorSession(std::optional<Quicklink> original);

    const std::optional<Quicklink>& original() const { return m_original; }
    const QUuid& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& link() const { return m_link; }
    const std::optional<QString>& iconSymbol() const { return m_iconSymbol; }
    const std::optional<QString>& openWithBundleID() const { return m_openWith; }
    bool showsInRootSearch() const { return m_showsInRootSearch; }
    bool isPinned() const { return m_isPinned; }
    const std::optional<Selection>& selection() const { return m_selection; }
    const std::optional<Field>& focusedField() const { return m_focused; }
    const std::optional<QString>& errorMessage() const { return m_error; }

    void setName(const QString& value) { assign(m_name, value); }
    void setLink(const QString& value) { assign(m_link, value); }
    void setIconSymbol(const std::optional<QString>& value) { assign(m_iconSymbol, value); }
    void setOpenWithBundleID(const std::optional<QString>& value) { assign(m_openWith, value); }
    void setShowsInRootSearch(bool value) { assign(m_showsInRootSearch, value); }
    void setIsPinned(bool value) { assign(m_isPinned, value); }
    void setSelection(const std::optional<Selection>& value) { assign(m_selection, value); }
    void setFocusedField(const std::optional<Field>& value) { assign(m_focused, value); }
    void setErrorMessage(const std::optional<QString>& value) { assign(m_error, value); }

    bool canSave() const;
    Quicklink makeQuicklink(const QDateTime& now) const;
    void moveFocus(bool backward);
    // Puts a placeholder at the cursor (replacing a selected range), else at the end.
    void insert(const QString& text);

private:
    std::optional<Quicklink> m_original;
    QUuid m_id;
    QString m_name;
    QString m_link;
    std::optional<QString> m_iconSymbol;
    std::optional<QString> m_openWith;
    bool m_showsInRootSearch = true;
    bool m_isPinned = false;
    std::optional<Selection> m_selection;
    std::optional<Field> m_focused = Field::link;
    std::optional<QString> m_error;
};

} // namespace kv

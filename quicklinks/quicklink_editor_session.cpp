/*
 * Keeps the edited values of a quicklink apart from the stored one and joins them again on
 * request. The constructor copies the original's fields or draws a new id, setters change the
 * copies, and makeQuicklink adds the enabled state and creation time. It does not ask canSave, so
 * a caller has to.
 */
#include "quicklinks/quicklink_editor_session.h"

namespace kv {

QuicklinkEditorSession::QuicklinkEditorSession(std::optional<Quicklink> original) : m_original(std::move(original))
{
    if (m_original) {
        m_id = m_original->id;
        m_name = m_original->name;
        m_link = m_original->link;
        m_iconSymbol = m_original->iconSymbol;
        m_openWith = m_original->openWithBundleID;
        m_showsInRootSearch = m_original->showsInRootSearch;
        m_isPinned = m_original->isPinned();
    } else {
        m_id = QUuid::createUuid();
    }
}

bool QuicklinkEditorSession::canSave() const
{
    return !m_name.trimmed().isEmpty() && !m_link.trimmed().isEmpty();
}

Quicklink QuicklinkEditorSession::makeQuicklink(const QDateTime& now) const
{
    Quicklink q;
    q.id = m_id;
    q.name = m_name;
    q.link = m_link;
    q.openWithBundleID = m_openWith;
    q.iconSymbol = m_iconSymbol;
    q.showsInRootSearch = m_showsInRootSearch;
    q.isEnabled = m_original ? m_original->isEnabled : true;
    if (m_isPinned)
        q.pinnedAt = m_original && m_original->pinnedAt ? *m_original->pinnedAt : now;
    q.createdAt = m_original ? m_original->createdAt : now;
    return q;
}

void QuicklinkEditorSession::moveFocus(bool backward)
{
    const int position = m_focused ? int(*m_focused) : 0;
    // Adding kFieldCount - 1 steps back without a negative remainder: from link, (0 + 5) % 6 is 5,
    // pin. No focus counts as link.
    const int next = (position + (backward ? kFieldCount - 1 : 1)) % kFieldCount;
    setFocusedField(Field(next));
}

void QuicklinkEditorSession::insert(const QString& text)
{
    qsizetype offset = m_link.size();
    QString link = m_link;
    // A range that no longer fits the link is ignored, and the text goes to the end.
    if (m_selection && m_selection->location >= 0 && m_selection->length >= 0
        && m_selection->location + m_selection->length <= link.size()) {
        offset = m_selection->location;
        link.replace(offset, m_selection->length, text);
    } else {
        link.append(text);
    }
    // The caret first: a link field brought up to date by the new link puts its caret there.
    setSelection(Selection{offset + text.size(), 0});
    setLink(link);
    if (m_focused != Field::link)
        setFocusedField(Field::link);
}

} // namespace kv

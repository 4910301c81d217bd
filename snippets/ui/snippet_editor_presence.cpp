/*
 * Turns changes of the palette's state and of the coordinator's current session into a form
 * appearing or disappearing. Both watches lead to update(), which compares the session that should
 * be on screen with m_session and ends the old one before starting the new. While a session is
 * shown, its saving flag going up starts a save through the coordinator.
 */
#include "snippets/ui/snippet_editor_presence.h"

#include "palette/core/palette_state.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/snippet_editor_session.h"

namespace kv {

SnippetEditorPresence::SnippetEditorPresence(PaletteState& palette, SnippetCoordinator& coordinator)
    : m_palette(palette), m_coordinator(coordinator)
{
    m_paletteWatch = m_palette.observeChanges([this](const PaletteState::Changes& changes) {
        using P = PaletteState::Property;
        if (changes.contains(P::mode) || changes.contains(P::isVisible))
            update();
        // Each new focus request of the palette finds the form still editing.
        if (m_session && changes.contains(P::focusToken) && !m_palette.isEditingField())
            m_palette.setIsEditingField(true);
    });
    m_editorWatch = m_coordinator.editor.observe([this](const std::shared_ptr<SnippetEditorSession>&) { update(); });
    update();
}

// The watches go first, so cancelling the save cannot call back through them into an object being
// destroyed.
SnippetEditorPresence::~SnippetEditorPresence()
{
    m_paletteWatch = {};
    m_editorWatch = {};
    m_sessionWatch = {};
    if (m_save)
        m_save->cancel();
}

void SnippetEditorPresence::update()
{
    std::shared_ptr<SnippetEditorSession> shown;
    if (m_palette.isVisible() && m_palette.mode() == PaletteMode::snippetEditor)
        shown = m_coordinator.editor.value();
    if (shown == m_session)
        return;
    if (m_session)
        disappear();
    if (shown)
        appear(std::move(shown));
}

void SnippetEditorPresence::appear(std::shared_ptr<SnippetEditorSession> session)
{
    m_session = std::move(session);
    // A session already saving when it is shown thus counts as a change in the direct call below,
    // and its save starts.
    m_wasSaving = false;
    m_sessionWatch = m_session->observe([this] { sessionChanged(); });
    if (!m_palette.isEditingField())
        m_palette.setIsEditingField(true);
    sessionChanged();
}

void SnippetEditorPresence::sessionChanged()
{
    // Only a change of the flag counts: false to true starts one save, further notices while it
    // stays true return here, and true to false drops the save's source.
    if (!m_session || m_session->isSaving() == m_wasSaving)
        return;
    m_wasSaving = m_session->isSaving();
    if (!m_wasSaving) {
        m_save.reset();
        return;
    }
    m_save.emplace();
    const std::shared_ptr<SnippetEditorSession> session = m_session;
    m_coordinator.performSave(session, m_save->token());
}

void SnippetEditorPresence::disappear()
{
    // Emptied first: clearing the editor below can re-enter update(), which then finds null on
    // both sides and returns.
    const std::shared_ptr<SnippetEditorSession> session = std::exchange(m_session, nullptr);
    m_sessionWatch = {};
    // A save still at the store finishes there, but nothing of its outcome is shown.
    if (m_save)
        m_save->cancel();
    m_save.reset();
    // After a move to another session the editor already holds the new one, which must stay.
    if (m_coordinator.editor.value() == session) {
        m_coordinator.editor.set(nullptr);
        // Hidden with the editor up: the next show must not open on a form without a session.
        if (!m_palette.isVisible() && m_palette.mode() == PaletteMode::snippetEditor && !m_palette.pop(false))
            m_palette.reset(PaletteMode::launcher);
    }
    if (m_palette.isEditingField())
        m_palette.setIsEditingField(false);
}

} // namespace kv

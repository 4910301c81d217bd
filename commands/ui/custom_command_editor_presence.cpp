/*
 * Works out which editor session is on screen from the palette's visibility and mode and the
 * coordinator's current editor, and acts when the answer changes. Both watches end in update(),
 * which releases the session that left before it takes up the one that came. The constructor runs
 * it once for an editor that is already open.
 */
#include "commands/ui/custom_command_editor_presence.h"

#include "commands/custom_command_coordinator.h"
#include "palette/core/palette_state.h"

namespace kv {

CustomCommandEditorPresence::CustomCommandEditorPresence(PaletteState& palette, CustomCommandCoordinator& coordinator)
    : m_palette(palette), m_coordinator(coordinator)
{
    m_paletteWatch = m_palette.observeChanges([this](const PaletteState::Changes& changes) {
        using P = PaletteState::Property;
        if (changes.contains(P::mode) || changes.contains(P::isVisible))
            update();
        // A changed focus token with the editing flag down raises the flag again while a session
        // is shown.
        if (m_session && changes.contains(P::focusToken) && !m_palette.isEditingField())
            m_palette.setIsEditingField(true);
    });
    m_editorWatch = m_coordinator.editor().observe([this](const std::shared_ptr<CustomCommandEditorSession>&) { update(); });
    update();
}

void CustomCommandEditorPresence::update()
{
    std::shared_ptr<CustomCommandEditorSession> shown;
    if (m_palette.isVisible() && m_palette.mode() == PaletteMode::customCommandEditor)
        shown = m_coordinator.editor().value();
    if (shown == m_session)
        return;
    // m_session is emptied first, so a notification that comes back into update() from the calls
    // below does not release the same session twice.
    if (const auto gone = std::exchange(m_session, nullptr)) {
        // A newer session is left alone.
        if (m_coordinator.editor().value() == gone) {
            m_coordinator.editor().set(nullptr);
            // Hidden with the editor up: the next show must not open on a form without a session.
            if (!m_palette.isVisible() && m_palette.mode() == PaletteMode::customCommandEditor && !m_palette.pop(true))
                m_palette.reset(PaletteMode::launcher);
        }
        if (m_palette.isEditingField())
            m_palette.setIsEditingField(false);
    }
    if (shown) {
        m_session = std::move(shown);
        if (!m_palette.isEditingField())
            m_palette.setIsEditingField(true);
    }
}

} // namespace kv

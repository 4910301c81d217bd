#pragma once
// The life of the snippet editor's form as the user sees it: from the moment the palette shows
// the editor for a session until the palette hides, leaves the editor or moves to another
// session. The form widget itself is rebuilt at every render, so what must outlive a render
// lives here: the palette knows a field is being edited, a requested save runs as this form's
// work (and is cancelled, its outcome never shown, when the form goes), and the session is
// released when the form goes. Main thread.

#include "platform/cancellation.h"
#include "platform/subscription.h"

#include <memory>
#include <optional>

namespace kv {

class PaletteState;
class SnippetCoordinator;
class SnippetEditorSession;

class SnippetEditorPresence {
public:
    SnippetEditorPresence(PaletteState& palette, SnippetCoordinator& coordinator);
    ~SnippetEditorPresence();
    SnippetEditorPresence(const SnippetEditorPresence&) = delete;
    SnippetEditorPresence& operator=(const SnippetEditorPresence&) = delete;

    // The session whose form is on screen, if any.
    std::shared_ptr<SnippetEditorSession> shownSession() const { return m_session; }

private:
    void update();
    void appear(std::shared_ptr<SnippetEditorSession> session);
    void disappear();
    void sessionChanged();

    PaletteState& m_palette;
    SnippetCoordinator& m_coordinator;
    std::shared_ptr<SnippetEditorSession> m_session;
    std::optional<CancellationSource> m_save;
    bool m_wasSaving = false;
    Subscription m_paletteWatch;
    Subscription m_editorWatch;
    Subscription m_sessionWatch;
};

} // namespace kv

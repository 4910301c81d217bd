#pragma once
// The life of the custom command editor's form as the user sees it: from the moment the palette
// shows the editor for a session until the palette hides or leaves the editor. The form widget is
// rebuilt at every render, so what must outlive a render lives here: while the form shows the
// palette knows a field is being edited, and when it goes its session (and the unsaved edits)
// go with it. Main thread.

#include "platform/subscription.h"

#include <memory>

namespace kv {

class CustomCommandCoordinator;
class CustomCommandEditorSession;
class PaletteState;

class CustomCommandEditorPresence {
public:
    CustomCommandEditorPresence(PaletteState& palette, CustomCommandCoordinator& coordinator);
    CustomCommandEditorPresence(const CustomCommandEditorPresence&) = delete;
    CustomCommandEditorPresence& operator=(const CustomCommandEditorPresence&) = delete;

private:
    void update();

    PaletteState& m_palette;
    CustomCommandCoordinator& m_coordinator;
    std::shared_ptr<CustomCommandEditorSession> m_session;
    Subscription m_paletteWatch;
    Subscription m_editorWatch;
};

} // namespace kv

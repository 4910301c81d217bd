#pragma once
// The keys every palette editor form answers the same way, whichever of its controls has the
// keyboard: Ctrl+Return (or Ctrl+Enter) saves and Escape leaves, both after the key's own
// handling has returned (saving or leaving takes the form away); Tab and Shift+Tab go to
// `moveFocus` for the controls it accepts. Installed as an event filter on the form's controls.
// While an input method composes in a control, those keys are the marked text's.

#include <QObject>

#include <functional>

namespace kv::kit {

class EditorKeys final : public QObject {
public:
    struct Actions {
        std::function<void()> save;
        std::function<void()> leave;
        // Takes Tab (false) or Shift+Tab (true) on a control; false leaves the key to it.
        std::function<bool(QObject* control, bool backward)> moveFocus;
    };
    EditorKeys(Actions actions, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Actions m_actions;
    QObject* m_composingIn = nullptr; // the control with an input method's marked text
};

} // namespace kv::kit

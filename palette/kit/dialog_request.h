#pragma once
// What a feature asks of the in-app dialog, the editors a dialog can carry, and the rules that
// decide what a key does, how wide the dialog is and how its buttons are ordered.

#include "platform/observable.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kv::kit {

enum class DialogTone { neutral, success, danger };

struct DialogAction {
    enum class Role { standard, destructive, cancel };
    QString title;
    Role role = Role::standard;
};

// Output volume being chosen in the "Set Volume" dialog.
struct VolumeState {
    double level = 0;
    bool muted = false;
    ObserverList<double> levelChanged;
    void setLevel(double value)
    {
        if (value == level)
            return;
        level = value;
        levelChanged.notify(level);
    }
};

// The arguments of a snippet being filled in before it is inserted.
struct SnippetArgument {
    QString name;
    QStringList options; // empty: free text
};
struct SnippetArgumentsState {
    std::vector<SnippetArgument> arguments;
    QStringList texts;
    std::vector<int> choices;
    std::optional<int> focusedIndex;
    ObserverList<std::optional<int>> focusChanged;
    ObserverList<int> choiceChanged; // the argument's index; told even when a move was clamped

    explicit SnippetArgumentsState(std::vector<SnippetArgument> args);
    bool allArgumentsHaveOptions() const;
    // False only for a lone argument without a name of its own.
    bool showsArgumentNames() const;
    void focusFirst();
    void moveFocus(bool backward);
    // Moves an option argument's choice, clamped to its options; free-text arguments stay.
    void moveChoice(int index, int delta);
    void setChoice(int index, int choice);
    void setFocusedIndex(std::optional<int> index) { setFocus(index); }
    // Name to value; a later argument of the same name wins.
    QMap<QString, QString> values() const;

private:
    void setFocus(std::optional<int> index);
};

// The text of a clipboard entry being edited.
struct ClipboardEditState {
    QString text;
};

using DialogAccessory = std::variant<std::monostate, std::shared_ptr<VolumeState>,
                                     std::shared_ptr<SnippetArgumentsState>, std::shared_ptr<ClipboardEditState>>;

struct DialogRequest {
    QString title;
    std::optional<QString> message;
    std::optional<QString> symbol;
    DialogTone tone = DialogTone::neutral;
    std::vector<DialogAction> actions;
    int defaultIndex = 0;
    int cancelIndex = 0;
    DialogAccessory accessory;
    // Shown at once over a screen the user may be typing in (that screen's own question): the
    // keys typed for the screen as the dialog comes up answer nothing, and their text still
    // reaches the screen's field. Return, Enter and Space choose once the keyboard has been still
    // for a moment.
    bool comesOverTyping = false;

    bool hasAccessory() const { return !std::holds_alternative<std::monostate>(accessory); }
    // The index Escape, a lost focus and a refused request answer. An index outside `actions`
    // falls back to the first action whose role is cancel, else -1 (nothing chosen): a bad index
    // must never turn a dismissal into the first, possibly destructive, action.
    int resolvedCancelIndex() const;
    // The index Return chooses, or -1 when `defaultIndex` names no action (Return then does nothing).
    int resolvedDefaultIndex() const;
};

enum class DialogKey { cancel, confirm, increment, decrement, tab, backtab };

struct DialogKeyPress {
    int key = 0;              // Qt::Key
    bool ctrl = false;        // the Command key of the original design
    bool shift = false;
    bool composing = false;   // an input method is composing in the focused text
};
struct DialogKeyFlags {
    bool handlesArrowKeys = false;
    bool handlesTabKey = false;
    bool acceptsLineBreaks = false;
};
// The key a dialog panel takes over, or nothing when the key goes on to the focused control.
std::optional<DialogKey> mapDialogKey(const DialogKeyPress& press, const DialogKeyFlags& flags);
DialogKeyFlags dialogKeyFlags(const DialogAccessory& accessory);

// Volume moves in steps of 0.05 and snaps to that grid on the first step.
double steppedVolume(double level, bool increment);

// Width before any placement, already scaled.
double dialogWidth(const DialogAccessory& accessory, double scale);
double dialogCornerRadius(double scale);
// Height of dialog buttons and dialog text fields.
double dialogControlHeight(double scale);

// Button indices in display order: with one or two actions a cancel-role button comes first.
std::vector<int> dialogButtonOrder(const std::vector<DialogAction>& actions);
// Key caps shown when hovering a button.
QStringList dialogButtonKeyCaps(const DialogRequest& request, int index);

enum class ModalButtonRole { standard, primary, cancel, destructive };
ModalButtonRole dialogButtonRole(const DialogRequest& request, int index);

} // namespace kv::kit

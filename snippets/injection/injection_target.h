#pragma once
// Where inserted text goes: one of the program's own text views, another program's window, or,
// where the desktop names no window (GNOME on Wayland), whatever app is in front once our own
// windows have let the keyboard go.
// An external target is a window and its process, never a program name alone (X11 windows
// often lack one); it is ready while that window is still the active one. The keyword search
// and the caret arithmetic here are shared with the accessibility replacement.

#include "platform/window_system.h"

#include <QString>

#include <memory>
#include <optional>

namespace kv {

// A text view of this program that takes injected text (the chat composer, the note editor).
class InjectableTextView {
public:
    virtual ~InjectableTextView() = default;
    virtual QString text() const = 0;
    // UTF-16 offsets.
    virtual qsizetype selectionStart() const = 0;
    virtual qsizetype selectionLength() const = 0;
    virtual bool isEditable() const = 0;
    // Replaces [start, start+length) by `text` through the view's own editing (undo applies),
    // then puts the caret at `caret`, focused and scrolled into view.
    virtual void replace(qsizetype start, qsizetype length, const QString& text, qsizetype caret) = 0;
    // Gives the view the keyboard in its window (after a use meant for it was given up).
    virtual void takeFocus() {}
};

struct InjectionTarget {
    enum class Kind { external, ownEditor, appInFront };
    Kind kind = Kind::external;
    DesktopWindow window;                     // external
    std::shared_ptr<InjectableTextView> view; // ownEditor

    static InjectionTarget external(DesktopWindow window) { return {Kind::external, std::move(window), nullptr}; }
    static InjectionTarget appInFront() { return {Kind::appInFront, {}, nullptr}; }
    // A queued delivery may outlive the editor it was meant for: the view answers for that
    // itself (an editor that went away is no longer editable), so a target keeps it alive.
    static InjectionTarget ownEditor(std::shared_ptr<InjectableTextView> view) { return {Kind::ownEditor, {}, std::move(view)}; }
    // A view the caller keeps alive for as long as the target is used.
    static InjectionTarget ownEditor(InjectableTextView& view)
    {
        return {Kind::ownEditor, {}, std::shared_ptr<InjectableTextView>(std::shared_ptr<void>(), &view)};
    }
};

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct KeywordRangeResult {
    enum class Kind { found, notYet, mismatch };
    Kind kind = Kind::mismatch;
    TextRange range; // found
    friend bool operator==(const KeywordRangeResult&, const KeywordRangeResult&) = default;
};

// The typed keyword right before the caret (letter case ignored), counted in characters,
// answered in UTF-16 units.
KeywordRangeResult keywordRange(const QString& text, TextRange selection, const QString& keyword);
// UTF-16 length of `text` without its last `moveBack` characters.
qsizetype caretOffset(const QString& text, std::optional<int> moveBack);

// The range an own view replaces: the selection, or the keyword before the caret.
KeywordRangeResult replacementRange(const InjectableTextView& view, const std::optional<QString>& keyword, int deleteCount);
void insertIntoView(InjectableTextView& view, const QString& text, TextRange range, std::optional<int> moveBack);

// Terminals (platform/paste_chord.h) copy with Ctrl+Shift+C, since Ctrl+C interrupts there.
bool isTerminalWindow(const DesktopWindow& window);

} // namespace kv

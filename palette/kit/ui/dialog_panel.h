#pragma once
// The one in-app dialog of the process: a floating panel above the palette that shows a
// DialogRequest and answers its caller with the index of the chosen action.

#include "palette/kit/dialog_request.h"
#include "palette/kit/kit_environment.h"
#include "platform/scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QWindow;

namespace kv::kit {

// Top-left of a dialog in Qt's y-down coordinates: centred horizontally, 8 % of the visible
// height above the vertical centre.
QPoint dialogOrigin(const QRect& visibleFrame, const QSize& size);

class DialogPanel : public QWidget {
    Q_OBJECT
public:
    DialogPanel(QWidget* content, double cornerRadius, KitEnvironment& environment);
    ~DialogPanel() override;

    std::function<void(DialogKey)> onKey;
    std::function<void()> onResignKey;
    DialogKeyFlags flags;

    // Puts keyboard focus into the first editable text field or text area, if any.
    bool focusFirstTextInput();
    // Routes a key press as the panel would; true when the panel consumed it.
    bool handleKeyPress(int key, Qt::KeyboardModifiers modifiers);
    // Keys that come within `pause` of the panel's showing or taking the keyboard, or of the key before them, are taken
    // for typing meant for the screen under it: Return, Enter and Space then choose nothing (the
    // focused button included), and the text typed (letters, spaces, Backspace) goes on to
    // `typedInto`, the field that had the keyboard, so no word is lost. The first key after a
    // pause that long answers as usual.
    void holdAnswersWhileTyping(Scheduler& scheduler, Duration pause, QWidget* typedInto);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    // Whether the key (a press, or the release of one held) is typing the panel takes no answer from.
    bool holdsTypedAnswer(const QKeyEvent& key);

    double m_radius;
    KitEnvironment& m_environment;
    ScheduledTask m_typingPause;
    Duration m_typingPauseLength{};
    bool m_typing = false;
    bool m_hadKeyboard = false;
    int m_heldAnswerKey = 0;
    QPointer<QWidget> m_typedInto;
};

// The fixed height of a snippet argument's option list: 36 per option, five and a half at most,
// less 2 (each length scaled and rounded first).
int snippetOptionListHeight(int optionCount, double scale);

class DialogView : public QWidget {
    Q_OBJECT
public:
    DialogView(const DialogRequest& request, double width, std::function<void(int)> onChoose,
               KitEnvironment& environment, Scheduler& scheduler, QWidget* parent = nullptr);
    // Buttons in display order, for tests and focus handling.
    QList<QAbstractButton*> buttons() const { return m_buttons; }
    bool buttonsStacked() const { return m_stacked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAbstractButton*> m_buttons;
    QList<int> m_indices;
    bool m_stacked = false;
    bool m_tookFirstFocus = false;
    int m_defaultIndex = -1;
    bool m_hasAccessory = false;
};

class DialogController : public QObject {
    Q_OBJECT
public:
    using ScreenProvider = std::function<std::optional<QRect>()>;
    DialogController(KitEnvironment& environment, Scheduler& scheduler, std::function<void(bool)> onPresentationChanged,
                     ScreenProvider screenUnderMouse = {});
    ~DialogController() override;

    // Shows the request and calls `done` with the chosen index. While another dialog is on
    // screen the request is not shown: `done` gets its cancel index at once.
    void present(const DialogRequest& request, std::function<void(int)> done);

    void chooseVolume(float current, std::function<void(std::optional<float>)> done);
    void askSnippetArguments(const QString& title, std::vector<SnippetArgument> arguments,
                             std::function<void(std::optional<QMap<QString, QString>>)> done);
    void editClipboardText(const QString& text, std::function<void(std::optional<QString>)> done);

    // Takes the dialog on screen away as its cancel action would, when the question it asks no
    // longer matters.
    void dismiss();

    bool isPresenting() const { return static_cast<bool>(m_continuation); }
    DialogPanel* panel() const { return m_panel; }
    // The window a dialog belongs to while it shows (the palette), if any: a Wayland compositor
    // stacks a dialog above its parent, where the dialog otherwise opens behind a floating palette.
    std::function<QWindow*()> transientParent;
    void handleKey(DialogKey key);

private:
    void show(const DialogRequest& request);
    void finish(int index);

    KitEnvironment& m_environment;
    Scheduler& m_scheduler;
    std::function<void(bool)> m_onPresentationChanged;
    ScreenProvider m_screen;
    QPointer<DialogPanel> m_panel;
    std::optional<DialogRequest> m_request;
    std::function<void(int)> m_continuation;
};

// Carries one dialog answer to an awaiting coroutine (see dialog_async.h).
class DialogAnswer : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered(int index);
};

} // namespace kv::kit

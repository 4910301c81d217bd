#pragma once
// The notes window: a frameless tool window kept above other windows, with the note's title,
// buttons for a new note and for search, the editor, and the note switcher over its top. It
// takes the keyboard when shown and hands it back to the window that had it when hidden. It
// shows what the coordinator and the store hold and forwards keys and clicks to them.

#include "notes/notes_coordinator.h"
#include "notes/ui/note_text_view.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QSizeGrip;
class QVariantAnimation;
class QLineEdit;
class QPushButton;
class QListWidget;

namespace kv {

class NoteSwitcherView;
class NoteBarButton;
class NoteFormattingBar;
class NoteHeadingMenu;

class NotesPanel final : public QWidget, public NotesWindowHost {
public:
    struct Hooks {
        // Called before the panel first takes the keyboard, and after it is hidden.
        std::function<void()> rememberFocus;
        std::function<void()> restoreFocus;
        // Whether the user has gone on to a third window since the panel came up; asked before
        // it hides, and focus is then left there.
        std::function<bool()> focusMovedElsewhere;
        // Called just before the hidden panel maps.
        std::function<void(QWidget&)> aboutToMap;
        // Keeps the mapped window above others on every workspace.
        std::function<void(QWidget&)> keepAbove;
        std::function<void(const QString& path, bool isFolder)> reveal;
        std::function<bool()> rendersMarkdown;
        std::function<void(const QString& address)> openLink;
        // The snap to the corner slides when animations are on.
        std::function<bool()> animationsEnabled;
        // The room (without panels and docks) of the screen the user works on, where the panel
        // first opens when it has no saved frame; none: the primary screen's.
        std::function<std::optional<QRect>()> workingScreen;
        // Where the user left the panel, kept across launches (Qt's saved geometry).
        std::function<std::optional<QByteArray>()> savedFrame;
        std::function<void(const QByteArray&)> saveFrame;
        // The keyboard on the desktop: whether the panel has it (asked of the display server),
        // asking the window manager to give it to the mapped panel (false while not mapped),
        // and taking it directly when the window manager did not. Unset where the desktop does
        // not know the panel by Qt's id for it (Wayland): the compositor gives it the keyboard.
        std::function<bool(QWidget&)> hasKeyboard;
        std::function<bool(QWidget&)> activate;
        std::function<void(QWidget&)> takeKeyboard;
        // Text typed for the panel while another window of the program still had the keyboard;
        // asked once each time the panel becomes the active window.
        std::function<QString()> takeTypedAhead;
        // Whether a compositor draws the window's transparent pixels: the card's corners are
        // then left clear, as a mask cuts no shape from a Wayland window.
        std::function<bool()> drawsTransparency;
    };

    NotesPanel(NotesCoordinator& coordinator, Hooks hooks);
    ~NotesPanel() override;

    // NotesWindowHost
    bool isPanelVisible() const override { return isVisible(); }
    void showPanel(bool focusEditor) override;
    void hidePanel(bool handsFocusBack) override;
    void showSwitcher() override;
    void closeSwitcher(bool restoresFocus) override;
    void revealInFileManager(const QString& path, bool isFolder) override;
    void showHeadingMenu() override;
    void hideHeadingMenu() override;
    void performEditorAction(const NoteEditAction& action) override;
    void fitToNote() override;
    // Moves the panel into the top-right corner of its screen's free area.
    void snapToCorner();

    NoteTextView& editor() { return *m_editor; }
    QWidget& findBar() { return *m_findBar; }
    NoteFormattingBar& formattingBar() { return *m_formattingBar; }
    NoteHeadingMenu& headingMenu() { return *m_headingMenu; }
    QWidget& switcher();
    // Where the switcher's window goes over the panel as it is now.
    QRect switcherFrame() const;
    QAbstractButton& fitButton();
    void applyMarkdownSetting();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyShades();
    void handleEscape();
    bool handleChord(QKeyEvent* event);
    void scheduleFit();
    void placeSwitcher();
    void scheduleFrameSave();
    void saveFrame();

    NotesCoordinator& m_coordinator;
    NotesStore& m_store;
    Hooks m_hooks;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_titleRow = nullptr;
    QWidget* m_bottomBar = nullptr;
    QLabel* m_noNotes = nullptr;
    QPushButton* m_emptyCreate = nullptr;
    NoteBarButton* m_fitButton = nullptr;
    NoteBarButton* m_newButton = nullptr;
    NoteBarButton* m_searchButton = nullptr;
    NoteBarButton* m_folderButton = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_findBar = nullptr;
    NoteTextView* m_editor = nullptr;
    NoteSwitcherView* m_switcher = nullptr;
    int m_switcherHeight = 240;
    NoteFormattingBar* m_formattingBar = nullptr;
    NoteHeadingMenu* m_headingMenu = nullptr;
    QSizeGrip* m_grip = nullptr;
    QVariantAnimation* m_snap = nullptr;
    bool m_fitScheduled = false;
    bool m_frameRestored = false;
    QTimer* m_frameSave = nullptr;
    QTimer* m_keyboardClaim = nullptr;
    int m_keyboardTries = 0;
    // Heights the panel asked for lately: a resize to any other is the user's.
    std::vector<int> m_requestedHeights;
    QPoint m_dragOffset;
    std::pair<quint64, QPointF> m_lastPress;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv

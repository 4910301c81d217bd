#pragma once
// The controller of the notes feature: every request to show notes goes through present(),
// which runs one load at a time and shows only the newest request; note operations from the
// switcher run one at a time; the store's failures become alerts, one at a time. The window
// is reached through NotesWindowHost so that this logic runs in tests without one. Main
// thread only.

#include "notes/note_editing.h"
#include "notes/notes_store.h"
#include "palette/kit/dialog_request.h"
#include "platform/cancellation.h"
#include "platform/observable.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kv {

// What the coordinator needs of the notes window.
class NotesWindowHost {
public:
    virtual ~NotesWindowHost() = default;
    virtual bool isPanelVisible() const = 0;
    // Brings the panel forward (making it on first use), remembering where focus was.
    virtual void showPanel(bool focusEditor) = 0;
    // Orders the panel out; with `handsFocusBack`, focus goes back to the window that had it
    // unless the user has gone on to a third window meanwhile.
    virtual void hidePanel(bool handsFocusBack) = 0;
    virtual void showSwitcher() = 0;
    virtual void closeSwitcher(bool restoresFocus) = 0;
    virtual void revealInFileManager(const QString& path, bool isFolder) = 0;
    // The heading menu's window over the formatting bar's heading button.
    virtual void showHeadingMenu() {}
    virtual void hideHeadingMenu() {}
    // Gives the editor the keyboard, then runs the command on its selection.
    virtual void performEditorAction(const NoteEditAction&) {}
    // Sets the panel's height to the note's, when fitting is on.
    virtual void fitToNote() {}
};

// The notes window's geometry, in screen coordinates with y growing downwards.
namespace notes_window {
inline constexpr qreal kMinimumWidth = 440;
inline constexpr qreal kMinimumHeight = 180;
inline constexpr qreal kMaximumFittedHeight = 860;
inline constexpr qreal kCornerInset = 40;

// A frame of unchanged size in the top-right corner of `container`, `inset` in from its right
// and top edges, or less when the room is smaller; a frame larger than the container is laid
// on its right and top edges.
QRectF cornerFrame(const QRectF& frame, const QRectF& container, qreal inset);
// The panel fitted to a text `textHeight` high below and above chrome `chromeHeight` high:
// between the minimum and the maximum height and never taller than `visible`; the top edge
// stays where it is unless that puts the bottom below `visible`. x and width do not change.
QRectF fittedFrame(const QRectF& panel, const QRectF& visible, qreal chromeHeight, qreal textHeight);
} // namespace notes_window

struct NotesPresentation {
    struct Create {
        QString source;
        friend bool operator==(const Create&, const Create&) = default;
    };
    struct Note {
        NoteID id;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct Editor {
        friend bool operator==(const Editor&, const Editor&) = default;
    };
    struct Search {
        friend bool operator==(const Search&, const Search&) = default;
    };
    std::variant<Create, Note, Editor, Search> value;
    friend bool operator==(const NotesPresentation&, const NotesPresentation&) = default;
};

struct NoteSwitcherRenameState {
    NoteID id;
    QString draft;
    friend bool operator==(const NoteSwitcherRenameState&, const NoteSwitcherRenameState&) = default;
};

class NotesCoordinator : public QObject {
public:
    struct Services {
        std::function<bool()> notesEnabled;
        // Shows or hides the three notes commands of the launcher.
        std::function<void(bool enabled)> setCommandsEnabled;
        std::function<void(kit::DialogRequest, std::function<void(int)>)> presentDialog;
        std::function<void(const QString&)> copyText;
        // The deep link of a note, none when it cannot be formed.
        std::function<std::optional<QString>(const NoteID&)> linkForNote;
        // The notes status item follows `wanted`.
        std::function<void(bool wanted)> updateMenuBarItem;
        std::function<bool()> showsInMenuBar;
        // Markdown rendering and the formatting bar are both switched on.
        std::function<bool()> formattingBarEnabled;
        // Whether the bar was left expanded, and remembering it.
        std::function<bool()> formattingBarExpanded;
        std::function<void(bool)> saveFormattingBarExpanded;
        // Whether the window follows the note's height, and remembering it.
        std::function<bool()> fitsWindowToNote;
        std::function<void(bool)> saveFitsWindowToNote;
        // The desktop asks for less motion: the formatting bar opens and closes at once.
        std::function<bool()> reducesMotion;
    };

    NotesCoordinator(NotesStore& store, Services services);
    ~NotesCoordinator() override;

    void setWindowHost(NotesWindowHost* host) { m_host = host; }
    NotesStore& store() { return m_store; }

    Observable<bool> isSwitcherPresented{false};
    Observable<std::optional<NoteID>> switcherSelection;
    Observable<std::optional<NoteSwitcherRenameState>> switcherRename;
    Observable<std::uint64_t> switcherFocusRevision{0};
    Observable<int> characterCount{0};
    Observable<int> wordCount{0};
    // The editor's count for the text it shows; the words are counted off the main thread and a
    // count for a text that changed meanwhile is dropped.
    void editorCharacterCountChanged(const QString& text, int count);

    // --- The formatting bar and the heading menu ---
    Observable<NoteFormatting> formatting;
    Observable<bool> isFormattingBarExpanded{false};
    Observable<bool> isHeadingMenuPresented{false};
    // Set by every press in the panel before the menu closes, so the heading button's own
    // press that closed the menu does not open it again.
    bool headingMenuWasOpenAtPress = false;
    bool formattingBarEnabled() const;
    bool reducesMotion() const { return m_services.reducesMotion && m_services.reducesMotion(); }
    void toggleFormattingBar();
    void toggleHeadingMenu();
    void dismissHeadingMenu();
    // A press anywhere in the notes panel.
    void panelPressed();
    void perform(const NoteEditAction& action);

    // --- The window's height ---
    Observable<bool> fitsWindowToNote{true};
    // The user changed the window's height: it keeps that height from now on.
    void stopFittingWindow();
    // "Fit Window to Note": the window follows the note's height again, at once.
    void fitWindowToNote();

    void applySettings();
    void updateMenuBarItem();
    void present(NotesPresentation presentation);
    void hide();
    // Launcher "Show Notes": hides the panel when it shows, else shows the editor.
    void toggle();
    void report(const NotesStore::Issue& issue);
    bool isPresentationCurrent(std::uint64_t generation) const;
    std::uint64_t presentationGeneration() const { return m_presentationGeneration; }
    bool isLoading() const { return m_loading; }

    // --- The switcher ---
    // The notes it lists: the search results while a query is typed, else every note.
    std::vector<NoteSummary> switcherItems() const;
    void showSwitcher();
    void closeSwitcher(bool restoresFocus);
    void setSearchQuery(const QString& query);
    void moveSwitcherSelection(int by);
    void openNote(const NoteID& id);
    void openSelectedNote();
    void beginRename(const NoteID& id);
    void setRenameDraft(const QString& draft);
    void commitRename();
    void cancelRename();
    void copyLink(const NoteID& id);
    // Asks, then moves the note to the Trash.
    void confirmDelete(const NoteID& id);
    void deleteSelectedNote();
    // Reveals the open note's file, or opens the folder when no note is open.
    void showInFileManager();

private:
    void runLoad(NotesPresentation presentation, std::uint64_t enablement);
    void show(NotesPresentation presentation);
    void ensureSwitcherSelection();
    // After a note operation returned with notes switched off: nothing is left running for them.
    void dropWorkWhenDisabled();
    void performOperation(std::function<void(std::uint64_t generation, std::function<bool()> isNewest)> operation);
    void nextIssue();

    NotesStore& m_store;
    Services m_services;
    NotesWindowHost* m_host = nullptr;
    std::optional<NotesPresentation> m_pendingPresentation;
    // Announced by a shortcut's request for the window, until the window is shown.
    std::shared_ptr<void> m_windowOnItsWay;
    bool m_loading = false;
    // Tells a load that notes were switched off and on again while it ran from the newest one.
    std::uint64_t m_loadID = 0;
    bool m_showingIssue = false;
    std::optional<NotesStore::Issue> m_pendingIssue;
    std::uint64_t m_enablementGeneration = 0;
    std::uint64_t m_presentationGeneration = 0;
    std::uint64_t m_operationID = 0;
    bool m_menuBarItemShown = false;
    CancellationSource m_wordCount;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kv

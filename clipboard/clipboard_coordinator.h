#pragma once
// What the user does with clipboard history entries outside the list: paste one into the
// window they came from, paste it as plain text, copy it, paste the history one entry after
// another, delete it all; and switching the history on and off as a whole. Main thread only.
//
// Pasting on X11: the palette hides handing focus back, the entry goes on the clipboard marked
// as our own, and only once the desktop confirms (within half a second) that the window we
// came from is active again is the paste keystroke posted (a terminal's own chord in
// terminals, platform/paste_chord.h). When it cannot be confirmed, or there is no window to
// paste into, the entry stays on the clipboard and the message HUD says so.

#include "platform/app_in_front_focus.h"
#include "clipboard/clipboard_filter.h"
#include "clipboard/clipboard_item.h"
#include "palette/core/palette_filters.h"
#include "palette/kit/dialog_request.h"
#include "platform/clock.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "platform/window_system.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <expected>
#include <memory>

#include <functional>
#include <optional>

namespace kv {

class ClipboardManager;
class ClipboardStore;
class PasteKeystroke;

// The palette as the clipboard actions reach it.
class ClipboardPaletteAccess {
public:
    virtual ~ClipboardPaletteAccess() = default;
    // The window that was active when the palette opened.
    virtual std::optional<DesktopWindow> previousWindow() const = 0;
    virtual bool isPanelVisible() const = 0;
    // Ends the palette's sessions and hides it; focus goes back to the previous window if asked.
    virtual void close(bool focusBack) = 0;
    virtual bool isShowingClipboard() const = 0;
    virtual QString query() const = 0;
    virtual ClipboardFilter filter() const = 0;
    virtual std::int64_t selection() const = 0;
    virtual void setSelection(std::int64_t selection) = 0;
    // Back to the launcher when the clipboard screen shows (history switched off).
    virtual void resetToLauncher() = 0;
    virtual void setFilter(ClipboardFilter filter) = 0;
    virtual void setQuery(const QString& query) = 0;
    // The list scrolls to the selected row.
    virtual void followSelection() = 0;
    // The palette stays up while the previous window has the keyboard; false when it cannot.
    virtual bool lendFocus() { return false; }
    // The palette takes the keyboard back after a lend.
    virtual void takeFocusBack() {}
    // The palette's preview window: shows the file (closes it when it already shows it), or
    // closes it when it is up. The palette stays open.
    virtual void toggleQuickLook(const QString& path, const QString& title) { (void)path, (void)title; }
    virtual void closeQuickLook() {}
};

// The entry as it goes on the clipboard, with the marker of our own writes; none when its image
// or file is gone.
std::optional<std::vector<PasteboardRepresentation>> clipboardRepresentations(const ClipboardItem& entry,
                                                                             const ClipboardStore& store);

class ClipboardCoordinator {
public:
    struct Services {
        ClipboardStore& store;
        ClipboardManager& manager;
        Pasteboard& pasteboard;
        PasteKeystroke& keystroke;
        WindowSystem& windows;
        Scheduler& scheduler;
        const Clock& clock;
        ClipboardPaletteAccess& palette;
        std::function<void(const QString&, kit::DialogTone)> showMessage;
        std::function<void(kit::DialogRequest, std::function<void(int)>)> presentDialog;
        // The launcher's two clipboard commands shown or hidden.
        std::function<void(bool hidden)> setCommandsHidden;
        // The text in an image or PDF entry (run off the main thread); empty for other entries.
        std::function<std::expected<QString, int>(const ClipboardItem&, const std::function<bool()>& cancelled)> extractText;
        // Shows a file selected in the file manager; opens a file with its default application.
        std::function<void(const QString& path)> reveal;
        std::function<void(const QString& path)> open;
        // Whether clipboard history travels to the user's other computers.
        std::function<bool()> isSynced;
        // A message with a progress indicator and no cancel action, replaced by the next one.
        std::function<void(const QString&)> showProgress;
        ClipDragPayload::LinkResolver linkURL;
        // Where the desktop names no window to paste into but lets keys reach the app in front
        // (GNOME on Wayland), whether one of our own windows still has the keyboard: the paste
        // goes out once none has. Unset elsewhere: without a window there is no paste.
        std::function<bool()> ownWindowHasKeyboard;
        // There, which objects having the focus are not yet the app in front's (ours, the
        // desktop's), as the accessibility bus tells: the paste waits for another's.
        AppInFrontFocus appInFrontFocus;
    };

    explicit ClipboardCoordinator(Services services);
    ~ClipboardCoordinator();

    void start(bool enabled, ClipboardRetention retention);
    void applyRetention(ClipboardRetention retention);

    void paste(const ClipboardItem& entry);
    void copy(const ClipboardItem& entry);
    void pastePlainText(const ClipboardItem& entry);
    // Paste and keep the palette open: the entry goes on the clipboard and keeps its row;
    // the previous window gets the keyboard for the paste and the palette takes it back once
    // that window fetched the entry (or after 2 s). Where focus cannot be lent the entry is
    // only copied, and the HUD says so.
    void pasteKeepingPaletteOpen(const ClipboardItem& entry);
    void pasteNext();
    void deleteAll();
    // An image entry's stored file or a file entry's file: shown in the file manager, opened;
    // a file entry's path copied as text (recorded as a new entry).
    void revealInFileManager(const ClipboardItem& entry);
    void open(const ClipboardItem& entry);
    // Deletes the entry; the preview window, which may show it, closes.
    void deleteEntry(const ClipboardItem& entry);
    // The entry's stored image or file in the palette's preview window.
    void quickLook(const ClipboardItem& entry);
    void copyPath(const ClipboardItem& entry);
    // Copies the words read from an image or PDF entry.
    void copyText(const ClipboardItem& entry);
    // What a row drags out; none (and the missing message) when its image or file is gone.
    std::optional<ClipDragPayload> dragPayload(const ClipboardItem& entry);
    // A dragged row was dropped on another program: the palette closes as after a paste.
    void dragEnded();
    // Edits a text entry in a dialog; the saved text becomes the clipboard's content.
    void editEntry(const ClipboardItem& entry);
    void clearHistory();

    // Keeps the selected entry selected when recognised-text matches refine a search on screen.
    void followSearchResults(const QString& query, const std::vector<ClipboardItem>& before,
                             const std::vector<ClipboardItem>& after);
    void selectEntry(const ClipboardItem& entry);
    void showMissingMessage(const ClipboardItem& entry);

    // Text another feature sends to the window the palette came from (an emoji, a symbol),
    // marked as our own so that the history does not record it: pasted there, pasted with the
    // palette kept open, or only copied. The history's own entries are not touched.
    void pasteText(const QString& text);
    void pasteTextKeepingPaletteOpen(const QString& text);
    void copyTextOnly(const QString& text);

private:
    bool writeOwnText(const QString& text);
    // Lends the keyboard to `target` for one paste and takes it back once the text was fetched.
    void pasteWithFocusLent(std::optional<DesktopWindow> target);
    struct PasteSequence {
        std::vector<QUuid> entryIDs;
        std::size_t nextIndex = 0;
        std::int64_t changeCount = 0;
        MonotonicTime lastPaste;
        // The same moment on the calendar, which goes on while the computer sleeps.
        WallTime lastPasteDate;
    };
    // An entry whose image or file is gone is not the same failure as a clipboard that
    // refused the write: each has its own sentence.
    enum class WriteOutcome { written, missing, refused };
    WriteOutcome writeToPasteboard(const ClipboardItem& entry);
    // Writes the entry, reading a stored image off the main thread; `done` gets the outcome.
    void writeLater(const ClipboardItem& entry, std::function<void(WriteOutcome)> done);
    // Writes and, when the clipboard refuses, says so; true when written.
    bool writeOrSay(std::vector<PasteboardRepresentation> representations);
    void reportWriteFailure(WriteOutcome outcome, const ClipboardItem& entry);
    // Writes the entry and, once written, moves it to the top, selects it and runs `then`; an
    // entry whose image or file is gone is reported instead.
    // The entry's file when it still exists; otherwise the missing message and none.
    std::optional<QString> resolveFilePath(const ClipboardItem& entry);
    void writeAndUse(const ClipboardItem& entry, std::function<void()> then);
    void continueSequence(PasteSequence sequence, std::optional<DesktopWindow> target, bool paletteVisible, MonotonicTime now,
                          WallTime date);
    // `posted` is told whether the paste keystroke went out.
    void deliverPaste(std::optional<DesktopWindow> target, std::function<void(bool)> posted = {});
    // The entry stays copied and the HUD says the window never took the keyboard.
    // "Copied to clipboard." with why the desktop posts no keys; none where it does.
    std::optional<QString> pasteRefusedMessage() const;
    void targetStayedAway(const std::function<void(bool)>& posted);
    void confirmAndPost(DesktopWindow target, MonotonicTime deadline, std::function<void(bool)> posted);
    void postToAppInFront(MonotonicTime deadline, std::function<void(bool)> posted);
    void endFrontFocusWait();
    void postNow(const QString& windowClass, const std::function<void(bool)>& posted);
    void postToFrontNow(const std::function<void(bool)>& posted);
    void keptAway(const std::function<void(bool)>& posted);
    void endFocusLoan();
    void switchOff();

    Services m_services;
    bool m_enabled = false;
    std::optional<PasteSequence> m_sequence;
    ScheduledTask m_pasteStep;
    // The paste waiting for the app in front to have the keyboard; a newer paste ends it.
    std::shared_ptr<bool> m_frontFocusWait;
    // While focus is lent for a paste that keeps the palette open: the wait for the window to
    // fetch the entry, and its time-out.
    Subscription m_loanFetch;
    ScheduledTask m_loanEnd;
    bool m_reportedOpenFailure = false;
    std::shared_ptr<std::atomic_bool> m_textTask;
    QObject m_context;
};

} // namespace kv

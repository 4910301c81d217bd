#pragma once
// Turns a chosen snippet into text somewhere: finds it, gathers what the template reads
// (clipboard history, the target's selection, the date), expands it, and hands the text to the
// text injector, or puts it on the clipboard. Every way of using a snippet ends here: a keyword
// typed in any window, a snippet's hot key, a launcher entry, the snippets screen. Main thread.

#include "clipboard/clipboard_item.h"
#include "palette/kit/dialog_request.h"
#include "snippets/injection/text_injector.h"
#include "snippets/snippet_editor_session.h"
#include "snippets/snippet_keyword_listener.h"
#include "snippets/snippet_template_engine.h"
#include "snippets/snippets_store.h"

#include <functional>
#include <optional>

namespace kv {

struct SnippetKeywordMatch {
    QString keyword;
    int deletionCount = 0;
    // The user's keys held back while the keyword is replaced (none: they were not held).
    std::shared_ptr<TypedKeyHold> heldKeys;
};

enum class SnippetMessageTone { neutral, success };

struct SnippetCoordinatorServices {
    using Tone = SnippetMessageTone;
    // The clipboard history's entries (empty while there is no history).
    std::function<std::vector<ClipboardItem>()> clipboardItems;
    // The plain text on the clipboard now, read off the main thread; `done` runs on it. None:
    // only the history counts.
    std::function<void(std::function<void(std::optional<QString>)> done)> readClipboardText;
    std::function<void(const QString& message, Tone tone)> showMessage;
    // Where typed text goes right now: the active window, unless it is one of ours.
    std::function<std::optional<InjectionTarget>()> currentTarget;
    std::function<bool()> snippetsEnabled;
    std::function<bool()> isPaletteVisible;
    // The window that was active before the palette, and hiding the palette (focus back).
    std::function<std::optional<InjectionTarget>()> paletteTarget;
    std::function<void(bool focusBack)> hidePalette;
    PasteboardAccess* pasteboard = nullptr;
    // Puts text on the clipboard once our windows have let the keyboard go, where the desktop
    // takes the clipboard only from the app with the keyboard (GNOME on Wayland: through
    // XWayland's); unset: `pasteboard` serves.
    std::function<bool(const QString& text)> copyWithoutKeyboard;
    std::function<QDateTime()> now;
    // The program's dialog; a request that cannot be shown answers its cancel index.
    std::function<void(kit::DialogRequest request, std::function<void(int)> answer)> present;
    std::function<bool()> isShowingDialog;
    // The palette as the snippets screen and the editor use it.
    std::function<bool()> isShowingLibrary;
    std::function<void(const std::optional<QString>& query)> showLibrary;
    std::function<void()> showEditor;
    std::function<bool()> isShowingEditor;
    // Back to the screen before the editor, else hides the palette (focus back) and resets it.
    std::function<void()> leaveEditor;
    // Selects the snippet in the snippets screen when it shows.
    std::function<void(const QString& snippetID)> selectInLibrary;
    // Shows the file selected in the file manager.
    std::function<void(const QString& path)> reveal;
    // Gives the keyboard back to another program's window after a use was given up.
    std::function<void(const DesktopWindow& window)> activate;
};

class SnippetCoordinator {
public:
    using Tone = SnippetMessageTone;
    using Services = SnippetCoordinatorServices;

    SnippetCoordinator(SnippetsStore& store, SnippetKeywordListener& listener, TextInjector& injector, Services services);
    ~SnippetCoordinator();

    void paste(const QString& snippetID);
    void copy(const QString& snippetID);
    void runHotKey(const QString& snippetID);
    void insert(const QString& snippetID, const std::optional<InjectionTarget>& target, const std::optional<SnippetKeywordMatch>& match,
                std::uint64_t generation, bool isExplicit);
    void handleKeywordMatch(const QString& snippetID, const QString& keyword, int deletionCount, const std::optional<InjectionTarget>& target,
                            std::shared_ptr<TypedKeyHold> heldKeys = nullptr);
    void handleUserActivity();
    // What the clipboard placeholder reads: the 20 newest text entries, newest first, with the
    // clipboard's own text in front when the history does not start with it.
    static std::vector<QString> clipboardHistoryForExpansion(std::vector<ClipboardItem> items, const std::optional<QString>& clipboardText);
    // Starts the keyword listener with this coordinator's callbacks.
    void startListening();

    // Management: pinning, deleting after a confirmation, and adding snippets a link handed
    // over (only those not already in the library by name and text). Nothing while snippets
    // are off.
    void togglePin(const QString& snippetID);
    void remove(const QString& snippetID);
    void importFromLink(const std::vector<Snippet>& items);

    // The snippets screen: opens it (with the query), or hides the palette when it already
    // shows it and no query is given.
    void openLibrary(const std::optional<QString>& query);
    void revealInFileManager(const QString& path);

    // The editor. Its session lives in `editor`; saving runs the store's write and then
    // closes the editor, or keeps it open with the failure in the session.
    Observable<std::shared_ptr<SnippetEditorSession>> editor;
    void openEditor(const std::optional<StoredSnippet>& record);
    void openEditorPrefilled(const QString& name, const QString& text, const QString& keyword);
    // A new snippet whose text is what is selected in the window the user works in (the one
    // before the palette while it shows).
    void createFromSelection();
    void closeEditor();
    // Sets `isSaving` only; the editor's form on screen answers by running performSave with
    // its own token, which it cancels when it goes.
    void saveEditor();
    void performSave(const std::shared_ptr<SnippetEditorSession>& session, CancellationToken token = {});

private:
    using History = std::vector<QString>;
    SnippetTemplateEngine::ExpansionContext context(const QString& selection, const History& history) const;
    // Builds the clipboard history for an expansion of `record`, then runs `then` with it (at
    // once unless the clipboard's own text has to be read).
    void withClipboardHistory(const StoredSnippet& record, std::function<void(History)> then);
    // What the target has selected: our own editor's selection, or another program's field's
    // when it may be read (over the accessibility bus), empty without one; not at all once the
    // coordinator is gone.
    void readSelectionIn(const std::optional<InjectionTarget>& target, std::function<void(QString)> done) const;
    void copyWithSelection(const QString& snippetID, const std::optional<InjectionTarget>& target, const History& history,
                           const QString& selection);
    void insertWithSelection(const QString& snippetID, const std::optional<InjectionTarget>& target,
                             const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit,
                             const History& history, const QString& selection);
    void insertWithHistory(const QString& snippetID, const std::optional<InjectionTarget>& target,
                           const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit, const History& history);
    void copyWithHistory(const QString& snippetID, const std::optional<InjectionTarget>& target, const History& history);
    void expandAndDeliver(const StoredSnippet& record, const std::optional<InjectionTarget>& target,
                          const std::optional<SnippetKeywordMatch>& match, std::uint64_t generation, bool isExplicit, const QString& selection,
                          const History& history, const std::optional<std::map<QString, QString>>& arguments = std::nullopt);
    // Gives up a use: a keyword expansion is dropped, and the keyboard goes back to the target.
    void abandon(const std::optional<InjectionTarget>& target, bool isKeywordExpansion);
    void copyToPasteboard(const QString& text, const Snippet& snippet);
    // Tells the user a snippet came to more text than an expansion holds.
    void tellTooLong(const Snippet& snippet);
    void presentFailure(const QString& title, const QString& message, const QString& symbol);
    // Asks for the missing arguments in the dialog; `done` gets the values, or nothing on
    // Cancel and while another dialog shows.
    void askForArguments(const QString& title, const std::vector<SnippetTemplateEngine::MissingArgument>& missing,
                         std::function<void(std::optional<std::map<QString, QString>>)> done);
    bool enabled() const { return !m_services.snippetsEnabled || m_services.snippetsEnabled(); }

    SnippetsStore& m_store;
    SnippetKeywordListener& m_listener;
    TextInjector& m_injector;
    Services m_services;
    std::shared_ptr<SnippetCoordinator*> m_self;
};

} // namespace kv

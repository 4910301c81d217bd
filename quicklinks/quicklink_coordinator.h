#pragma once
// The feature object of quicklinks: turns a stored quicklink into an opened link (arguments
// from the palette, the selected text, the clipboard history and the date filled in with the
// template engine; missing arguments asked for on the quicklinks screen), keeps the launcher's
// quicklink entries in step with the settings, and makes every change of the library (editor,
// delete, pin, duplicate, import, export, backup restore). Windows, dialogs, the clipboard, the
// desktop and the other process are reached only through `Effects`, so that all of it runs
// without a window system in tests. Main thread.

#include "palette/core/palette_mode.h"
#include "palette/kit/dialog_request.h"
#include "platform/observable.h"
#include "quicklinks/quicklink_archive.h"
#include "quicklinks/quicklink_editor_session.h"
#include "quicklinks/quicklink_launcher.h"
#include "quicklinks/quicklink_store.h"
#include "snippets/injection/injection_target.h"
#include "snippets/snippet_template_engine.h"

#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kv {

class PaletteState;

class QuicklinkCoordinator {
public:
    using Values = std::map<QString, QString>;
    using Tone = kit::DialogTone;

    struct Settings {
        std::function<bool()> enabled;
        std::function<bool()> showInLauncher;
        std::function<bool()> opensNewWindow;
        std::function<bool()> passesSelectedText;
        std::function<bool()> confirmsBeforeDelete;
    };

    // What the quicklinks reach beyond their own store: the catalogue's entries and the four
    // commands, and the stores that name a quicklink (shortcut, favourite, hidden mark, alias,
    // ranking).
    struct Catalogue {
        std::function<void(const std::vector<Quicklink>&)> setQuicklinks;
        std::function<void(bool hidden, bool unlisted)> setCommands;
        std::function<void(const std::set<QUuid>& ids, const std::set<QString>& entryIDs)> removeTraces;
    };

    struct SettingsAction {
        enum class Kind { editQuicklink, deleteQuicklink };
        Kind kind;
        std::optional<QUuid> id;
    };

    struct Effects {
        std::function<bool()> isPaletteVisible;
        std::function<void(PaletteMode)> showPalette;
        std::function<void(bool restoreFocus)> hidePalette;
        std::function<std::optional<InjectionTarget>()> currentTarget;
        std::function<std::optional<InjectionTarget>()> previousTarget;
        // What the link expands against for the target; the answer may come later (a field read
        // over the accessibility bus).
        std::function<void(const std::optional<InjectionTarget>&, const std::vector<QString>&,
                           std::function<void(SnippetTemplateEngine::ExpansionContext)>)>
            captureContext;
        // Copies the selected text of an application; nothing when nothing could be copied.
        std::function<void(const InjectionTarget&, std::function<void(std::optional<QString>)>)> copySelection;
        std::function<bool()> isAccessibilityTrusted;
        std::function<bool(const QUrl&)> handlesDeepLink;
        // Routes one of the program's own links as coming from the program itself.
        std::function<void(const QUrl&)> openDeepLink;
        std::function<void(const QString& link, const std::optional<QString>& bundleID, bool newWindow, QuicklinkLauncher::Done)>
            launch;
        std::function<bool(const QString&)> copyText;
        std::function<void(const QString& path)> reveal;
        // The settings process sends the action to the main application (true); false without a link.
        std::function<bool(const SettingsAction&)> sendToMainApp;
        std::function<void(const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                           Tone tone, kit::DialogAction::Role role, std::function<void(bool)>)>
            confirm;
        std::function<void(const QString& message, Tone tone)> showMessage;
        std::function<void(const QString& title, const QString& message, const QString& symbol, Tone tone, std::function<void()>)>
            showNotice;
        std::function<void(const QString& title, const QString& message, const QString& symbol, const QString& actionTitle,
                           std::function<void(bool)>)>
            reportFailure;
        // The application's display name for a bundle identifier, when it is installed.
        std::function<std::optional<QString>(const QString& bundleID)> applicationName;
        // File panels: a JSON file to open, and where to save one under a suggested name.
        std::function<void(std::function<void(std::optional<QString>)>)> chooseOpenFile;
        std::function<void(const QString& suggestedName, std::function<void(std::optional<QString>)>)> chooseSaveFile;
    };

    QuicklinkCoordinator(QuicklinkStore& store, PaletteState& palette, Settings settings, Catalogue catalogue,
                         Effects effects, std::function<std::vector<QString>()> clipboardHistory);
    ~QuicklinkCoordinator();
    QuicklinkCoordinator(const QuicklinkCoordinator&) = delete;
    QuicklinkCoordinator& operator=(const QuicklinkCoordinator&) = delete;

    QuicklinkStore& store() { return m_store; }
    Observable<std::shared_ptr<QuicklinkEditorSession>>& editor() { return m_editor; }
    const std::optional<QUuid>& pendingDefaultAppOverride() const { return m_pendingDefaultAppOverride; }

    // Opening.
    void applySettings();
    void openQuicklink(const QUuid& id, bool forcingDefaultApp, const Values& values);
    void run(const QUuid& id, const QString& text);
    void openFromHotKey(const QUuid& id);
    void copyLink(const QUuid& id);
    std::optional<QString> revealablePath(const Quicklink& quicklink) const;
    QString homeDirectory() const { return m_store.homeDirectory(); }
    // Hides the palette and shows the file in the file manager.
    void revealPath(const QString& path);
    std::optional<Quicklink> enabledQuicklink(const QUuid& id) const;
    // The values typed for the quicklink's arguments (empty ones left out).
    static Values arguments(const Quicklink& quicklink, const std::map<QString, QString>& commandArguments);
    // entry id, U+0001, argument name.
    static QString valueKey(const QUuid& id, const QString& argument);

    // Management.
    void openEditor(const std::optional<Quicklink>& quicklink);
    void openPrefilledEditor(const QString& name, const QString& link, const std::optional<QString>& openWithBundleID);
    void closeEditor();
    void saveEditor();
    void remove(const QUuid& id, bool alwaysConfirm);
    void performDelete(const QUuid& id);
    void removeTraces(const std::set<QUuid>& ids, const std::set<QString>& entryIDs);
    void togglePin(const QUuid& id);
    void setEnabled(const QUuid& id, bool enabled);
    void setShowsInRootSearch(const QUuid& id, bool shows);
    void duplicate(const QUuid& id);
    void importFromFile();
    void importFromLink(const std::vector<Quicklink>& quicklinks);
    void exportToFile();
    int restoreBackup(const std::vector<Quicklink>& quicklinks);
    // Reads and imports a chosen file (the file panel's answer).
    void importFile(const QString& path);
    void finishImport(const std::optional<QString>& openError,
                      std::expected<QuicklinkArchive::Decoded, QuicklinkArchive::ArchiveError> decoded);
    void exportTo(const QString& path);

private:
    struct OpenAttempt {
        Quicklink quicklink;
        SnippetTemplateEngine::ExpansionContext context;
        std::optional<InjectionTarget> copySource;
        Values values;
        bool forcingDefaultApp = false;
    };
    void makeAttempt(const Quicklink& quicklink, const Values& values, bool forcing, std::function<void(OpenAttempt)> then);
    void attemptOpen(OpenAttempt attempt);
    // The rest of openFromHotKey, once the attempt's context is known.
    void continueFromHotKey(OpenAttempt attempt);
    void askForArguments(const Quicklink& quicklink, const Values& values);
    void captureSelection(OpenAttempt attempt, std::function<void(std::optional<OpenAttempt>)> next);
    void openExpandedLink(const Quicklink& quicklink, const QString& text, bool forcing);
    void reportOpenFailure(const Quicklink& quicklink, const QString& text, const QuicklinkLaunchFailure& failure);
    void reportSelectionUnavailable();
    bool isSelectedInQuicklinkList(const QUuid& id) const;
    std::optional<QString> selectionArgument(const Quicklink& quicklink) const;
    void reportSaveFailure(QuicklinkError error);
    // The quicklink as the library holds it now, read again for a change of one of its fields.
    std::optional<Quicklink> storedQuicklink(const QUuid& id);
    void setPendingDefaultAppOverride(std::optional<QUuid> id);
    static QString symbolOf(const Quicklink& quicklink);

    QuicklinkStore& m_store;
    PaletteState& m_palette;
    Settings m_settings;
    Catalogue m_catalogue;
    Effects m_effects;
    std::function<std::vector<QString>()> m_clipboardHistory;
    Observable<std::shared_ptr<QuicklinkEditorSession>> m_editor;
    std::optional<QUuid> m_pendingDefaultAppOverride;
    // The session whose form is on screen: while it shows, the palette knows a field is being
    // edited; when it goes (the palette hides or leaves the editor), its session goes with it.
    void followEditorForm();
    std::shared_ptr<QuicklinkEditorSession> m_formSession;
    Subscription m_formPaletteWatch;
    Subscription m_formEditorWatch;
    // Continuations hold it weakly: one that runs after the coordinator went does nothing.
    std::shared_ptr<QuicklinkCoordinator*> m_self;
};

} // namespace kv

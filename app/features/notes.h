#pragma once
// Notes in the running program: the store (built with the core, which backup and sync read)
// follows the notes folder setting; the coordinator, made on first use, shows the notes panel,
// asks through the core's dialogs and copies through the clipboard; the three launcher
// commands, the note links and the notes tray item reach it; quitting waits for the open note
// to be written. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/store_inputs.h"
#include "notes/notes_coordinator.h"
#include "platform/subscription.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class NotesMenuBarItem;
class NotesPanel;
class QuicklinkLauncher;
namespace files {
class FileDesktop;
}

class NotesFeature final : public FeatureModule {
public:
    // `desktop` reveals a note's file in the file manager.
    NotesFeature(CoreServices& services, NotesStore& store, files::FileDesktop& desktop);
    ~NotesFeature() override;

    std::string_view name() const override { return "notes"; }
    std::vector<FeatureStep> startSteps() override;
    void fillTables(FeatureTables& tables) override;
    void addDeepLinks(DeepLinkServices& links) override;
    void finishQuit(std::function<void()> done) override;

    NotesCoordinator& coordinator();
    bool hasCoordinator() const { return m_coordinator != nullptr; }
    NotesPanel* panel() const { return m_panel.get(); }

private:
    class LazyWindow;
    void start();
    // The notes window is a whole editor: it is built the first time the notes show, not at start.
    NotesPanel& panelMadeOnUse();
    // The notes folder through xdg-open, where no file manager answered on the bus; a failure
    // says why and where the notes are.
    void openNotesFolderWithoutFileManager(const QString& folder);

    CoreServices& m_services;
    NotesStore& m_store;
    std::unique_ptr<NotesWindowHost> m_window;
    std::unique_ptr<NotesCoordinator> m_coordinator;
    std::unique_ptr<NotesPanel> m_panel;
    std::unique_ptr<NotesMenuBarItem> m_menuBarItem;
    std::unique_ptr<QuicklinkLauncher> m_folderOpener;
    bool m_menuBarItemWanted = false;
    std::optional<DesktopWindow> m_previousFocus;
    // Create Note or Show Notes ran from the palette: what the user typed into it meanwhile goes
    // into the note.
    bool m_takesTypedAhead = false;
    std::vector<Subscription> m_subscriptions;
    // Callbacks handed out hold the feature weakly; once it goes they do nothing.
    std::shared_ptr<NotesFeature*> m_self;
    // Holds the desktop's pending answers about its tray: gone first, so none comes to a feature
    // that is going.
    QObject m_trayAnswers;
};

} // namespace kv

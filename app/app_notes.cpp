// Notes in the running program: the store is built with the core and follows the notes folder
// setting; the coordinator, made on first use, shows the notes panel, asks through the core's
// dialogs and copies through the clipboard; the three launcher commands, the note links and the
// notes tray item reach it; quitting waits for the open note to be written.

#include "app/app_core.h"

#include "app/deep_link.h"
#include "notes/ui/notes_menu_bar_item.h"
#include "notes/ui/notes_panel.h"
#include "platform/floating_window_state.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QUrl>

namespace kv {

namespace {

QString notesText(const char* text)
{
    return QCoreApplication::translate("Notes", text);
}

} // namespace

// Reads the folder setting on each call, so calling it again after the setting changed gives the
// new location; startNotes relies on this to move the store.
NotesRepository AppCore::notesRepository() const
{
    const Paths& paths = m_environment.paths;
    const QString runtime = paths.runtimeDir();
    // Without a runtime directory the argument stays empty. Appending the suffix regardless would
    // produce a path at the root of the file system.
    return NotesRepository(NotesRepository::folderForSetting(settings.notesFolder.value(), paths.home(), paths.applicationSupport()),
                           runtime.isEmpty() ? QString() : runtime + QStringLiteral("/com.lornquist.kestrova"));
}

// Stands in for the notes window until it is needed: asks that show or change it build it,
// the others answer for a window that is not there (hidden, nothing to close or fit).
class AppCore::LazyNotesWindow final : public NotesWindowHost {
public:
    explicit LazyNotesWindow(AppCore& core) : m_core(core) {}
    // Answers without building the panel, so the tray item and the coordinator can ask freely.
    bool isPanelVisible() const override { return m_core.m_notesPanel && m_core.m_notesPanel->isPanelVisible(); }
    void showPanel(bool focusEditor) override { m_core.notesPanelMadeOnUse().showPanel(focusEditor); }
    void hidePanel() override
    {
        if (m_core.m_notesPanel)
            m_core.m_notesPanel->hidePanel();
    }
    void showSwitcher() override { m_core.notesPanelMadeOnUse().showSwitcher(); }
    void closeSwitcher(bool restoresFocus) override
    {
        if (m_core.m_notesPanel)
            m_core.m_notesPanel->closeSwitcher(restoresFocus);
    }
    void revealInFileManager(const QString& path, bool isFolder) override
    {
        // Builds the panel if need be, because the file manager is reached through the reveal hook
        // that the panel is given.
        m_core.notesPanelMadeOnUse().revealInFileManager(path, isFolder);
    }
    void showHeadingMenu() override { m_core.notesPanelMadeOnUse().showHeadingMenu(); }
    void hideHeadingMenu() override
    {
        if (m_core.m_notesPanel)
            m_core.m_notesPanel->hideHeadingMenu();
    }
    void performEditorAction(const NoteEditAction& action) override { m_core.notesPanelMadeOnUse().performEditorAction(action); }
    void fitToNote() override
    {
        if (m_core.m_notesPanel)
            m_core.m_notesPanel->fitToNote();
    }

private:
    AppCore& m_core;
};

NotesCoordinator& AppCore::notesCoordinator()
{
    if (m_notesCoordinator)
        return *m_notesCoordinator;
    NotesCoordinator::Services services;
    services.notesEnabled = [this] { return settings.notesEnabled.value(); };
    services.setCommandsEnabled = [this](bool enabled) {
        appIndex.setCommandsHidden({CommandID::showNotes, CommandID::createNote, CommandID::searchNotes}, enabled);
    };
    services.presentDialog = [this](kit::DialogRequest request, std::function<void(int)> answer) {
        presentDialog(std::move(request), std::move(answer));
    };
    services.copyText = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    services.linkForNote = [](const NoteID& id) -> std::optional<QString> {
        if (const auto url = DeepLink::urlForNote(id.rawValue, QStringLiteral("kestrova")))
            return url->toString(QUrl::FullyEncoded);
        return std::nullopt;
    };
    services.showsInMenuBar = [this] { return settings.notesShowsInMenuBar.value(); };
    services.updateMenuBarItem = [this](bool wanted) {
        // Can be called repeatedly: an existing item is kept, and with no system tray nothing is
        // made, so a later call tries again. The item dereferences m_notesCoordinator, so this
        // service must not be called before that member is set.
        if (!wanted)
            m_notesMenuBarItem.reset();
        else if (!m_notesMenuBarItem && QSystemTrayIcon::isSystemTrayAvailable())
            m_notesMenuBarItem = std::make_unique<NotesMenuBarItem>(*m_notesCoordinator, [this] { return m_notesWindow->isPanelVisible(); });
    };
    // The bar formats Markdown, so it needs both settings on; turning Markdown rendering off hides
    // it whatever its own setting says.
    services.formattingBarEnabled = [this] { return settings.notesRendersMarkdown.value() && settings.notesShowsFormattingBar.value(); };
    services.formattingBarExpanded = [this] {
        const auto stored = m_environment.defaults.value(QStringLiteral("notesFormattingBarExpanded"));
        // A value that was never stored reads as false here, while fitsWindowToNote below reads a
        // missing value as true.
        return stored && stored->toBool();
    };
    services.saveFormattingBarExpanded = [this](bool expanded) {
        m_environment.defaults.setValue(QStringLiteral("notesFormattingBarExpanded"), DefaultsValue::boolean(expanded));
    };
    // Only a stored Boolean turns fitting off; anything else reads as on.
    services.fitsWindowToNote = [this] {
        const auto stored = m_environment.defaults.value(QStringLiteral("notesWindowFitsNote"));
        return !stored || stored->asBool().value_or(true);
    };
    services.saveFitsWindowToNote = [this](bool fits) {
        m_environment.defaults.setValue(QStringLiteral("notesWindowFitsNote"), DefaultsValue::boolean(fits));
    };
    m_notesCoordinator = std::make_unique<NotesCoordinator>(notesStore, std::move(services));
    m_notesWindow = std::make_unique<LazyNotesWindow>(*this);
    m_notesCoordinator->setWindowHost(m_notesWindow.get());
    // The store keeps this handler independently of the coordinator's lifetime. The QPointer turns
    // null when the coordinator is deleted, and an issue reported after that is dropped.
    notesStore.onIssue = [guard = QPointer<NotesCoordinator>(m_notesCoordinator.get())](const NotesStore::Issue& issue) {
        if (guard)
            guard->report(issue);
    };
    return *m_notesCoordinator;
}

// Needs notesCoordinator() to have run, since the panel is built from *m_notesCoordinator without
// a check. Calls that come through LazyNotesWindow meet this, because that object is created
// together with the coordinator.
NotesPanel& AppCore::notesPanelMadeOnUse()
{
    if (m_notesPanel)
        return *m_notesPanel;
    NotesPanel::Hooks hooks;
    // Focus goes back to the window that had it before the panel came up.
    hooks.rememberFocus = [this] {
        const auto active = m_environment.windows.activeWindow();
        // If the panel itself is the active window, nothing is remembered; otherwise restoring
        // focus would hand it straight back to the panel. The null check covers a call made while
        // the panel is still being constructed.
        const bool own = active && m_notesPanel && active->id == quintptr(m_notesPanel->winId());
        m_notesPreviousFocus = own ? std::nullopt : active;
    };
    hooks.restoreFocus = [this] {
        // The exchange empties the memory as it reads it, so one remembered window is activated at
        // most once and a second restore does nothing.
        if (const auto previous = std::exchange(m_notesPreviousFocus, std::nullopt))
            m_environment.windows.activateWindow(previous->id);
    };
    hooks.keepAbove = [this](QWidget& panel) {
        // The floating-window support may be absent. The panel then gets no help staying on top,
        // and hasKeyboard below answers false.
        if (m_environment.floating)
            m_environment.floating->keepAboveOnAllWorkspaces(quintptr(panel.winId()));
    };
    hooks.hasKeyboard = [this](QWidget& panel) {
        return m_environment.floating && m_environment.floating->hasKeyboardFocus(quintptr(panel.winId()));
    };
    hooks.activate = [this](QWidget& panel) { return m_environment.windows.activateWindow(quintptr(panel.winId())); };
    hooks.takeKeyboard = [this](QWidget& panel) {
        if (m_environment.floating)
            m_environment.floating->takeKeyboardFocus(quintptr(panel.winId()));
    };
    hooks.reveal = [this](const QString& path, bool isFolder) {
        // A folder is opened directly. A file goes to the desktop's reveal call instead, because
        // opening its URL would start the application for that file type.
        if (isFolder)
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else
            fileSearch.desktop.reveal(QUrl::fromLocalFile(path));
    };
    hooks.rendersMarkdown = [this] { return settings.notesRendersMarkdown.value(); };
    hooks.animationsEnabled = [this] { return settings.animationsEnabled.value(); };
    // Kept the way the program's other windows keep their frames.
    hooks.savedFrame = [this]() -> std::optional<QByteArray> {
        const auto stored = m_environment.defaults.value(QStringLiteral("NSWindow Frame Notes Window"));
        // A missing value and one that is not binary data both count as no saved frame. The key
        // must match the one saveFrame writes below.
        if (const QByteArray* bytes = stored ? stored->asData() : nullptr)
            return *bytes;
        return std::nullopt;
    };
    hooks.saveFrame = [this](const QByteArray& frame) {
        m_environment.defaults.setValue(QStringLiteral("NSWindow Frame Notes Window"), DefaultsValue::data(frame));
    };
    hooks.openLink = [this](const QString& address) {
        if (!QDesktopServices::openUrl(QUrl(address)))
            showFailure(notesText("The link could not be opened."));
    };
    // The hooks refer to m_notesPanel, which is assigned only after the constructor has finished.
    m_notesPanel = std::make_unique<NotesPanel>(*m_notesCoordinator, std::move(hooks));
    return *m_notesPanel;
}

void AppCore::startNotes()
{
    // Settings are applied once before the observers are added, as those react only to later
    // changes. The coordinator therefore exists from this point on, while the panel still waits
    // for its first use.
    NotesCoordinator& coordinator = notesCoordinator();
    coordinator.applySettings();
    m_notesSubscriptions.push_back(settings.notesEnabled.observe([this](bool) { notesCoordinator().applySettings(); }));
    m_notesSubscriptions.push_back(settings.notesShowsInMenuBar.observe([this](bool) { notesCoordinator().updateMenuBarItem(); }));
    m_notesSubscriptions.push_back(settings.notesRendersMarkdown.observe([this](bool) {
        // A panel that does not exist yet needs no update: it asks for the current setting through
        // its rendersMarkdown hook once it is made.
        if (m_notesPanel)
            m_notesPanel->applyMarkdownSetting();
    }));
    // Shares the Markdown handler because the bar's visibility depends on both settings together.
    m_notesSubscriptions.push_back(settings.notesShowsFormattingBar.observe([this](bool) {
        if (m_notesPanel)
            m_notesPanel->applyMarkdownSetting();
    }));
    m_notesSubscriptions.push_back(settings.notesFolder.observe([this](const std::optional<QString>&) {
        // The zero delay moves the relocation out of the settings notification into a scheduler
        // task of its own. The folder is read when that task runs, so after two quick changes both
        // tasks can end up using the second folder. The weak pointer makes a task that outlives
        // the core do nothing.
        m_environment.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<AppCore*>(m_self)] {
            if (auto self = weak.lock(); self && *self)
                (*self)->notesStore.relocate((*self)->notesRepository());
        });
    }));
}

std::map<CommandID, std::function<void()>> AppCore::notesCommands()
{
    // Wraps each command so that the setting is checked when the command runs and not when this
    // map is built; the map stays valid when notes are switched on or off. With notes off, the
    // user gets a message and the coordinator is not touched.
    const auto whenEnabled = [this](std::function<void(NotesCoordinator&)> run) {
        return [this, run = std::move(run)] {
            if (!settings.notesEnabled.value())
                return showFailure(notesText("Notes are turned off in Settings."));
            run(notesCoordinator());
        };
    };
    return {
        {CommandID::showNotes, whenEnabled([](NotesCoordinator& c) { c.toggle(); })},
        {CommandID::createNote, whenEnabled([](NotesCoordinator& c) { c.present({NotesPresentation::Create{}}); })},
        {CommandID::searchNotes, whenEnabled([](NotesCoordinator& c) { c.present({NotesPresentation::Search{}}); })},
    };
}

} // namespace kv

// The snippets in the running program: the snippets screen and the snippet editor in the
// palette, the coordinator's reach into the palette and the file manager, and the "Search
// Snippets" and "Create Snippet" commands; see snippets.h.

#include "app/features/snippets.h"
#include "core/localized_text.h"

#include "app/kernel/app_core_environment.h"
#include "clipboard/clipboard_store.h"
#include "core/health_ticker.h"
#include "hotkeys/hot_key_services.h"
#include "platform/pasteboard.h"
#include "app/kernel/store_inputs.h"

#include "clipboard/clipboard_capture.h"

#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/command_info.h"
#include "palette/core/palette_state.h"
#include "ai/transcript/ui/chat_composer_text_view.h"
#include "notes/ui/note_text_view.h"
#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "snippets/ui/text_edit_injectable_view.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "settings/app_settings.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/snippet_keyword_listener.h"
#include "snippets/snippets_store.h"
#include "snippets/ui/snippet_editor_presence.h"
#include "snippets/ui/snippet_editor_screen.h"
#include "snippets/ui/snippets_screen.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

namespace kv {

// Finds where text goes when a snippet is picked in the palette, which has the keyboard itself by
// then. A window of ours that is visible but has no text editor in focus does not end the search:
// the previous window of another program is tried next.
std::optional<InjectionTarget> paletteInjectionTarget(const CoreServices& services)
{
    // The editor of ours that had the keyboard before the palette showed, while its window is
    // still there; else the window of another program that was in front.
    if (!services.hasPalette())
        return std::nullopt;
    if (QWidget* window = services.previousOwnWidget(); window && window->isVisible())
        if (auto view = ownTextEditor(window->focusWidget()))
            return InjectionTarget::ownEditor(std::move(view));
    if (const std::optional<DesktopWindow> previous = services.previousApp())
        return InjectionTarget::external(*previous);
    // Without a palette, or with nothing in front before it, there is no target, and the caller
    // has to cope with that.
    return std::nullopt;
}

// Only keeps the references. Nothing is connected until the start step runs.
SnippetsFeature::SnippetsFeature(CoreServices& services, SnippetsStores stores) : m_services(services), m_stores(stores) {}

SnippetsFeature::~SnippetsFeature()
{
    // The teardown step may have run stop() already, so stop() has to bear being called twice.
    stop();
}

void SnippetsFeature::stop()
{
    // Nothing reaches the coordinator or the launcher once the feature goes.
    m_stores.store.onSnapshot = nullptr;
    // Comes before the coordinator is dropped, because some subscriptions reach it: the watch on
    // its editor, and the one that owns the editor's presence.
    m_subscriptions.clear();
    m_coordinator.reset();
    m_stores.keywords.stop();
    m_services.hotKeys.manager.onExpandSnippet = nullptr;
}

std::vector<FeatureStep> SnippetsFeature::startSteps()
{
    return {{"snippets", [this] { start(); }}};
}

// Callbacks and observers are put in place first and applySetting() comes last, since it may start
// the store, whose snapshots would otherwise find no one listening.
void SnippetsFeature::start()
{
    AppSettings& settings = m_services.settings;
    // The library feeds the launcher, the keyword listener and the hot keys; the
    // listener and the store run while snippets are on.
    m_stores.keywords.setHealthTicker(&m_stores.health);
    // One snapshot feeds three places, so launcher entries, watched keywords and hot key bindings
    // follow the same state of the library.
    m_stores.store.onSnapshot = [this](const std::vector<StoredSnippet>& records, const std::vector<SnippetIssue>& issues) {
        syncLauncherEntries();
        m_stores.keywords.updateKeywords(records);
        // The known ids are drawn from records and issues together, so pruning does not judge by
        // the readable records alone.
        m_services.hotKeys.manager.pruneSnippetBindings(SnippetSnapshot{records, issues}.knownIDs());
    };
    // Goes through coordinator(), so a hot key pressed before anything else needed the coordinator
    // builds it.
    m_services.hotKeys.manager.onExpandSnippet = [this](const QString& id) { coordinator().runHotKey(id); };
    m_subscriptions.push_back(settings.snippetsEnabled.observe([this](bool) { applySetting(); }));
    m_subscriptions.push_back(settings.snippetsShowInLauncher.observe([this](bool) { syncLauncherEntries(); }));
    m_subscriptions.push_back(settings.snippetsFolder.observe(
        [this](const std::optional<QString>&) { m_stores.store.changeRepository(snippetsRepositoryFor(m_services.settings, m_services.paths)); }));
    // Brings listener, store and launcher in line with the setting as it stands now; the observers
    // above take care of later changes.
    applySetting();
}

// Builds the coordinator on first use and hands out the same one until stop() drops it. Its
// services are closures over the core services, which therefore have to outlive it.
SnippetCoordinator& SnippetsFeature::coordinator()
{
    if (!m_coordinator) {
        CoreServices& core = m_services;
        SnippetCoordinator::Services services;
        services.clipboardItems = [&core] { return core.clipboard.items(); };
        // Answers with no text when the clipboard is unavailable, offers none of the listed types,
        // or its text is too large.
        services.readClipboardText = [&core](std::function<void(std::optional<QString>)> done) {
            if (!core.pasteboard.isAvailable())
                return done(std::nullopt);
            // Shared by two closures: the first fills it while reading, the second passes it on
            // when the read has finished.
            auto text = std::make_shared<std::optional<QString>>();
            core.pasteboard.read(
                [text](PasteboardReader& reader) {
                    const QStringList types = reader.types();
                    // Ordered by preference, and the first type on offer decides. If both
                    // UTF8_STRING and STRING are there, the former is read, and STRING is not
                    // tried even when that read fails.
                    for (const QString& type : {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                               QStringLiteral("text/plain"), QStringLiteral("STRING"), QStringLiteral("TEXT")}) {
                        if (!types.contains(type))
                            continue;
                        // The limit is given to the reader and checked again on the result, so
                        // longer text is dropped and not cut. STRING is Latin-1 by X11 convention;
                        // the other types are read as UTF-8.
                        if (const auto bytes = reader.data(type, kCaptureTextBytes); bytes && bytes->size() <= kCaptureTextBytes)
                            *text = type == u"STRING" ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
                        return;
                    }
                },
                [text, done = std::move(done)] { done(*text); });
        };
        services.activate = [&core](const DesktopWindow& window) {
            // The window may have gone between the choice of the target and this call, so only a
            // mapped one is activated.
            if (core.environment.windows.isWindowMapped(window.id))
                core.environment.windows.activateWindow(window.id);
        };
        services.showMessage = [&core](const QString& message, SnippetCoordinator::Tone tone) {
            core.showMessage(message, tone == SnippetCoordinator::Tone::success ? kit::DialogTone::success : kit::DialogTone::neutral);
        };
        services.currentTarget = [&core] { return core.currentInjectionTarget(); };
        services.snippetsEnabled = [&core] { return core.settings.snippetsEnabled.value(); };
        services.isPaletteVisible = [&core] { return core.isPaletteVisible(); };
        services.paletteTarget = [&core] { return paletteInjectionTarget(core); };
        services.hidePalette = [&core](bool focusBack) { core.hidePalette(focusBack); };
        services.pasteboard = core.environment.snippetPasteboard;
        // Decided once, when the coordinator is built. If either condition fails the service stays
        // empty, which tells the coordinator that this way of copying is not offered.
        if (core.textInjector.canReachAppInFront() && core.environment.pasteboard)
            services.copyWithoutKeyboard = [&core](const QString& text) {
                // The same bytes are offered under two type names, for programs that ask only for
                // the plain one.
                return core.environment.pasteboard->write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()},
                                                           {QStringLiteral("text/plain"), text.toUtf8()}});
            };
        services.present = [&core](kit::DialogRequest request, std::function<void(int)> answer) {
            core.presentDialog(std::move(request), std::move(answer));
        };
        // The clock's time is cut to whole milliseconds, the precision of QDateTime.
        services.now = [&core] { return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                             core.clock.now().time_since_epoch())
                                                                             .count()); };
        // Has to run before the services are moved into the coordinator on the next line.
        addPaletteServices(services);
        m_coordinator = std::make_unique<SnippetCoordinator>(m_stores.store, m_stores.keywords, m_services.textInjector,
                                                             std::move(services));
    }
    return *m_coordinator;
}

// Brings the launcher in line with both settings and the library. Called on each snapshot and on a
// change of either setting, it builds the whole list anew each time.
void SnippetsFeature::syncLauncherEntries()
{
    AppSettings& settings = m_services.settings;
    AppIndex& appIndex = m_services.appIndex;
    const std::set<CommandID> commands{CommandID::searchSnippets, CommandID::createSnippet};
    appIndex.setCommandsHidden(commands, settings.snippetsEnabled.value());
    appIndex.setCommandsUnlisted(commands, settings.snippetsShowInLauncher.value());
    // Stays empty when snippets or their launcher entries are off, and is set all the same, so
    // that earlier entries disappear. Snippets switched off one by one are skipped.
    std::vector<AppEntry> entries;
    if (settings.snippetsEnabled.value() && settings.snippetsShowInLauncher.value())
        for (const StoredSnippet& record : m_stores.store.snippets.value())
            if (record.snippet.isEnabled)
                entries.push_back(AppEntry::snippetEntry(record.id(), record.snippet.name, record.snippet.keyword));
    appIndex.setEntries(AppIndex::List::snippets, std::move(entries));
}

// Switches listener and store on or off to match the setting. It runs at the start and on each
// change of the setting.
void SnippetsFeature::applySetting()
{
    if (m_services.settings.snippetsEnabled.value()) {
        coordinator().startListening();
        m_stores.store.start();
        // Where typed keys cannot be watched at all (no X11 session), the user hears why.
        if (const std::optional<QString> reason = m_stores.keywords.sourceUnavailableReason())
            m_services.showFailure(*reason);
    } else {
        m_stores.keywords.stop();
        // Asks for the member and not coordinator(), so turning snippets off does not build a
        // coordinator just to quiet it.
        if (m_coordinator) {
            m_coordinator->handleUserActivity(); // a pending expansion is dropped
            // Tests the palette's mode and not whether it is visible, so an editor left open in a
            // hidden palette is closed as well.
            if (m_services.hasPalette() && m_services.palette.mode() == PaletteMode::snippetEditor)
                m_coordinator->closeEditor();
        }
        m_stores.store.stop();
    }
    // Needed on both paths: commands and entries depend on the setting, and turning snippets off
    // has to take them out of the launcher.
    syncLauncherEntries();
}

void SnippetsFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The editor's placeholder menu opens as the palette's input menu.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        // The content is put in place by the editor screen just before it asks for the menu. Other
        // modes may use the same kind of menu, hence the test of the mode.
        if (kind == OpenMenu::Kind::inputOptions && m_services.palette.mode() == PaletteMode::snippetEditor)
            return m_placeholderMenu;
        // Requests that are not ours go to the hook that was installed before, so features can
        // stack their menus.
        return earlier ? earlier(kind) : std::nullopt;
    };
}

void SnippetsFeature::fillTables(FeatureTables& tables)
{
    for (auto& [command, run] : commands())
        tables.commands[command] = std::move(run);
    // Links that import snippets, open the library on a query or the editor filled in.
    const auto enabled = [this] {
        // The answer doubles as the message: a refused link tells the user why, and the callers
        // simply return.
        if (m_services.settings.snippetsEnabled.value())
            return true;
        m_services.showFailure(kv::tr("Snippets are turned off in Settings."));
        return false;
    };
    tables.commandLinks[CommandLinkPlan::Step::importSnippets] = [this, enabled](const CommandLinkPlan& plan) {
        if (!enabled())
            return;
        // Checked before anything is scheduled, so an empty link gets its message at once and no
        // import starts.
        if (plan.snippets.empty()) {
            m_services.showFailure(kv::tr("The link holds no snippet with a name and a text."));
            return;
        }
        // Asked after the link's own handling has returned.
        m_services.scheduler.schedule(Duration::zero(), [this, weak = std::weak_ptr<int>(m_lifetime), snippets = plan.snippets] {
            // The token belongs to this feature. If the feature is gone when the scheduled work
            // runs, the lock fails and nothing captured is touched.
            if (weak.lock())
                coordinator().importFromLink(snippets);
        });
    };
    tables.commandLinks[CommandLinkPlan::Step::openSnippetEditor] = [this, enabled](const CommandLinkPlan& plan) {
        if (enabled())
            coordinator().openEditorPrefilled(plan.name, plan.text, plan.keyword);
    };
    // Text that arrives with a link to the search command becomes the query of the library.
    tables.linkTexts[CommandID::searchSnippets] = [this, enabled](const QString& text) {
        if (enabled())
            coordinator().openLibrary(text);
    };
    // Ctrl+Return saves the editor, Escape leaves it.
    tables.saveEditor[PaletteMode::snippetEditor] = [this] { coordinator().saveEditor(); };
    tables.closeEditor[PaletteMode::snippetEditor] = [this] { coordinator().closeEditor(); };
    // Tells the hot key code how to treat snippet bindings; the payload of such an action is the
    // snippet's id.
    HotKeyKindRunner& kind = tables.hotKeyKinds[HotKeyAction::Kind::snippet];
    // Asked of the store each time, so a binding whose snippet was deleted, or any binding while
    // snippets are off, is refused.
    kind.allows = [this](const HotKeyAction& action) {
        return m_services.settings.snippetsEnabled.value() && m_stores.store.findSnippet(action.payload()) != nullptr;
    };
    kind.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const StoredSnippet* record = m_stores.store.findSnippet(action.payload()))
            return record->snippet.name;
        return std::nullopt;
    };
}

// Fills in the services that reach the palette. They capture the feature itself, which is sound
// because stop() drops the coordinator that holds them.
void SnippetsFeature::addPaletteServices(SnippetCoordinator::Services& services)
{
    services.isShowingDialog = [this] { return m_services.isShowingDialog(); };
    // Wants the palette visible and in the given mode, since the mode alone survives hiding.
    const auto showing = [this](PaletteMode mode) {
        return m_services.isPaletteVisible() && m_services.palette.mode() == mode;
    };
    services.isShowingLibrary = [showing] { return showing(PaletteMode::snippets); };
    services.showLibrary = [this](const std::optional<QString>& query) { m_services.openPaletteWithQuery(PaletteMode::snippets, query); };
    services.showEditor = [this] { m_services.openPalette(PaletteMode::snippetEditor); };
    // Leaves visibility out on purpose of the two tests: an editor in a hidden palette still
    // counts as showing, whereas the library does not.
    services.isShowingEditor = [this] { return m_services.hasPalette() && m_services.palette.mode() == PaletteMode::snippetEditor; };
    // Goes back one screen if there is one. Otherwise the palette is hidden and set to the
    // launcher, so that its next opening does not begin in an editor that has been left.
    services.leaveEditor = [this] {
        m_placeholderMenu.reset();
        if (m_services.palette.pop(false))
            return;
        m_services.hidePalette(true);
        m_services.palette.reset(PaletteMode::launcher);
    };
    services.selectInLibrary = [this](const QString& id) {
        PaletteState& palette = m_services.palette;
        if (palette.mode() != PaletteMode::snippets)
            return;
        // Repeats the search with the palette's current query, so an index here is the row of the
        // shown list: a snippet found at index 2 selects row 2. An id the query filters out leaves
        // the selection alone.
        const std::vector<StoredSnippet> rows = m_stores.store.search(palette.query());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id() == id) {
                // The selection is set only when it differs, which spares its observers a change
                // that is none.
                if (palette.selection() != std::int64_t(i))
                    palette.setSelection(std::int64_t(i));
                return;
            }
    };
    // Opening the file manager can fail later, so a failure arrives through the callback and is
    // shown as a message.
    services.reveal = [this](const QString& path) {
        m_services.appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [this](std::optional<QString> failure) {
            if (failure)
                m_services.showFailure(*failure);
        });
    };
}

// Busy while text waits in the delivery queue or a lease on the clipboard is still held.
// Interrupting either could lose the text or the user's clipboard.
std::optional<BusyReason> SnippetsFeature::busyReason() const
{
    const TextInjector& injector = m_services.textInjector;
    if (!injector.deliveryQueue().isIdle() || injector.hasActiveLease())
        return BusyReason::textDelivery;
    return std::nullopt;
}

// True only while snippets are on and typed keys cannot be watched; with snippets off, the missing
// access does not matter.
bool SnippetsFeature::needKeyAccess() const
{
    return m_services.settings.snippetsEnabled.value() && m_stores.keywords.sourceUnavailableReason().has_value();
}

// Registers factories for the two screens, then sets up the observers that keep them current. The
// observers need the coordinator, so it is built here even when snippets are off.
void SnippetsFeature::registerScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::snippets, [this, root] {
        SnippetsScreenContext context;
        context.store = &m_stores.store;
        context.palette = &m_services.palette;
        context.kit = &m_services.kit;
        context.hotKeys = &m_services.hotKeys.manager;
        context.scheduler = &m_services.scheduler;
        // Passed as a function, so the screen asks for the coordinator when it needs it and holds
        // no reference of its own.
        context.coordinator = [this]() -> SnippetCoordinator& { return coordinator(); };
        context.defaultAction = [this] { return m_services.settings.snippetDefaultAction.value(); };
        context.openActions = [root] { root->openActions(); };
        context.editSnippet = [this](const StoredSnippet& record) { coordinator().openEditor(record); };
        // A timer of zero length runs the work on the next turn of the event loop, after the
        // handler that asked for it has returned.
        context.later = [](std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
        context.shownBody = m_shownSnippetsBody;
        return std::make_unique<SnippetsScreen>(std::move(context));
    });
    assembly.screens.registerScreen(PaletteMode::snippetEditor, [this, root] {
        SnippetInputMenu inputMenu;
        inputMenu.open = [this, root](PopoverMenuContent content, QRectF control, int index) {
            // Stored before the menu opens, because the palette fetches the content back through
            // the hook set in addPaletteHooks().
            m_placeholderMenu = std::move(content);
            root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, false)}, index);
        };
        inputMenu.isOpen = [root] { return root->openMenu().has_value(); };
        // Gives the control's rectangle only for a menu that hangs below a control at its leading
        // edge, the way `open` places it. Any other open menu, or none, gives nothing.
        inputMenu.openBelow = [root]() -> std::optional<QRectF> {
            const auto menu = root->openMenu();
            if (!menu || !menu->corner || menu->corner->kind != MenuPanelCorner::Kind::belowControl || menu->corner->trailing)
                return std::nullopt;
            return menu->corner->control;
        };
        return std::make_unique<SnippetEditorScreen>(coordinator(), m_services.kit, std::move(inputMenu));
    });
    // The list follows the library while it shows; a new editing run gets a fresh form.
    const auto refresh = [this](PaletteMode mode) {
        // Changes behind a screen that is not the current one cause no refresh.
        if (m_services.palette.mode() == mode)
            m_services.refreshPalette();
    };
    m_subscriptions.push_back(
        m_stores.store.snippets.observe([refresh](const std::vector<StoredSnippet>&) { refresh(PaletteMode::snippets); }));
    m_subscriptions.push_back(
        m_stores.store.state.observe([refresh](const SnippetsStoreState&) { refresh(PaletteMode::snippets); }));
    // The footer's "Save Snippet" follows whether the session can be saved and is saving.
    auto sessionWatch = std::make_shared<Subscription>();
    // Holds the watch on the current session. It is shared because the observer below replaces it
    // for each new session, and the last subscription has to be able to end it.
    m_subscriptions.push_back(coordinator().editor.observe(
        [refresh, sessionWatch](const std::shared_ptr<SnippetEditorSession>& session) {
            *sessionWatch = {};
            // The previous session's watch has ended by now, so closing the editor leaves no watch
            // behind.
            if (!session)
                return;
            refresh(PaletteMode::snippetEditor);
            // Remembers what the footer last showed. Going from (false, false) to (true, false)
            // refreshes once; further typing that leaves both values alone does not refresh again.
            auto last = std::make_shared<std::pair<bool, bool>>(session->canSave(), session->isSaving());
            std::weak_ptr<SnippetEditorSession> weak = session;
            *sessionWatch = session->observe([refresh, weak, last] {
                // A weak pointer, so that the watch does not keep alive the session it is attached
                // to.
                const auto current = weak.lock();
                if (!current)
                    return;
                const std::pair<bool, bool> now{current->canSave(), current->isSaving()};
                if (now != *last) {
                    *last = now;
                    refresh(PaletteMode::snippetEditor);
                }
            });
        }));
    // Ends the session watch along with the other subscriptions, since it is not in their list
    // itself.
    m_subscriptions.push_back(Subscription([sessionWatch] { *sessionWatch = {}; }));
    // The editor form's life on screen: it runs the save, and releases the session when it goes.
    auto presence = std::make_shared<SnippetEditorPresence>(m_services.palette, coordinator());
    // The closure becomes the last owner of the presence, so clearing the subscriptions releases
    // it while the coordinator it refers to still exists.
    m_subscriptions.push_back(Subscription([presence]() mutable { presence.reset(); }));
}

// Builds a fresh map on each call, which fillTables() moves into the shared tables. Both commands
// check the setting when they run, not when they are registered.
std::map<CommandID, std::function<void()>> SnippetsFeature::commands()
{
    std::map<CommandID, std::function<void()>> commands;
    const auto enabled = [this] {
        if (m_services.settings.snippetsEnabled.value())
            return true;
        m_services.showFailure(kv::tr("Snippets are turned off in Settings."));
        return false;
    };
    commands[CommandID::searchSnippets] = [this, enabled] {
        // No query is given, unlike the link to the same command, which passes its text.
        if (enabled())
            coordinator().openLibrary(std::nullopt);
    };
    commands[CommandID::createSnippet] = [this, enabled] {
        if (enabled())
            coordinator().createFromSelection();
    };
    return commands;
}

// Deliveries come first, while the services they use are still running; then the keyword listener
// and the store stop.
std::vector<FeatureStep> SnippetsFeature::shutdownSteps()
{
    return {
        {"cancelTextDeliveries",
         [this] {
             // The user's clipboard comes back when injected text is still on it.
             m_services.textInjector.deliveryQueue().cancelAll();
             // After the queue is cancelled, so no waiting delivery can put its text on the
             // clipboard again once the user's content is back.
             m_services.textInjector.restoreActiveLease();
         }},
        {"stopSnippetKeywords", [this] { m_stores.keywords.stop(); }},
        {"stopSnippetsStore", [this] { m_stores.store.stop(); }},
    };
}

// Runs the same stop() as the destructor, but at a moment the shutdown order determines.
std::vector<FeatureStep> SnippetsFeature::teardownSteps()
{
    return {{"snippets", [this] { stop(); }}};
}

} // namespace kv

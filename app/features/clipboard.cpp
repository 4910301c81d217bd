// Clipboard history in the running program; see clipboard.h.

#include "app/features/clipboard.h"
#include "core/localized_text.h"

#include "app/kernel/app_core_environment.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/icon_cache.h"
#include "settings/app_settings.h"
#include "calculator/colours.h"
#include "app/features/clipboard_palette.h"
#include "clipboard/clipboard_coordinator.h"
#include "quicklinks/quicklink_destination.h"
#include "settings_window/panes/settings_panes.h"
#include "clipboard/clipboard_text_indexer.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "clipboard/ui/clipboard_screen.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "app/kernel/window_access.h"
#include "platform/async.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/memory/memory_paste_keystroke.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/paste_chord.h"
#include "platform/reduce_motion.h"
#include "platform/user_idle.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace kv {

// The text selected in the window in front is asked of that window through accessibility first;
// the primary selection is the fallback when there is no active window, or when the field gives
// nothing. The answer may come at once or later, so a caller must not count on having it when this
// returns.
void ClipboardFeature::readSelectedText(std::function<void(std::optional<QString>)> answer)
{
    const AppCoreEnvironment& environment = m_services.environment;
    const auto active = environment.windows.activeWindow();
    if (!active)
        return readPrimarySelection(std::move(answer));
    // The callback holds a bare `this` and may run after the feature is gone. The guard watches
    // `m_offMainAnswers`, a member, so it turns null together with the feature; the caller then
    // gets no answer at all.
    m_services.textInjector.accessibleSelection(*active, [this, guard = QPointer<QObject>(&m_offMainAnswers),
                                                          answer = std::move(answer)](std::optional<QString> field) mutable {
        if (!guard)
            return;
        // An empty string counts as no selection: a field that reports "" leads on to the primary
        // selection just as a missing field does.
        if (field && !field->isEmpty())
            return answer(field);
        readPrimarySelection(std::move(answer));
    });
}

// Answers with the primary selection after passing it through `ax::selectedText` with no field
// text, since the field has either given nothing or was never asked. Where the environment offers
// no primary selection, the answer is given immediately, before this returns.
void ClipboardFeature::readPrimarySelection(std::function<void(std::optional<QString>)> answer)
{
    const AppCoreEnvironment& environment = m_services.environment;
    if (!environment.primarySelection)
        return answer(std::nullopt);
    // The owner of the selection may be slow to answer; the main thread never waits for it.
    runOffMain(
        &m_offMainAnswers, [read = environment.primarySelection] { return read(); },
        [answer = std::move(answer)](const std::optional<QString>& primary) { answer(ax::selectedText(std::nullopt, primary)); });
}

// Like `readPrimarySelection`, but only for a selection that belongs to the given process, and the
// text is handed on as read, without `ax::selectedText`. Both functions of the environment are
// needed; without either one the answer is nothing.
void ClipboardFeature::readPrimarySelectionOf(std::int64_t pid, std::function<void(std::optional<QString>)> answer)
{
    const AppCoreEnvironment& environment = m_services.environment;
    if (!environment.primarySelection || !environment.primarySelectionOwnerPid)
        return answer(std::nullopt);
    // The functions and the pid are copied into the work, so it touches no member while it runs
    // away from the main thread. `m_offMainAnswers` is the object the answer is tied to.
    runOffMain(
        &m_offMainAnswers,
        [read = environment.primarySelection, owner = environment.primarySelectionOwnerPid, pid]() -> std::optional<QString> {
            // The owner is compared before anything is read: if process 200 owns the selection and
            // 100 was asked for, the text is never requested.
            if (owner() != pid)
                return std::nullopt;
            return read();
        },
        std::move(answer));
}

// Only keeps the references. The coordinator, screen, image cache and indexer are made later, when
// first needed, so the services and the manager must outlive this object.
ClipboardFeature::ClipboardFeature(CoreServices& services, ClipboardManager& manager) : m_services(services), m_manager(manager) {}

ClipboardFeature::~ClipboardFeature()
{
    // The observers capture `this`, so they are dropped before any member they use is taken apart.
    stop();
    // The screen and the indexer reach the coordinator; they go first.
    m_screen.reset();
    m_indexer.reset();
}

// Made at the first call, whichever comes first: registering the screen, starting, or a command
// from the tables. Callers go through this method and not through `m_coordinator`, which may still
// be null.
ClipboardCoordinator& ClipboardFeature::coordinator()
{
    if (!m_coordinator) {
        // Made before the coordinator, which receives a reference to it and must not outlive it.
        m_palette = std::make_unique<CoreClipboardPalette>(m_services);
        // Without a desktop that can post keys, pasting says so and leaves the entry copied.
        PasteKeystroke& keystroke = m_services.pasteKeystroke;
        // The services are given by position, so their order here has to match the order of the
        // fields in `ClipboardCoordinator::Services`. Several neighbours are plain callables, and
        // a swapped pair could still compile.
        m_coordinator = std::make_unique<ClipboardCoordinator>(ClipboardCoordinator::Services{
            m_services.clipboard, m_manager, m_services.pasteboard, keystroke, m_services.environment.windows,
            m_services.scheduler, m_services.clock, *m_palette,
            [this](const QString& message, kit::DialogTone tone) { m_services.showMessage(message, tone); },
            [this](kit::DialogRequest request, std::function<void(int)> answer) {
                m_services.presentDialog(std::move(request), std::move(answer));
            },
            [this](bool hidden) {
                m_services.appIndex.setCommandsHidden({CommandID::clipboardHistory, CommandID::pasteSequentially}, !hidden);
            },
            [worker = clipboard_text::inkgleanerPath()](const ClipboardItem& entry,
                                                        const std::function<bool()>& cancelled) -> std::expected<QString, int> {
                // The extractor's own error code is turned into a plain number because this
                // callable's result type carries an int.
                auto text = clipboard_text::extractEntryText(worker, entry, cancelled);
                if (!text)
                    return std::unexpected(int(text.error()));
                return *text;
            },
            [this](const QString& path) {
                m_services.appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [this](std::optional<QString> failure) {
                    if (failure)
                        m_services.showFailure(*failure);
                });
            },
            [this](const QString& path) {
                // Without a handler for the file's type the desktop opens nothing: the answer is
                // awaited, so the user hears why.
                m_services.openLink(path, std::nullopt, [this](std::optional<QString> failure) {
                    if (failure)
                        m_services.showFailure(*failure);
                });
            },
            [this] { return clipboardHistoryIsSynced(m_services.settings); },
            [this](const QString& message) {
                // The progress display is optional in the environment; without it the same text
                // appears as a neutral message.
                if (m_services.environment.showProgress)
                    m_services.environment.showProgress(message, {});
                else
                    m_services.showMessage(message, kit::DialogTone::neutral);
            },
            [](const QString& text) -> std::optional<QUrl> {
                // Gives a URL only for text that classifies as a destination other than a file
                // path. Ordinary text and paths both yield nothing, although a path is a
                // destination too.
                const auto destination = QuicklinkDestination::classify(text, QDir::homePath());
                if (!destination || destination->kind() == QuicklinkDestination::Kind::path)
                    return std::nullopt;
                return destination->url();
            },
            // GNOME on Wayland names no program its windows; the app in front is the one that has the
            // keyboard once our windows have let it go.
            isWaylandDesktopSession() && shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome
                ? std::function<bool()>([] { return QGuiApplication::focusWindow() != nullptr; })
                : std::function<bool()>(),
            appInFrontFocus(m_services.environment, m_services.isSettingsProcess)});
    }
    return *m_coordinator;
}

// Can be called repeatedly: teardown calls it and the destructor does so again, finding the list
// already empty. The callbacks set on the store are not cleared here; teardown does that itself.
void ClipboardFeature::stop()
{
    if (m_indexer)
        m_indexer->setEnabled(false);
    m_subscriptions.clear();
}

// The step itself only queues the work and returns, so reading the history does not hold up the
// first frame. Until `start()` runs, the store has none of the callbacks set there.
std::vector<FeatureStep> ClipboardFeature::startSteps()
{
    return {{"clipboard", [this] { m_services.afterFirstFrame([this] { start(); }); }}};
}

// For the end of the program: indexing and the manager stop first, and the database closes last,
// once neither should need it. Teardown differs in leaving the database open and detaching from
// the store instead.
std::vector<FeatureStep> ClipboardFeature::shutdownSteps()
{
    return {{"clipboard", [this] {
                 if (m_indexer)
                     m_indexer->setEnabled(false);
                 m_manager.stop();
                 m_services.clipboard.closeDatabase();
             }}};
}

// Each setting's current value is applied first and then observed for changes. The subscriptions
// are appended without clearing, so a second call with no `stop()` between them would make every
// observer run twice.
void ClipboardFeature::start()
{
    AppSettings& settings = m_services.settings;
    ClipboardStore& clipboardStore = m_services.clipboard;
    PaletteState& palette = m_services.palette;
    // Set before the coordinator starts, so a write that fails during its start is already
    // reported.
    clipboardStore.onWriteFailed = [this](const QString& message) { m_services.showFailure(message); };
    // The "Colors Only" filter reads texts with the calculator's colour reader.
    clipboardStore.colorTest = [](const QString& text) { return calc::ColorValue::parse(text.toStdString()).has_value(); };
    coordinator().start(settings.clipboardEnabled.value(), settings.clipboardRetention.value());
    applyTextSearch();
    // Every paste into another window (clipboard, snippets, emoji, extensions) picks its keys by
    // the target's window class.
    setExtraTerminalClasses(settings.terminalWindowClasses.value());
    m_subscriptions.push_back(
        settings.terminalWindowClasses.observe([](const QStringList& classes) { setExtraTerminalClasses(classes); }));
    // The coordinator's `start` is used for switching off as well, with `enabled` false. The
    // retention is read at that moment, not when the observer was made. Text search follows
    // because it depends on this setting too.
    m_subscriptions.push_back(settings.clipboardEnabled.observe([this, &settings](const bool& enabled) {
        coordinator().start(enabled, settings.clipboardRetention.value());
        applyTextSearch();
    }));
    m_subscriptions.push_back(settings.clipboardTextSearchEnabled.observe([this](const bool&) { applyTextSearch(); }));
    // Recognised-text searches run only while the palette shows.
    clipboardStore.setTextSearchActive(palette.isVisible());
    // The palette reports many kinds of change; only a change of visibility is passed to the
    // store.
    m_subscriptions.push_back(palette.observeChanges([&palette, &clipboardStore](const PaletteState::Changes& changes) {
        if (changes.contains(PaletteState::Property::isVisible))
            clipboardStore.setTextSearchActive(palette.isVisible());
    }));
    // New search results redraw the palette only while it is in clipboard mode; other modes do not
    // show them.
    m_subscriptions.push_back(clipboardStore.observeSearchRevision([this, &palette](const std::int64_t&) {
        if (palette.mode() == PaletteMode::clipboard)
            m_services.refreshPalette();
    }));
    m_subscriptions.push_back(settings.clipboardRetention.observe(
        [this](const ClipboardRetention& retention) { coordinator().applyRetention(retention); }));
    // A copy made while the history shows appears in it at once.
    m_subscriptions.push_back(clipboardStore.observeItems([this, &palette](const std::vector<ClipboardItem>& items) {
        // The front item is the newest. The exchange runs even while the palette is hidden, so
        // `before` is right the next time it shows. With A in front, copying C gives before A and
        // newest C; emptying the history gives newest nothing.
        const std::optional<QUuid> newest = items.empty() ? std::nullopt : std::optional(items.front().id);
        const std::optional<QUuid> before = std::exchange(m_newest, newest);
        if (palette.mode() == PaletteMode::clipboard && m_services.isPaletteVisible()) {
            // The screen's context exists only after `registerScreens`; it is told of the new
            // front item before the redraw, so the redraw already shows the result.
            if (m_screen)
                ClipboardScreen::followNewest(*m_screen, before, newest);
            m_services.refreshPalette();
        }
    }));
}

// Brings the store, its callbacks and the indexer in line with the two settings, both of which
// must be on. It can be run at any time and any number of times; `start()` and the observers of
// both settings call it.
void ClipboardFeature::applyTextSearch()
{
    AppSettings& settings = m_services.settings;
    ClipboardStore& clipboardStore = m_services.clipboard;
    const bool wanted = settings.clipboardEnabled.value() && settings.clipboardTextSearchEnabled.value();
    if (!wanted) {
        // The callbacks go before the search is switched off, so nothing the store reports while
        // switching can wake the indexer. The indexer is only disabled and kept for the next time.
        clipboardStore.onItemsChanged = nullptr;
        clipboardStore.onSearchResultsChanged = nullptr;
        clipboardStore.setTextSearchEnabled(false);
        if (m_indexer)
            m_indexer->setEnabled(false);
        return;
    }
    // The store can refuse. The user is told, and the method ends before an indexer is made,
    // enabled or woken.
    if (!clipboardStore.setTextSearchEnabled(true)) {
        m_services.showFailure(kv::tr("Couldn't enable text recognition for clipboard history."));
        return;
    }
    if (!m_indexer) {
        UserIdle* idle = m_services.environment.userIdle;
        const QString worker = clipboard_text::inkgleanerPath();
        m_indexer = std::make_unique<ClipboardTextIndexer>(ClipboardTextIndexer::Services{
            clipboardStore, m_services.scheduler, m_services.clock,
            [idle] {
                // True from two seconds without input, and also when the idle time is unknown, so
                // a desktop that cannot report it does not hold this condition false forever. 1.5
                // seconds gives false, 2 seconds gives true.
                const auto idleTime = idle ? idle->idleTime() : std::nullopt;
                return !idleTime || *idleTime >= std::chrono::seconds(2);
            },
            [worker](const ClipboardItem& entry, const std::function<bool()>& cancelled) {
                return clipboard_text::extractEntryText(worker, entry, cancelled);
            }});
    }
    // The callback keeps this bare pointer. That works because an indexer, once made, is reused
    // and not replaced until the destructor; code that replaces it must set the callback again.
    ClipboardTextIndexer* indexer = m_indexer.get();
    clipboardStore.onItemsChanged = [indexer] { indexer->wake(); };
    clipboardStore.onSearchResultsChanged = [this](const QString& query, const std::vector<ClipboardItem>& before,
                                                   const std::vector<ClipboardItem>& after) {
        coordinator().followSearchResults(query, before, after);
    };
    indexer->setEnabled(true);
    // The callback reports only later changes, so this call is what starts the indexer on entries
    // already in the history.
    indexer->wake();
}

// Builds the image cache and the context that the screens refer to, then registers a factory for
// the clipboard mode. Both are members because the factory and its screens use them long after
// this returns. The palette assembly must outlive them as well, since the callbacks hold a pointer
// to its root.
void ClipboardFeature::registerScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    // An image that becomes ready later redraws the panel, but only in clipboard mode and only if
    // a panel exists.
    m_images = std::make_unique<ClipboardImageCache>([this] {
        if (m_services.palette.mode() == PaletteMode::clipboard)
            if (PalettePanel* panel = m_services.palettePanel())
                panel->requestRefresh();
    }, clipboard_text::inkgleanerPath());
    m_screen = std::make_unique<ClipboardScreenContext>(ClipboardScreenContext{
        m_services.clipboard, coordinator(), m_services.palette, m_services.settings, m_services.kit, *m_images,
        [root] { root->openActions(); },
        [this](const QString& sourceID) -> std::optional<ClipboardSourceApp> {
            // The first application whose identifier matches the entry's source is used. One that
            // is no longer in the index gives nothing, so neither name nor icon is available.
            for (const AppEntry& app : m_services.appIndex.apps())
                if (app.bundleID == sourceID)
                    return ClipboardSourceApp{app.name, sourceIcon(app)};
            return std::nullopt;
        },
        [root] { return root->openMenu() && root->openMenu()->kind == OpenMenu::Kind::clipboardFilter; },
        [root] { root->toggleHeaderMenu(OpenMenu::Kind::clipboardFilter); }});
    m_screen->scheduler = &m_services.scheduler;
    m_screen->reduceMotion = [this] {
        const ReduceMotionPreference* motion = m_services.environment.reduceMotion;
        // Without a preference from the environment, motion is not reduced.
        return motion && motion->reducesMotion();
    };
    // Each call of the factory makes a new screen on the same context, so what the context holds
    // carries over from one screen to the next.
    assembly.screens.registerScreen(PaletteMode::clipboard, [this] { return std::make_unique<ClipboardScreen>(*m_screen); });
}

// Returns the icon if it is cached, otherwise an empty image while a load may be under way. The
// redraw after that load calls this again and then finds the icon in the cache.
QImage ClipboardFeature::sourceIcon(const AppEntry& app)
{
    IconCache* icons = m_services.launcherIcons ? m_services.launcherIcons() : nullptr;
    if (!icons)
        return {};
    const auto refresh = [this] {
        if (m_services.palette.mode() == PaletteMode::clipboard)
            if (PalettePanel* panel = m_services.palettePanel())
                panel->requestRefresh();
    };
    // Subscribed once, at the first icon asked for. A new generation of the icon style redraws the
    // history, so icons are looked up again in the new style.
    if (!m_iconStyle.isActive())
        m_iconStyle = icons->style().generation.observe([refresh](const std::int64_t&) { refresh(); });
    const EntryIcon icon = app.shownIcon();
    if (const auto cached = icons->lookup(icon, app.url))
        return *cached;
    // Not drawn yet (the launcher shows the rows it needs): loaded off the main thread into the
    // cache, then the preview is drawn again. An application without an icon shows its name alone.
    const QString key = icons->cacheKey(icon, app.url);
    // Only file icons are loaded here, and each key at most once. The key stays in the set after
    // its load, so redraws do not ask again for an icon that failed to load.
    if (icon.kind != EntryIcon::Case::file || m_sourceIconsAsked.contains(key) || icons->isKnownWithoutIcon(icon, app.url))
        return {};
    // Recorded before the load begins, because the preview may be drawn several times before the
    // image arrives.
    m_sourceIconsAsked.insert(key);
    icons->loadFileIcon(icon, app.url, &m_offMainAnswers, [refresh](const QImage& image) {
        if (!image.isNull())
            refresh();
    });
    return {};
}

void ClipboardFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The type filter menu; other menus stay with whoever answered them before.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind == OpenMenu::Kind::clipboardFilter)
            return ClipboardScreen::filterMenu(m_services.palette);
        return earlier ? earlier(kind) : std::nullopt;
    };
}

// Other parts of the program reach the clipboard through these entries. They look up the
// coordinator and the settings when they run, not now, so filling the tables does not create the
// coordinator and a later change of a setting counts.
void ClipboardFeature::fillTables(FeatureTables& tables)
{
    tables.copyText = [this](const QString& text) { coordinator().copyTextOnly(text); };
    tables.pasteText = [this](const QString& text, bool keepPaletteOpen) {
        keepPaletteOpen ? coordinator().pasteTextKeepingPaletteOpen(text) : coordinator().pasteText(text);
    };
    tables.readPrimarySelectionOf = [this](std::int64_t pid, std::function<void(std::optional<QString>)> answer) {
        readPrimarySelectionOf(pid, std::move(answer));
    };
    tables.readSelectedText = [this](std::function<void(std::optional<QString>)> answer) { readSelectedText(std::move(answer)); };
    tables.commands[CommandID::clipboardHistory] = [this] {
        if (!m_services.settings.clipboardEnabled.value())
            return m_services.showFailure(kv::tr("Clipboard History is turned off in Settings."));
        // The command works as a toggle with three outcomes: a history that is not showing is
        // opened, one that lost the keyboard comes back to the front, and one that has it is
        // hidden.
        if (m_services.isPaletteVisible() && m_services.isPaletteShowing(PaletteMode::clipboard)) {
            // Left under a window that took the keyboard: in front again, with its query.
            if (!bringPaletteBackIfLostKeyboard(m_services))
                m_services.hidePalette(true);
            return;
        }
        m_services.openPalette(PaletteMode::clipboard);
    };
    // A link to the history says so while the history is off.
    tables.screenLinks[PaletteMode::clipboard] = [this](const CommandLinkPlan& plan) {
        if (!m_services.settings.clipboardEnabled.value())
            return m_services.showFailure(kv::tr("Clipboard History is turned off in Settings."));
        m_services.openPaletteWithQuery(PaletteMode::clipboard, plan.text);
    };
    // Checks the setting itself because it does not pass through the history screen: the next
    // entry is pasted without opening the palette.
    tables.commands[CommandID::pasteSequentially] = [this] {
        if (!m_services.settings.clipboardEnabled.value())
            return m_services.showFailure(kv::tr("Clipboard History is turned off in Settings."));
        coordinator().pasteNext();
    };
}

void ClipboardFeature::paletteDidHide()
{
    // Large decoded previews are not kept while nobody looks.
    if (m_images)
        m_images->forgetPreviews();
}

// Takes the feature off a store that outlives it, so no callback into this object may remain.
// `onWriteFailed` is cleared last, after the manager has stopped, so a write that fails during the
// stop is still shown.
std::vector<FeatureStep> ClipboardFeature::teardownSteps()
{
    // The watchers stop before the store they write to goes.
    return {{"clipboard", [this] {
                 stop();
                 ClipboardStore& store = m_services.clipboard;
                 store.onItemsChanged = nullptr;
                 store.onSearchResultsChanged = nullptr;
                 m_manager.stop();
                 store.onWriteFailed = nullptr;
             }}};
}

} // namespace kv

// Quicklinks in the running program; see quicklinks.h.

#include "app/features/quicklinks.h"
#include "app/kernel/core_services.h"

#include "clipboard/clipboard_store.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/app_index.h"
#include "launcher/apps/app_launcher.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/command_info.h"
#include "palette/core/palette_state.h"
#include "palette/ui/palette_assembly.h"
#include "platform/async.h"
#include "platform/scheduler.h"
#include "quicklinks/ui/quicklink_editor_screen.h"
#include "quicklinks/ui/quicklink_file_panel.h"
#include "quicklinks/ui/quicklink_list_screen.h"
#include "settings/app_settings.h"
#include "settings/kit/ui/disabled_applications.h"
#include "snippets/injection/text_injector.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/snippet_template_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>

namespace kv {

// m_self is a small shared cell holding this object's address. Callbacks that may arrive late keep
// a weak reference to the cell and go ahead when it still exists and its content is not null.
QuicklinksFeature::QuicklinksFeature(CoreServices& services, QuicklinkStore& store)
    : m_services(services), m_store(store), m_self(std::make_shared<QuicklinksFeature*>(this))
{
}

// The cell is emptied before the rest is let go. Its weak references could still be locked during
// this body, because m_self itself is destroyed afterwards, so the null content is what stops a
// callback that arrives in between.
QuicklinksFeature::~QuicklinksFeature()
{
    // The store's changes and the hot keys reach nothing once the feature goes.
    *m_self = nullptr;
    m_store.onChange = nullptr;
    m_subscriptions.clear();
    m_services.hotKeys.manager.onOpenQuicklink = nullptr;
    // The coordinator's callables use this feature's services and launcher, so it is destroyed
    // here, while the other members are still whole, and not at whatever point the member order
    // would give.
    m_coordinator.reset();
}

// IDs are compared exactly and the first match wins. An application the index does not list gives
// nullopt, not an empty name, so a caller can tell the two apart.
std::optional<QString> QuicklinksFeature::applicationName(const QString& bundleID) const
{
    // The catalogue's name of the application a quicklink opens with.
    for (const AppEntry& entry : m_services.appIndex.apps())
        if (entry.bundleID == bundleID)
            return entry.name;
    return std::nullopt;
}

QuicklinkLauncher& QuicklinksFeature::launcher()
{
    // Built at the first use and then kept, so the launch context is read once. A change to the
    // services' launch context after that does not reach this launcher.
    if (!m_launcher) {
        auto environment = QuicklinkLauncher::Environment::fromProcess();
        environment.home = m_services.paths.home();
        environment.launch = m_services.appLauncher.launchContext;
        // An empty search path replaces the whole launch context with the process's own, not just
        // the path.
        if (environment.launch.searchPath.isEmpty())
            environment.launch = QuicklinkLauncher::Environment::fromProcess().launch;
        // Without a bundle identifier in the services, the value found by fromProcess stays.
        environment.ownBundleID = m_services.bundleIdentifier.value_or(environment.ownBundleID);
        m_launcher = std::make_unique<QuicklinkLauncher>(std::move(environment));
    }
    return *m_launcher;
}

QuicklinkCoordinator& QuicklinksFeature::coordinator()
{
    // The coordinator is made by whichever entry point asks first: a setting, a hot key, a screen
    // or a command. Later calls return the same one, so editor and import state is not split
    // between instances.
    if (m_coordinator)
        return *m_coordinator;
    AppSettings& settings = m_services.settings;
    QuicklinkCoordinator::Settings values;
    // These read the setting at each call, so a changed switch counts without rebuilding the
    // coordinator. Capturing the local reference binds to the AppSettings object itself, so the
    // callables stay valid after this function returns.
    values.enabled = [&settings] { return settings.quicklinksEnabled.value(); };
    values.showInLauncher = [&settings] { return settings.quicklinksShowInLauncher.value(); };
    values.opensNewWindow = [&settings] { return settings.quicklinkOpensNewWindow.value(); };
    values.passesSelectedText = [&settings] { return settings.quicklinkPassesSelectedText.value(); };
    values.confirmsBeforeDelete = [&settings] { return settings.quicklinkConfirmsBeforeDelete.value(); };

    QuicklinkCoordinator::Catalogue catalogue;
    // Hands the index a complete list each time, even an empty one. A quicklink needs both flags
    // to get an entry: of three, one disabled and one kept out of root search, a single entry is
    // passed on.
    catalogue.setQuicklinks = [this](const std::vector<Quicklink>& list) {
        std::vector<AppEntry> entries;
        for (const Quicklink& q : list)
            if (q.isEnabled && q.showsInRootSearch)
                entries.push_back(AppEntry::quicklinkEntry(q.id, q.name, q.symbolName(m_store.homeDirectory())));
        m_services.appIndex.setEntries(AppIndex::List::quicklinks, std::move(entries));
    };
    catalogue.setCommands = [this](bool hidden, bool unlisted) {
        const std::set<CommandID> commands{CommandID::createQuicklink, CommandID::searchQuicklinks,
                                           CommandID::importQuicklinks, CommandID::exportQuicklinks};
        // Both flags are turned round, because the index's second argument is true when the
        // commands are to be shown; AppQuickActions::start passes its enabled switch in the same
        // place. With hidden true and unlisted false, the two calls get false and true.
        m_services.appIndex.setCommandsHidden(commands, !hidden);
        m_services.appIndex.setCommandsUnlisted(commands, !unlisted);
    };
    // A deleted quicklink is known under two keys: its UUID, turned here into a hot key action,
    // and its launcher entry ID, passed on unchanged. Both sets must describe the same quicklinks,
    // or a shortcut or a launcher trace stays behind.
    catalogue.removeTraces = [this](const std::set<QUuid>& ids, const std::set<QString>& entryIDs) {
        std::vector<HotKeyAction> actions;
        for (const QUuid& id : ids)
            actions.push_back(HotKeyAction::quicklink(id));
        m_services.forgetLauncherItems(actions, entryIDs);
    };

    QuicklinkCoordinator::Effects effects;
    // Callables assigned straight from the services are taken as they are now, so the services
    // must have theirs set before the coordinator is first asked for. The lambdas below look into
    // m_services when they run.
    effects.isPaletteVisible = m_services.isPaletteVisible;
    effects.showPalette = m_services.openPalette;
    effects.hidePalette = m_services.hidePalette;
    effects.currentTarget = m_services.currentInjectionTarget;
    // No previous window gives nullopt, not a target around an empty window, so the coordinator
    // can tell that there is nothing to read a selection from.
    effects.previousTarget = [this]() -> std::optional<InjectionTarget> {
        const std::optional<DesktopWindow> previous = m_services.previousApp();
        if (!previous)
            return std::nullopt;
        return InjectionTarget::external(*previous);
    };
    // The accessibility bus answers first, off the main thread; a synthetic copy is the
    // coordinator's later step.
    effects.captureContext = [this](const std::optional<InjectionTarget>& target, const std::vector<QString>& clips,
                                    std::function<void(SnippetTemplateEngine::ExpansionContext)> done) {
        m_services.textInjector.expansionContext(target, clips, std::move(done));
    };
    effects.copySelection = [this](const InjectionTarget& target, std::function<void(std::optional<QString>)> done) {
        m_services.textInjector.copySelectedText(target.window, std::move(done));
    };
    // X11 grants no accessibility permission: the only obstacle is a missing selection.
    effects.isAccessibilityTrusted = [] { return true; };
    effects.handlesDeepLink = m_services.handlesDeepLink;
    effects.openDeepLink = m_services.openDeepLink;
    // The launcher is asked for inside the callable, so making the coordinator does not make the
    // launcher too.
    effects.launch = [this](const QString& link, const std::optional<QString>& bundleID, bool newWindow,
                            QuicklinkLauncher::Done done) { launcher().open(link, bundleID, newWindow, std::move(done)); };
    // Through the desktop's clipboard as the history knows it, not the toolkit's: the palette
    // has gone by then, and a Wayland compositor takes a new clipboard from the toolkit only
    // while one of its windows has the keyboard ("Link copied" would be said of nothing).
    effects.copyText = [this](const QString& text) {
        return writePlainText(m_services, text);
    };
    effects.reveal = [this](const QString& path) {
        // fromLocalFile takes the path literally: in /home/me/a#b.txt the # stays part of the file
        // name, where parsing the text as a URL would cut it off as a fragment. Success is silent;
        // a failure text is shown.
        m_services.appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}, [this](std::optional<QString> failure) {
            if (failure)
                m_services.showFailure(*failure);
        });
    };
    // The main application has no link to send over: it carries out what it is asked itself.
    effects.sendToMainApp = [](const QuicklinkCoordinator::SettingsAction&) { return false; };
    effects.confirm = m_services.confirm;
    effects.showMessage = m_services.showMessage;
    effects.showNotice = m_services.showNotice;
    effects.reportFailure = m_services.reportFailure;
    effects.applicationName = [this](const QString& bundleID) { return applicationName(bundleID); };
    effects.chooseOpenFile = [this](std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::open, nullptr, m_services.paths.home(), {}, std::move(done));
    };
    effects.chooseSaveFile = [this](const QString& name, std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::save, nullptr, m_services.paths.home(), name, std::move(done));
    };

    // The same history a snippet's clipboard placeholders read: the newest twenty texts.
    auto clipboardTexts = [this] { return SnippetCoordinator::clipboardHistoryForExpansion(m_services.clipboard.items(), std::nullopt); };
    // The clipboard texts are passed as a callable, so the history is read when an expansion asks
    // for it and not frozen at the moment the coordinator is made.
    m_coordinator = std::make_unique<QuicklinkCoordinator>(m_store, m_services.palette, std::move(values), std::move(catalogue),
                                                           std::move(effects), std::move(clipboardTexts));
    return *m_coordinator;
}

std::vector<FeatureStep> QuicklinksFeature::startSteps()
{
    return {{"quicklinks", [this] { start(); }}};
}

void QuicklinksFeature::start()
{
    // One apply serves the store and both switches. Each trigger ignores the value it is given and
    // lets the coordinator work out the state afresh, so the order in which changes arrive does
    // not matter.
    std::weak_ptr<QuicklinksFeature*> weak = m_self;
    const auto apply = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->coordinator().applySettings();
    };
    // onChange is a single slot, not a list of observers: assigning it replaces what was there.
    // reload calls the same slot.
    m_store.onChange = [apply](const std::vector<Quicklink>&) { apply(); };
    m_subscriptions.push_back(m_services.settings.quicklinksEnabled.observe([apply](bool) { apply(); }));
    m_subscriptions.push_back(m_services.settings.quicklinksShowInLauncher.observe([apply](bool) { apply(); }));
    m_services.hotKeys.manager.onOpenQuicklink = [weak](const QUuid& id) {
        if (auto self = weak.lock(); self && *self)
            (*self)->coordinator().openFromHotKey(id);
    };
    // Called once directly, so the launcher gets its entries and commands at the start without
    // waiting for a first change.
    apply();
    // A first start's library (its schema, a journal and some disk flushes) is made on a worker
    // once the start's first frame is on screen; a read or write before then opens it at once.
    if (m_store.creationPending())
        m_services.afterFirstFrame([weak] {
            // creationWork is evaluated here, before the hand-over, and what it returns is the
            // worker's job; openCreated comes after it as the answer. The answer refers to the
            // store itself, not to this feature.
            if (auto self = weak.lock(); self && *self) {
                QuicklinkStore& store = (*self)->m_store;
                runOffMain((*self)->m_context.get(), store.creationWork(), [&store] { store.openCreated(); });
            }
        });
}

// The handler is called by hand with the reread list, so the launcher entries follow. Before start
// has set it, or after the destructor has cleared it, the store is reread and nobody is told.
void QuicklinksFeature::reload()
{
    m_store.reload();
    if (m_store.onChange)
        m_store.onChange(m_store.list());
}

void QuicklinksFeature::registerScreens(PaletteAssembly& assembly)
{
    // The screen factories run long after this call, so they keep a pointer to the root
    // controller, which must outlive them, and not a reference to the assembly parameter.
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::quicklinks, [this, root] {
        QuicklinkListServices services;
        services.store = &m_store;
        services.palette = &m_services.palette;
        services.environment = &m_services.kit;
        services.scheduler = &m_services.scheduler;
        services.coordinator = [this]() -> QuicklinkCoordinator& { return coordinator(); };
        services.openActions = [root] { root->openActions(); };
        services.openArgumentOptions = [root](const QString&) { root->openMenu({OpenMenu::Kind::argumentOptions}); };
        services.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
        // A quicklink without a shortcut gives an empty list.
        services.shortcutKeyCaps = [this](const QUuid& id) {
            QStringList caps;
            if (const auto binding = m_services.hotKeys.manager.binding(HotKeyAction::quicklink(id)))
                for (const QString& cap : binding->keyCaps())
                    caps << cap;
            return caps;
        };
        services.applicationName = [this](const QString& bundleID) { return applicationName(bundleID); };
        return std::make_unique<QuicklinkListScreen>(std::move(services));
    });
    // The editor's "Open With" menu: the catalogue's applications. Their icons are their desktop
    // files', which the menu and the button load through the icon cache off the main thread; what
    // the cache already holds is all the catalogue itself hands out, so nothing here reads the disk.
    auto catalog = std::make_shared<AppIndexCatalog>(m_services.appIndex, [this](const AppEntry& entry, int side) {
        // The launcherIcons callable may be unset, it may return null, and the cache may not hold
        // the icon; each case ends in an empty pixmap. A hit is fitted into the square without
        // distortion: a 256 by 128 image at side 32 becomes 32 by 16.
        IconCache* icons = m_services.launcherIcons ? m_services.launcherIcons() : nullptr;
        const auto cached = icons ? icons->lookup(entry.shownIcon(), entry.url) : std::nullopt;
        return cached ? QPixmap::fromImage(*cached).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation) : QPixmap();
    });
    // The chevrons outlive each form the palette builds, so a turn under way goes on.
    auto chevrons = std::make_shared<QuicklinkMenuChevrons>();
    // The checks match the kind of menu that openInputMenu below opens. Another menu, or one
    // without a corner, gives nullopt, so the chevrons do not react to it. The value returned is
    // the frame of the control, not of the menu.
    chevrons->openFrame = [root]() -> std::optional<QRectF> {
        const auto& menu = root->openMenu();
        if (!menu || menu->kind != OpenMenu::Kind::inputOptions || !menu->corner
            || menu->corner->kind != MenuPanelCorner::Kind::belowControl || !menu->corner->trailing)
            return std::nullopt;
        return menu->corner->control;
    };
    // The factory's shared pointers keep the catalogue and chevrons alive between forms. The
    // screen gets the catalogue as a bare pointer, so it must not outlive this registration.
    assembly.screens.registerScreen(PaletteMode::quicklinkEditor, [this, catalog, root, chevrons] {
        QuicklinkInputMenu openInputMenu = [this, root](PopoverMenuContent content, QRectF control, int index) {
            // The content is stored before the menu opens, because the palette fetches it through
            // the menuModel hook from addPaletteHooks; the other way round it could find the
            // previous field's menu or none.
            m_editorMenu = std::move(content);
            root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, true)}, index);
        };
        return std::make_unique<QuicklinkEditorScreen>(coordinator(), m_services.kit, catalog.get(), std::move(openInputMenu),
                                                       chevrons, &m_services.scheduler);
    });
}

void QuicklinksFeature::addPaletteHooks(RootPaletteHooks& hooks)
{
    // The earlier hook is moved into the new one before the slot is overwritten, so the features
    // form a chain and unknown menus pass down it. m_editorMenu is not cleared when the editor
    // closes; the mode check keeps its old content out of other screens.
    hooks.menuModel = [this, earlier = std::move(hooks.menuModel)](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind == OpenMenu::Kind::inputOptions && m_services.palette.mode() == PaletteMode::quicklinkEditor && m_editorMenu)
            return m_editorMenu;
        return earlier ? earlier(kind) : std::nullopt;
    };
}

void QuicklinksFeature::fillTables(FeatureTables& tables)
{
    tables.commands[CommandID::createQuicklink] = [this] { coordinator().openEditor(std::nullopt); };
    // Other features open their links and files the way quicklinks do.
    tables.openLink = [this](const QString& link, const std::optional<QString>& bundleID,
                             std::function<void(std::optional<QString>)> done) {
        // The result is turned round for the caller: success becomes nullopt and a failure becomes
        // its message, so a value means an error.
        launcher().open(link, bundleID, false, [done = std::move(done)](std::expected<void, QuicklinkLaunchFailure> opened) {
            done(opened ? std::nullopt : std::optional(opened.error().message()));
        });
    };
    tables.commands[CommandID::importQuicklinks] = [this] { coordinator().importFromFile(); };
    tables.commands[CommandID::exportQuicklinks] = [this] { coordinator().exportToFile(); };

    // Both steps share performLink, which tells them apart by plan.step.
    for (const auto step : {CommandLinkPlan::Step::importQuicklinks, CommandLinkPlan::Step::openQuicklinkEditor})
        tables.commandLinks[step] = [this](const CommandLinkPlan& plan) { performLink(plan); };

    HotKeyKindRunner& items = tables.hotKeyKinds[HotKeyAction::Kind::quicklink];
    // The feature's switch and the quicklink's own must both be on, and a deleted quicklink is
    // refused too. displayName below still gives a disabled quicklink its name.
    items.allows = [this](const HotKeyAction& action) {
        const auto found = m_store.findQuicklink(action.uuid());
        return m_services.settings.quicklinksEnabled.value() && found && found->isEnabled;
    };
    items.displayName = [this](const HotKeyAction& action) -> std::optional<QString> {
        if (const auto found = m_store.findQuicklink(action.uuid()))
            return found->name;
        return std::nullopt;
    };
    // A lone text is what the user would type after the quicklink; argument values, by name or
    // in the order of the link's placeholders, fill those placeholders.
    items.performWithInput = [this](const HotKeyAction& action, const DeepLinkInput& input) {
        const auto found = m_store.findQuicklink(action.uuid());
        if (!found)
            return false;
        // Arguments come first: the lone text is looked at here when there are none. With neither,
        // false is returned and nothing is run, as for an unknown quicklink.
        if (!input.arguments) {
            if (!input.fallbackText)
                return false;
            coordinator().run(action.uuid(), *input.fallbackText);
            return true;
        }
        // The names keep the order in which the link declares them, which is what lets unnamed
        // values find their place: for placeholders from and to, the values Oslo and Rome fill
        // from and to.
        QStringList names;
        for (const auto& declared : SnippetTemplateEngine::declaredArguments(found->link))
            names << declared.name;
        coordinator().openQuicklink(action.uuid(), false, input.values(names));
        return true;
    };

    // Ctrl+Return saves the editor, Escape leaves it.
    tables.saveEditor[PaletteMode::quicklinkEditor] = [this] { coordinator().saveEditor(); };
    tables.closeEditor[PaletteMode::quicklinkEditor] = [this] { coordinator().closeEditor(); };
}

void QuicklinksFeature::performLink(const CommandLinkPlan& plan)
{
    if (!m_services.settings.quicklinksEnabled.value()) {
        m_services.showFailure(QCoreApplication::translate("Quicklinks", "Quicklinks are turned off in Settings."));
        return;
    }
    // The reference stays valid throughout, since the launcher is kept once made.
    const QuicklinkLauncher::Environment& places = launcher().environment();
    // An application is kept only when a desktop entry of that ID is installed.
    const auto installed = [&places](const std::optional<QString>& bundleID) -> std::optional<QString> {
        // An application that is not installed is dropped but the quicklink is not: it goes on
        // without a chosen application.
        if (!bundleID || !QuicklinkLauncher::desktopFileFor(*bundleID, places.dataHome, places.dataDirs))
            return std::nullopt;
        return bundleID;
    };
    if (plan.step == CommandLinkPlan::Step::openQuicklinkEditor) {
        coordinator().openPrefilledEditor(plan.name, plan.text, installed(plan.openWith));
        return;
    }
    std::vector<Quicklink> drafts;
    // Taken once, so the drafts of one link share the same creation time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const DeepLinkInput::Fields& record : plan.records) {
        const auto field = [&record](const char* name) -> std::optional<QString> {
            const auto found = record.find(QString::fromLatin1(name));
            return found == record.end() ? std::nullopt : std::optional(found->second);
        };
        Quicklink draft;
        // Each record gets a fresh ID, so two identical records stay two drafts. A missing name or
        // link becomes an empty string, and the record is still handed to the import.
        draft.id = QUuid::createUuid();
        draft.name = field("name").value_or(QString());
        draft.link = field("link").value_or(QString());
        draft.openWithBundleID = installed(field("openWith"));
        draft.createdAt = now;
        drafts.push_back(std::move(draft));
    }
    // Asked after the link's own handling has returned.
    m_services.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<QuicklinksFeature*>(m_self), drafts = std::move(drafts)] {
        if (auto self = weak.lock(); self && *self)
            (*self)->coordinator().importFromLink(drafts);
    });
}

void QuicklinksFeature::addBackupParts(BackupParts& parts)
{
    // Restoring goes through the coordinator, not straight to the store, and its result is passed
    // back to the backup.
    parts.restoreQuicklinks = [this](const std::vector<Quicklink>& list) { return coordinator().restoreBackup(list); };
}

} // namespace kv

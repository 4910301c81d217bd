// The quicklinks in the running program: the store's changes refresh the launcher's entries,
// the coordinator (made on first use) reaches windows, dialogs, the clipboard and the desktop
// through the core, and the four quicklink commands, the hot keys and the deep links run it.

#include "app/app_core.h"

#include "launcher/command_info.h"
#include "app/deep_link_coordinator.h"
#include "app/entry_link_input.h"
#include "palette/ui/palette_assembly.h"
#include "quicklinks/ui/quicklink_editor_screen.h"
#include "quicklinks/ui/quicklink_file_panel.h"
#include "quicklinks/ui/quicklink_list_screen.h"
#include "settings/kit/ui/disabled_applications.h"

#include <QDir>
#include <QGuiApplication>
#include <QClipboard>
#include <QPixmap>

namespace kv {

namespace {

// The catalogue's name of the application a quicklink opens with.
std::optional<QString> quicklinkApplicationName(const AppIndex& index, const QString& bundleID)
{
    for (const AppEntry& entry : index.apps())
        if (entry.bundleID == bundleID)
            return entry.name;
    return std::nullopt;
}

} // namespace

QuicklinkLauncher& AppCore::quicklinkLauncher()
{
    if (!m_quicklinkLauncher) {
        auto environment = QuicklinkLauncher::Environment::fromProcess();
        environment.home = m_environment.paths.home();
        environment.launch = appLauncher.launchContext;
        if (environment.launch.searchPath.isEmpty())
            environment.launch = QuicklinkLauncher::Environment::fromProcess().launch;
        environment.ownBundleID = m_environment.bundleIdentifier.value_or(environment.ownBundleID);
        m_quicklinkLauncher = std::make_unique<QuicklinkLauncher>(std::move(environment));
    }
    return *m_quicklinkLauncher;
}

QuicklinkCoordinator& AppCore::quicklinkCoordinator()
{
    if (m_quicklinkCoordinator)
        return *m_quicklinkCoordinator;
    using Tone = kit::DialogTone;
    QuicklinkCoordinator::Settings values;
    values.enabled = [this] { return settings.quicklinksEnabled.value(); };
    values.showInLauncher = [this] { return settings.quicklinksShowInLauncher.value(); };
    values.opensNewWindow = [this] { return settings.quicklinkOpensNewWindow.value(); };
    values.passesSelectedText = [this] { return settings.quicklinkPassesSelectedText.value(); };
    values.confirmsBeforeDelete = [this] { return settings.quicklinkConfirmsBeforeDelete.value(); };

    QuicklinkCoordinator::Catalogue catalogue;
    catalogue.setQuicklinks = [this](const std::vector<Quicklink>& list) {
        std::vector<AppEntry> entries;
        for (const Quicklink& q : list)
            if (q.isEnabled && q.showsInRootSearch)
                entries.push_back(AppEntry::quicklinkEntry(q.id, q.name, q.symbolName(quicklinkStore.homeDirectory())));
        appIndex.setEntries(AppIndex::List::quicklinks, std::move(entries));
    };
    catalogue.setCommands = [this](bool hidden, bool unlisted) {
        const std::set<CommandID> commands{CommandID::createQuicklink, CommandID::searchQuicklinks,
                                           CommandID::importQuicklinks, CommandID::exportQuicklinks};
        appIndex.setCommandsHidden(commands, !hidden);
        appIndex.setCommandsUnlisted(commands, !unlisted);
    };
    catalogue.removeTraces = [this](const std::set<QUuid>& ids, const std::set<QString>& entryIDs) {
        std::vector<HotKeyAction> actions;
        for (const QUuid& id : ids)
            actions.push_back(HotKeyAction::quicklink(id));
        forgetLauncherItems(actions, entryIDs);
    };

    QuicklinkCoordinator::Effects effects;
    effects.isPaletteVisible = [this] { return m_palette && m_palette->window.isPanelVisible(); };
    effects.showPalette = [this](PaletteMode mode) { paletteCoordinator().open(mode, false); };
    effects.hidePalette = [this](bool focusBack) {
        if (m_palette && m_palette->window.isPanelVisible())
            m_palette->window.hide(focusBack);
    };
    effects.currentTarget = [this] { return currentInjectionTarget(); };
    effects.previousTarget = [this]() -> std::optional<InjectionTarget> {
        if (!m_palette || !m_palette->window.previousApp())
            return std::nullopt;
        return InjectionTarget::external(*m_palette->window.previousApp());
    };
    effects.captureContext = [this](const std::optional<InjectionTarget>& target, const std::vector<QString>& clips) {
        SnippetTemplateEngine::ExpansionContext context;
        context.clipboardHistory = clips;
        // The accessibility bus answers at once; a synthetic copy is the coordinator's later step.
        if (target && target->kind == InjectionTarget::Kind::external)
            context.selection = textInjector.accessibleSelection(target->window).value_or(QString());
        context.now = QDateTime::currentDateTime();
        context.timeZone = QTimeZone::systemTimeZone();
        context.localeName = QLocale().name();
        context.makeUUID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
        return context;
    };
    effects.copySelection = [this](const InjectionTarget& target, std::function<void(std::optional<QString>)> done) {
        textInjector.copySelectedText(target.window, std::move(done));
    };
    // X11 grants no accessibility permission: the only obstacle is a missing selection.
    effects.isAccessibilityTrusted = [] { return true; };
    effects.handlesDeepLink = [this](const QUrl& url) { return deepLinkCoordinator().handles(url); };
    effects.openDeepLink = [this](const QUrl& url) { deepLinkCoordinator().open(url, DeepLinkSource::kestrova); };
    effects.launch = [this](const QString& link, const std::optional<QString>& bundleID, bool newWindow,
                            QuicklinkLauncher::Done done) { quicklinkLauncher().open(link, bundleID, newWindow, std::move(done)); };
    effects.copyText = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(text);
        return true;
    };
    effects.reveal = [this](const QString& path) { appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}); };
    // The main application has no link to send over: it carries out what it is asked itself.
    effects.sendToMainApp = [](const QuicklinkCoordinator::SettingsAction&) { return false; };
    effects.confirm = [this](const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                             Tone tone, kit::DialogAction::Role role, std::function<void(bool)> answer) {
        confirm(title, message, symbol, confirmTitle, tone, role, std::move(answer));
    };
    effects.showMessage = [this](const QString& message, Tone tone) { showMessage(message, tone); };
    effects.showNotice = [this](const QString& title, const QString& message, const QString& symbol, Tone tone,
                                std::function<void()> done) { showNoticeDialog(title, message, symbol, tone, std::move(done)); };
    effects.reportFailure = [this](const QString& title, const QString& message, const QString& symbol,
                                   const QString& actionTitle, std::function<void(bool)> answer) {
        reportFailure(title, message, symbol, actionTitle, std::move(answer));
    };
    effects.applicationName = [this](const QString& bundleID) { return quicklinkApplicationName(appIndex, bundleID); };
    effects.chooseOpenFile = [this](std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::open, nullptr, m_environment.paths.home(), {}, std::move(done));
    };
    effects.chooseSaveFile = [this](const QString& name, std::function<void(std::optional<QString>)> done) {
        showQuicklinkFilePanel(QuicklinkFilePanel::save, nullptr, m_environment.paths.home(), name, std::move(done));
    };

    auto clipboardTexts = [this] {
        std::vector<QString> texts;
        for (const auto& item : clipboardStore.items())
            if (item.text && !item.text->isEmpty())
                texts.push_back(*item.text);
        return texts;
    };
    m_quicklinkCoordinator = std::make_unique<QuicklinkCoordinator>(quicklinkStore, palette, std::move(values), std::move(catalogue),
                                                                    std::move(effects), std::move(clipboardTexts));
    return *m_quicklinkCoordinator;
}

void AppCore::startQuicklinks()
{
    std::weak_ptr<AppCore*> weak = m_self;
    const auto apply = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->quicklinkCoordinator().applySettings();
    };
    quicklinkStore.onChange = [apply](const std::vector<Quicklink>&) { apply(); };
    m_quicklinkSubscriptions.push_back(settings.quicklinksEnabled.observe([apply](bool) { apply(); }));
    m_quicklinkSubscriptions.push_back(settings.quicklinksShowInLauncher.observe([apply](bool) { apply(); }));
    hotKeys.manager.onOpenQuicklink = [weak](const QUuid& id) {
        if (auto self = weak.lock(); self && *self)
            (*self)->quicklinkCoordinator().openFromHotKey(id);
    };
    apply();
}

void AppCore::reloadQuicklinks()
{
    quicklinkStore.reload();
    if (quicklinkStore.onChange)
        quicklinkStore.onChange(quicklinkStore.list());
}

void AppCore::registerQuicklinkScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::quicklinks, [this, root] {
        QuicklinkListServices services;
        services.store = &quicklinkStore;
        services.palette = &palette;
        services.environment = &m_environment.kit;
        services.scheduler = &m_environment.scheduler;
        services.coordinator = [this]() -> QuicklinkCoordinator& { return quicklinkCoordinator(); };
        services.openActions = [root] { root->openActions(); };
        services.openArgumentOptions = [root](const QString&) { root->openMenu({OpenMenu::Kind::argumentOptions}); };
        services.setArgumentFocus = [root](std::optional<QString> field) { root->setArgumentFocused(std::move(field)); };
        services.shortcutKeyCaps = [this](const QUuid& id) {
            QStringList caps;
            if (const auto binding = hotKeys.manager.binding(HotKeyAction::quicklink(id)))
                for (const QString& cap : binding->keyCaps())
                    caps << cap;
            return caps;
        };
        services.applicationName = [this](const QString& bundleID) { return quicklinkApplicationName(appIndex, bundleID); };
        return std::make_unique<QuicklinkListScreen>(std::move(services));
    });
    // The editor's "Open With" menu: the catalogue's applications with their desktop entries' icons.
    auto names = std::make_shared<AppIndexCatalog>(appIndex, nullptr);
    auto catalog = std::make_shared<AppIndexCatalog>(appIndex, [names](const AppEntry& entry, int side) {
        const auto installed = entry.bundleID ? names->installedApplication(*entry.bundleID) : std::nullopt;
        return installed ? QPixmap::fromImage(installed->second).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                         : QPixmap();
    });
    assembly.screens.registerScreen(PaletteMode::quicklinkEditor, [this, catalog] {
        return std::make_unique<QuicklinkEditorScreen>(quicklinkCoordinator(), m_environment.kit, catalog.get());
    });
}

std::map<CommandID, std::function<void()>> AppCore::quicklinkCommands()
{
    std::map<CommandID, std::function<void()>> commands;
    commands[CommandID::createQuicklink] = [this] { quicklinkCoordinator().openEditor(std::nullopt); };
    commands[CommandID::importQuicklinks] = [this] { quicklinkCoordinator().importFromFile(); };
    commands[CommandID::exportQuicklinks] = [this] { quicklinkCoordinator().exportToFile(); };
    return commands;
}

void AppCore::performQuicklinkLink(const CommandLinkPlan& plan)
{
    if (!settings.quicklinksEnabled.value()) {
        showFailure(QStringLiteral("Quicklinks are turned off in Settings."));
        return;
    }
    const QuicklinkLauncher::Environment& places = quicklinkLauncher().environment();
    // An application is kept only when a desktop entry of that ID is installed.
    const auto installed = [&places](const std::optional<QString>& bundleID) -> std::optional<QString> {
        if (!bundleID || !QuicklinkLauncher::desktopFileFor(*bundleID, places.dataHome, places.dataDirs))
            return std::nullopt;
        return bundleID;
    };
    if (plan.step == CommandLinkPlan::Step::openQuicklinkEditor) {
        quicklinkCoordinator().openPrefilledEditor(plan.name, plan.text, installed(plan.openWith));
        return;
    }
    std::vector<Quicklink> drafts;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const DeepLinkInput::Fields& record : plan.records) {
        const auto field = [&record](const char* name) -> std::optional<QString> {
            const auto found = record.find(QString::fromLatin1(name));
            return found == record.end() ? std::nullopt : std::optional(found->second);
        };
        Quicklink draft;
        draft.id = QUuid::createUuid();
        draft.name = field("name").value_or(QString());
        draft.link = field("link").value_or(QString());
        draft.openWithBundleID = installed(field("openWith"));
        draft.createdAt = now;
        drafts.push_back(std::move(draft));
    }
    // Asked after the link's own handling has returned.
    m_environment.scheduler.schedule(Duration::zero(), [weak = std::weak_ptr<AppCore*>(m_self), drafts = std::move(drafts)] {
        if (auto self = weak.lock(); self && *self)
            (*self)->quicklinkCoordinator().importFromLink(drafts);
    });
}

} // namespace kv

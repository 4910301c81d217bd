// The services a module may use, over the kernel's parts; see core_services.h.

#include "app/kernel/core_services.h"

#include "app/kernel/app_core_environment.h"

#include "app/kernel/core_confirmations.h"
#include "app/kernel/deep_link_coordinator.h"
#include "app/kernel/feature_module.h"
#include "app/kernel/launcher_screen_parts.h"
#include "app/kernel/store_inputs.h"
#include "core/localized_text.h"
#include "hotkeys/hot_key_services.h"
#include "launcher/alias_store.h"
#include "launcher/favorites_store.h"
#include "launcher/launcher_ranking_store.h"
#include "launcher/visibility_store.h"
#include "launcher/ui/launcher_list_view.h"
#include "launcher/ui/launcher_screen.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kv {

// Fills the table of callbacks that modules call, then offers clipboard and palette helpers that
// work on the finished table. Apart from forgetLauncherItems, the stored lambdas hold just a
// pointer to the host and ask it again on each call, so they can be built before any palette or
// feature table exists. Lambdas that use madePalette() cope with null and never create the
// palette; those that use paletteAssembly() may create it. The host must outlive the table and its
// copies. The clipboard helpers pick their route by whether environment.pasteboard is set.
CoreServices makeCoreServices(CoreServicesHost& host, CoreParts parts)
{
    // Only the CoreParts base is filled here. Its reference members stay bound to the kernel's own
    // objects, so moving `parts` transfers just the values it holds, such as the paths and the
    // bundle identifier.
    CoreServices services{std::move(parts)};
    CoreServicesHost* const core = &host;
    services.hasPalette = [core] { return core->madePalette() != nullptr; };
    services.isPaletteVisible = [core] {
        PaletteAssembly* palette = core->madePalette();
        return palette && palette->window.isPanelVisible();
    };
    services.isPaletteShowing = [core](PaletteMode mode) {
        PaletteAssembly* palette = core->madePalette();
        return palette && palette->coordinator.isShowing(mode);
    };
    services.palettePanel = [core]() -> PalettePanel* {
        PaletteAssembly* palette = core->madePalette();
        return palette ? palette->panel() : nullptr;
    };
    services.paletteLostKeyboard = [core] {
        PaletteAssembly* palette = core->madePalette();
        const PalettePanel* panel = palette ? palette->panel() : nullptr;
        return panel && panel->lostKeyboard();
    };
    // Calls show() only on a palette that is already visible, so a hidden one is not opened by
    // this.
    services.bringPaletteBack = [core] {
        if (PaletteAssembly* palette = core->madePalette(); palette && palette->window.isPanelVisible())
            palette->window.show();
    };
    // Does nothing to a palette that is already hidden, whereas closePalette below calls hide() on
    // it regardless.
    services.hidePalette = [core](bool focusBack) {
        if (PaletteAssembly* palette = core->madePalette(); palette && palette->window.isPanelVisible())
            palette->window.hide(focusBack);
    };
    services.closePalette = [core](bool focusBack) {
        if (PaletteAssembly* palette = core->madePalette())
            palette->window.hide(focusBack);
    };
    // The pointer leads into the assembly itself, so it is good only as long as the assembly is;
    // ask again rather than keep it.
    services.paletteQuickLook = [core]() -> PaletteQuickLookController* {
        PaletteAssembly* palette = core->madePalette();
        return palette ? &palette->quickLook : nullptr;
    };
    services.launcherIcons = [core]() -> IconCache* {
        LauncherScreenParts* launcher = core->launcherParts();
        return launcher ? launcher->icons() : nullptr;
    };
    services.handOffPalette = [core] { core->handOffPaletteToOwnWindow(); };
    services.takeTypedAhead = [core] {
        // Kept for the settings window on its way: no other window of ours takes it meanwhile.
        if (core->settingsAwaitsTypedAhead())
            return QString();
        // Reached only after the settings check, because the text can be taken just once: taking
        // it earlier would leave nothing for the settings window.
        PaletteAssembly* palette = core->madePalette();
        return palette ? palette->window.takeTypedAhead() : QString();
    };
    services.previousApp = [core]() -> std::optional<DesktopWindow> {
        PaletteAssembly* palette = core->madePalette();
        if (!palette)
            return std::nullopt;
        return palette->window.previousApp();
    };
    services.previousOwnWindow = [core]() -> std::optional<quintptr> {
        PaletteAssembly* palette = core->madePalette();
        if (!palette)
            return std::nullopt;
        return palette->window.previousOwnWindow();
    };
    services.previousOwnWidget = [core]() -> QWidget* {
        PaletteAssembly* palette = core->madePalette();
        return palette ? palette->previousOwnWidget() : nullptr;
    };
    // From here paletteAssembly() is used instead of madePalette(), so a call before the first
    // palette exists makes one. The same holds for switchPaletteMode.
    services.openPalette = [core](PaletteMode mode) { core->paletteAssembly().coordinator.open(mode, false); };
    services.openPaletteWithQuery = [core](PaletteMode mode, std::optional<QString> query) {
        core->paletteAssembly().coordinator.open(mode, false, std::move(query));
    };
    services.openLauncher = [core](std::optional<QString> query, bool resume) { core->openLauncher(std::move(query), resume); };
    services.switchPaletteMode = [core](PaletteMode mode) { core->paletteAssembly().coordinator.switchMode(mode); };
    // A visible window is not enough: panel() may still be null and is tested separately.
    services.refreshPalette = [core] {
        if (PaletteAssembly* palette = core->madePalette(); palette && palette->window.isPanelVisible())
            if (PalettePanel* panel = palette->panel())
                panel->requestRefresh();
    };
    services.repaintLauncherRows = [core] {
        LauncherScreenParts* launcher = core->launcherParts();
        PaletteAssembly* palette = core->madePalette();
        // The update goes to the viewport because a Qt scroll area paints its contents there. It
        // only schedules a paint, so several calls before the next event loop pass merge into one.
        if (launcher_ui::LauncherScreenHost* screen = launcher ? launcher->screen() : nullptr;
            screen && palette && palette->window.isPanelVisible())
            screen->list()->viewport()->update();
    };
    services.currentInjectionTarget = [core] {
        // Reads the table the kernel keeps, not the local `services`, which is gone once this
        // function has returned. An isSettingsProcess replaced there later is therefore the one
        // used.
        const CoreServices& kept = core->services();
        return kv::currentInjectionTarget(kept.environment, kept.isSettingsProcess);
    };
    // Through the clipboard module's coordinator; nothing once the modules have gone.
    services.copyText = [core](const QString& text) {
        // An empty std::function tests false, and calling it would throw std::bad_function_call.
        // With no entry in the table the text is dropped without a message.
        if (const FeatureTables& tables = core->featureTables(); tables.copyText)
            tables.copyText(text);
    };
    services.pasteText = [core](const QString& text, bool keepPaletteOpen) {
        if (const FeatureTables& tables = core->featureTables(); tables.pasteText)
            tables.pasteText(text, keepPaletteOpen);
    };
    services.showSettings = [core](const SettingsRequest& request) { core->showSettings(request); };
    services.isSettingsProcess = [core](std::int64_t pid) { return core->isSettingsProcess(pid); };
    services.isShuttingDown = [core] { return core->isShuttingDown(); };
    services.afterFirstFrame = [core](std::function<void()> step) { core->afterFirstFrame(std::move(step)); };
    services.observe = [core](std::vector<TrackedValue> tracked, std::function<void()> apply) {
        core->observeValues(std::move(tracked), std::move(apply));
    };
    services.showMessage = [core](const QString& message, kit::DialogTone tone) { core->showMessage(message, tone); };
    services.presentDialog = [core](kit::DialogRequest request, std::function<void(int)> answer) {
        core->presentDialog(std::move(request), std::move(answer));
    };
    services.presentScreenDialog = [core](kit::DialogRequest request, std::function<void(int)> answer,
                                          std::function<bool()> ofShownScreen) {
        core->presentScreenDialog(std::move(request), std::move(answer), std::move(ofShownScreen));
    };
    services.isShowingDialog = [core] { return core->isShowingDialog(); };
    services.commandGiven = [core] { core->commandGiven(); };
    // Goes to the message HUD with the danger tone, so unlike reportFailure it takes no answer.
    services.showFailure = [core](const QString& message) { core->showMessage(message, kit::DialogTone::danger); };
    // The dialog answers with the index of the chosen action, and confirmations::confirmed turns
    // that into the yes or no the caller gets. `answer` is called untested, so it must not be
    // empty; the `dismissed` callbacks of the two notices may be.
    services.confirm = [core](const QString& title, const QString& message, const QString& symbol, const QString& confirmTitle,
                              kit::DialogTone tone, kit::DialogAction::Role role, std::function<void(bool)> answer) {
        core->presentDialog(confirmations::confirm(title, message, symbol, confirmTitle, tone, role),
                            [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
    };
    services.showNotice = [core](const QString& title, const QString& message, const QString& symbol, kit::DialogTone tone,
                                 std::function<void()> dismissed) {
        core->presentDialog(confirmations::notice(title, message, symbol, tone), [dismissed = std::move(dismissed)](int) {
            if (dismissed)
                dismissed();
        });
    };
    services.reportFailure = [core](const QString& title, const QString& message, const QString& symbol,
                                    const QString& retryTitle, std::function<void(bool)> answer) {
        // Here true means that the user chose to retry, hence retryChosen in place of confirmed.
        core->presentDialog(confirmations::failure(title, message, symbol, retryTitle),
                            [answer = std::move(answer)](int index) { answer(confirmations::retryChosen(index)); });
    };
    services.confirmMoveToTrash = [core](const QString& title, const QString& message, std::function<void(bool)> answer) {
        core->presentDialog(confirmations::moveToTrash(title, message),
                            [answer = std::move(answer)](int index) { answer(confirmations::confirmed(index)); });
    };
    services.showTrashNotice = [core](const QString& title, const QString& message, std::function<void()> dismissed) {
        core->presentDialog(confirmations::trashNotice(title, message), [dismissed = std::move(dismissed)](int) {
            if (dismissed)
                dismissed();
        });
    };
    services.handlesDeepLink = [core](const QUrl& url) { return core->deepLinkCoordinator().handles(url); };
    services.openDeepLink = [core](const QUrl& url) { core->deepLinkCoordinator().open(url, DeepLinkSource::kestrova); };
    // The captures bind to the manager and the stores themselves, since those members are
    // references. Capturing `services` by reference would leave the lambda pointing at a local
    // that no longer exists. The stores must outlive the lambda.
    services.forgetLauncherItems = [&manager = services.hotKeys.manager, &favorites = services.favorites,
                                    &visibility = services.visibility, &aliases = services.aliases,
                                    &ranking = services.launcherRanking](const std::vector<HotKeyAction>& actions,
                                                                         const std::set<QString>& entryIDs) {
        for (const HotKeyAction& action : actions) {
            // Ends a recording in progress for this very action, which would otherwise go on
            // naming a removed item. A recording for another action carries on.
            if (manager.recording() && manager.recording()->action == action)
                manager.setRecording(std::nullopt);
            manager.setBinding(std::nullopt, action);
        }
        favorites.removeKeys(entryIDs);
        visibility.forget(entryIDs);
        aliases.removeAliases(entryIDs);
        // Ranking forgets one key at a time, while the other stores take the whole set. With two
        // actions and three entry IDs, setBinding runs twice, ranking.forget three times and the
        // other three calls once.
        for (const QString& key : entryIDs)
            ranking.forget(key);
    };

    // ---- What the modules of the chat, clipboard, sync, commands, extensions and quick actions
    // reach of the kernel (the core's own answers are set in its constructor).
    services.paletteAssembly = [core]() -> PaletteAssembly& { return core->paletteAssembly(); };
    // The spelled-out return type matters: without it the lambda would return a copy, and the
    // std::function would hand out a reference to a temporary.
    services.featureTables = [core]() -> const FeatureTables& { return core->featureTables(); };
    services.readSelectedText = [core](std::function<void(std::optional<QString>)> answer) {
        if (const FeatureTables& tables = core->featureTables(); tables.readSelectedText)
            tables.readSelectedText(std::move(answer));
        else
            answer(std::nullopt);
    };
    services.askBeforeRunningLink = [core](const QString& title, const QString& key, const DeepLinkInput& input,
                                           std::function<void()> run) {
        core->deepLinkCoordinator().askBeforeRunning(title, key, input, std::move(run));
    };

    // ---- What the launcher, rooms, snippets and the window modules reach beyond their own stores.
    // Through the quicklinks' launcher; without it, the link is not lost silently.
    services.openLink = [core](const QString& link, const std::optional<QString>& bundleID,
                               std::function<void(std::optional<QString>)> done) {
        if (const FeatureTables& tables = core->featureTables(); tables.openLink)
            return tables.openLink(link, bundleID, std::move(done));
        // `done` is still intact here, as it is moved only in the branch that returns. It runs
        // before openLink returns.
        done(kv::tr("Kestrova can’t open links right now. Try again once it has finished starting."));
    };
    // requestRelaunch, relaunchRequested, busyReason, showSupportWindow, quit, hasSupportWindow,
    // secretStore and dismissDialog are still empty here. Calling one before it is set throws
    // std::bad_function_call.
    return services;
}

bool writePlainText(CoreServices& core, const QString& text)
{
    // Without a clipboard of the program's own the core's is a stand-in in memory, which takes
    // anything and reaches no other program: the toolkit's is the only one there is then.
    if (!core.environment.pasteboard) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(text);
        // setText() reports nothing, so the outcome is found by reading the clipboard back. True
        // means that it holds this text now.
        return clipboard->text() == text;
    }
    // Offers the same UTF-8 bytes under two type names, for readers that ask for either. "é" goes
    // out as the two bytes C3 A9 under both.
    return core.pasteboard.write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}});
}

bool writeClipboard(CoreServices& core, std::vector<PasteboardRepresentation> representations)
{
    if (!core.environment.pasteboard) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The empty list is turned away here because front() below needs an element. The other
        // route passes an empty list on to the pasteboard.
        if (!clipboard || representations.empty())
            return false;
        // setMimeData() hands ownership to the clipboard, so this object is created only after the
        // early return and must not be deleted or used afterwards.
        auto* data = new QMimeData;
        for (const PasteboardRepresentation& representation : representations)
            data->setData(representation.type, representation.data);
        clipboard->setMimeData(data);
        const QMimeData* held = clipboard->mimeData();
        // Only the first representation is compared: with HTML first and plain text second, the
        // HTML decides. Types should differ, as setData() replaces earlier data of the same type.
        return held && held->data(representations.front().type) == representations.front().data;
    }
    return core.pasteboard.write(std::move(representations));
}

bool copyPlainText(CoreServices& core, const QString& text)
{
    if (writePlainText(core, text))
        return true;
    // The failure is shown here, so a caller that gets false need not show it again. The test lets
    // this work with a table whose showFailure was not set.
    if (core.showFailure)
        core.showFailure(kv::tr("Couldn’t copy to the clipboard."));
    return false;
}

bool bringPaletteBackIfLostKeyboard(CoreServices& core)
{
    // The callbacks are tested before use, and bringPaletteBack is checked before anything is
    // done, so false means that the palette was left untouched.
    if (!core.paletteLostKeyboard || !core.paletteLostKeyboard() || !core.bringPaletteBack)
        return false;
    core.bringPaletteBack();
    return true;
}

} // namespace kv

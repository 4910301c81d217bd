// Clipboard history in the running program; see clipboard.h.

#include "app/features/clipboard.h"

#include "app/app_core.h"
#include "calculator/colours.h"
#include "clipboard/clipboard_coordinator.h"
#include "clipboard/clipboard_text_indexer.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "clipboard/ui/clipboard_screen.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/paste_chord.h"
#include "platform/user_idle.h"

namespace kv {

ClipboardFeature::ClipboardFeature(CoreServices& services, AppCore& core) : m_services(services), m_core(core) {}

ClipboardFeature::~ClipboardFeature()
{
    stop();
}

void ClipboardFeature::stop()
{
    if (m_indexer)
        m_indexer->setEnabled(false);
    m_subscriptions.clear();
}

std::vector<FeatureStep> ClipboardFeature::startSteps()
{
    return {{"clipboard", [this] { m_services.afterFirstFrame([this] { start(); }); }}};
}

std::vector<FeatureStep> ClipboardFeature::shutdownSteps()
{
    return {{"clipboard", [this] {
                 if (m_indexer)
                     m_indexer->setEnabled(false);
                 m_core.clipboardManager.stop();
                 m_core.clipboardStore.closeDatabase();
             }}};
}

void ClipboardFeature::start()
{
    AppSettings& settings = m_services.settings;
    ClipboardStore& clipboardStore = m_core.clipboardStore;
    PaletteState& palette = m_services.palette;
    clipboardStore.onWriteFailed = [this](const QString& message) { m_services.showFailure(message); };
    // The "Colors Only" filter reads texts with the calculator's colour reader.
    clipboardStore.colorTest = [](const QString& text) { return calc::ColorValue::parse(text.toStdString()).has_value(); };
    m_core.clipboardCoordinator().start(settings.clipboardEnabled.value(), settings.clipboardRetention.value());
    applyTextSearch();
    // Every paste into another window (clipboard, snippets, emoji, extensions) picks its keys by
    // the target's window class.
    setExtraTerminalClasses(settings.terminalWindowClasses.value());
    m_subscriptions.push_back(
        settings.terminalWindowClasses.observe([](const QStringList& classes) { setExtraTerminalClasses(classes); }));
    m_subscriptions.push_back(settings.clipboardEnabled.observe([this, &settings](const bool& enabled) {
        m_core.clipboardCoordinator().start(enabled, settings.clipboardRetention.value());
        applyTextSearch();
    }));
    m_subscriptions.push_back(settings.clipboardTextSearchEnabled.observe([this](const bool&) { applyTextSearch(); }));
    // Recognised-text searches run only while the palette shows.
    clipboardStore.setTextSearchActive(palette.isVisible());
    m_subscriptions.push_back(palette.observeChanges([&palette, &clipboardStore](const PaletteState::Changes& changes) {
        if (changes.contains(PaletteState::Property::isVisible))
            clipboardStore.setTextSearchActive(palette.isVisible());
    }));
    m_subscriptions.push_back(clipboardStore.observeSearchRevision([this, &palette](const std::int64_t&) {
        if (palette.mode() == PaletteMode::clipboard)
            m_services.refreshPalette();
    }));
    m_subscriptions.push_back(settings.clipboardRetention.observe(
        [this](const ClipboardRetention& retention) { m_core.clipboardCoordinator().applyRetention(retention); }));
    // A copy made while the history shows appears in it at once.
    m_subscriptions.push_back(clipboardStore.observeItems([this, &palette](const std::vector<ClipboardItem>& items) {
        const std::optional<QUuid> newest = items.empty() ? std::nullopt : std::optional(items.front().id);
        const std::optional<QUuid> before = std::exchange(m_newest, newest);
        if (palette.mode() == PaletteMode::clipboard && m_services.isPaletteVisible()) {
            if (m_screen)
                ClipboardScreen::followNewest(*m_screen, before, newest);
            m_services.refreshPalette();
        }
    }));
}

void ClipboardFeature::applyTextSearch()
{
    AppSettings& settings = m_services.settings;
    ClipboardStore& clipboardStore = m_core.clipboardStore;
    const bool wanted = settings.clipboardEnabled.value() && settings.clipboardTextSearchEnabled.value();
    if (!wanted) {
        clipboardStore.onItemsChanged = nullptr;
        clipboardStore.onSearchResultsChanged = nullptr;
        clipboardStore.setTextSearchEnabled(false);
        if (m_indexer)
            m_indexer->setEnabled(false);
        return;
    }
    if (!clipboardStore.setTextSearchEnabled(true)) {
        m_services.showFailure(QStringLiteral("Couldn't enable text recognition for clipboard history."));
        return;
    }
    if (!m_indexer) {
        UserIdle* idle = m_services.environment.userIdle;
        const QString worker = clipboard_text::inkgleanerPath();
        m_indexer = std::make_unique<ClipboardTextIndexer>(ClipboardTextIndexer::Services{
            clipboardStore, m_services.scheduler, m_services.clock,
            [idle] {
                const auto idleTime = idle ? idle->idleTime() : std::nullopt;
                return !idleTime || *idleTime >= std::chrono::seconds(2);
            },
            [worker](const ClipboardItem& entry, const std::function<bool()>& cancelled) {
                return clipboard_text::extractEntryText(worker, entry, cancelled);
            }});
    }
    ClipboardTextIndexer* indexer = m_indexer.get();
    clipboardStore.onItemsChanged = [indexer] { indexer->wake(); };
    clipboardStore.onSearchResultsChanged = [this](const QString& query, const std::vector<ClipboardItem>& before,
                                                   const std::vector<ClipboardItem>& after) {
        m_core.clipboardCoordinator().followSearchResults(query, before, after);
    };
    indexer->setEnabled(true);
    indexer->wake();
}

void ClipboardFeature::registerScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    m_images = std::make_unique<ClipboardImageCache>([this] {
        if (m_services.palette.mode() == PaletteMode::clipboard)
            if (PalettePanel* panel = m_services.palettePanel())
                panel->requestRefresh();
    }, clipboard_text::inkgleanerPath());
    m_screen = std::make_unique<ClipboardScreenContext>(ClipboardScreenContext{
        m_core.clipboardStore, m_core.clipboardCoordinator(), m_services.palette, m_services.settings, m_services.kit, *m_images,
        [root] { root->openActions(); },
        [this](const QString& sourceID) -> std::optional<QString> {
            for (const AppEntry& app : m_services.appIndex.apps())
                if (app.bundleID == sourceID)
                    return app.name;
            return std::nullopt;
        },
        [root] { return root->openMenu() && root->openMenu()->kind == OpenMenu::Kind::clipboardFilter; },
        [root] { root->toggleHeaderMenu(OpenMenu::Kind::clipboardFilter); }});
    assembly.screens.registerScreen(PaletteMode::clipboard, [this] { return std::make_unique<ClipboardScreen>(*m_screen); });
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

void ClipboardFeature::fillTables(FeatureTables& tables)
{
    tables.commands[CommandID::clipboardHistory] = [this] {
        if (!m_services.settings.clipboardEnabled.value())
            return m_services.showFailure(QStringLiteral("Clipboard History is turned off in Settings."));
        if (m_services.isPaletteVisible() && m_services.isPaletteShowing(PaletteMode::clipboard))
            return m_services.hidePalette(true);
        m_services.openPalette(PaletteMode::clipboard);
    };
    tables.commands[CommandID::pasteSequentially] = [this] {
        if (!m_services.settings.clipboardEnabled.value())
            return m_services.showFailure(QStringLiteral("Clipboard History is turned off in Settings."));
        m_core.clipboardCoordinator().pasteNext();
    };
}

void ClipboardFeature::paletteDidHide()
{
    // Large decoded previews are not kept while nobody looks.
    if (m_images)
        m_images->forgetPreviews();
}

} // namespace kv

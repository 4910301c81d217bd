// The snippets in the running program: the snippets screen and the snippet editor in the
// palette, the coordinator's reach into the palette and the file manager, and the "Search
// Snippets" and "Create Snippet" commands.

#include "app/app_core.h"

#include "launcher/command_info.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "snippets/snippet_coordinator.h"
#include "snippets/ui/snippet_editor_presence.h"
#include "snippets/ui/snippet_editor_screen.h"
#include "snippets/ui/snippets_screen.h"

#include <QTimer>
#include <QUrl>

namespace kv {

void AppCore::addSnippetPaletteServices(SnippetCoordinator::Services& services)
{
    services.isShowingDialog = [this] { return m_isShowingDialog.value(); };
    const auto showing = [this](PaletteMode mode) {
        return m_palette && m_palette->window.isPanelVisible() && palette.mode() == mode;
    };
    services.isShowingLibrary = [showing] { return showing(PaletteMode::snippets); };
    services.showLibrary = [this](const std::optional<QString>& query) { paletteCoordinator().open(PaletteMode::snippets, false, query); };
    services.showEditor = [this] { paletteCoordinator().open(PaletteMode::snippetEditor, false); };
    services.isShowingEditor = [this] { return m_palette && palette.mode() == PaletteMode::snippetEditor; };
    services.leaveEditor = [this] {
        m_snippetPlaceholderMenu.reset();
        if (palette.pop(false))
            return;
        if (m_palette && m_palette->window.isPanelVisible())
            m_palette->window.hide(true);
        palette.reset(PaletteMode::launcher);
    };
    services.selectInLibrary = [this](const QString& id) {
        if (palette.mode() != PaletteMode::snippets)
            return;
        const std::vector<StoredSnippet> rows = snippetsStore.search(palette.query());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id() == id) {
                if (palette.selection() != std::int64_t(i))
                    palette.setSelection(std::int64_t(i));
                return;
            }
    };
    services.reveal = [this](const QString& path) { appLauncher.revealInFileManager({QUrl::fromLocalFile(path)}); };
}

bool AppCore::snippetsNeedKeyAccess() const
{
    const KeywordKeySource* keys = m_environment.keywordKeys ? m_environment.keywordKeys : m_keywordKeysFallback.get();
    return settings.snippetsEnabled.value() && keys && keys->unavailableReason().has_value();
}

void AppCore::registerSnippetScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::snippets, [this, root] {
        SnippetsScreenContext context;
        context.store = &snippetsStore;
        context.palette = &palette;
        context.kit = &m_environment.kit;
        context.hotKeys = &hotKeys.manager;
        context.scheduler = &m_environment.scheduler;
        context.coordinator = [this]() -> SnippetCoordinator& { return snippetCoordinator(); };
        context.defaultAction = [this] { return settings.snippetDefaultAction.value(); };
        context.openActions = [root] { root->openActions(); };
        context.editSnippet = [this](const StoredSnippet& record) { snippetCoordinator().openEditor(record); };
        context.later = [](std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
        return std::make_unique<SnippetsScreen>(std::move(context));
    });
    assembly.screens.registerScreen(PaletteMode::snippetEditor, [this, root] {
        SnippetInputMenu inputMenu;
        inputMenu.open = [this, root](PopoverMenuContent content, QRectF control, int index) {
            m_snippetPlaceholderMenu = std::move(content);
            root->openMenuAt(OpenMenu{OpenMenu::Kind::inputOptions, MenuPanelCorner::below(control, false)}, index);
        };
        inputMenu.isOpen = [root] { return root->openMenu().has_value(); };
        inputMenu.openBelow = [root]() -> std::optional<QRectF> {
            const auto menu = root->openMenu();
            if (!menu || !menu->corner || menu->corner->kind != MenuPanelCorner::Kind::belowControl || menu->corner->trailing)
                return std::nullopt;
            return menu->corner->control;
        };
        return std::make_unique<SnippetEditorScreen>(snippetCoordinator(), m_environment.kit, std::move(inputMenu));
    });
    // The list follows the library while it shows; a new editing run gets a fresh form.
    const auto refresh = [this](PaletteMode mode) {
        if (m_palette && palette.mode() == mode && m_palette->window.isPanelVisible())
            if (PalettePanel* panel = m_palette->panel())
                panel->requestRefresh();
    };
    m_snippetSettingSubscriptions.push_back(
        snippetsStore.snippets.observe([refresh](const std::vector<StoredSnippet>&) { refresh(PaletteMode::snippets); }));
    m_snippetSettingSubscriptions.push_back(
        snippetsStore.state.observe([refresh](const SnippetsStoreState&) { refresh(PaletteMode::snippets); }));
    // The footer's "Save Snippet" follows whether the session can be saved and is saving.
    auto sessionWatch = std::make_shared<Subscription>();
    m_snippetSettingSubscriptions.push_back(snippetCoordinator().editor.observe(
        [refresh, sessionWatch](const std::shared_ptr<SnippetEditorSession>& session) {
            *sessionWatch = {};
            if (!session)
                return;
            refresh(PaletteMode::snippetEditor);
            auto last = std::make_shared<std::pair<bool, bool>>(session->canSave(), session->isSaving());
            std::weak_ptr<SnippetEditorSession> weak = session;
            *sessionWatch = session->observe([refresh, weak, last] {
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
    m_snippetSettingSubscriptions.push_back(Subscription([sessionWatch] { *sessionWatch = {}; }));
    // The editor form's life on screen: it runs the save, and releases the session when it goes.
    auto presence = std::make_shared<SnippetEditorPresence>(palette, snippetCoordinator());
    m_snippetSettingSubscriptions.push_back(Subscription([presence]() mutable { presence.reset(); }));
}

std::map<CommandID, std::function<void()>> AppCore::snippetCommands()
{
    std::map<CommandID, std::function<void()>> commands;
    const auto enabled = [this] {
        if (settings.snippetsEnabled.value())
            return true;
        showFailure(QStringLiteral("Snippets are turned off in Settings."));
        return false;
    };
    commands[CommandID::searchSnippets] = [this, enabled] {
        if (enabled())
            snippetCoordinator().openLibrary(std::nullopt);
    };
    commands[CommandID::createSnippet] = [this, enabled] {
        if (enabled())
            snippetCoordinator().openEditor(std::nullopt);
    };
    return commands;
}

} // namespace kv

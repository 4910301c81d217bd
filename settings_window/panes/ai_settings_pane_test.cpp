// The AI pane offscreen: a connection added in its editor lists the models its endpoint offers
// (a loopback server), keeps its key in the keyring and becomes the default model; a keyring
// that refuses the key changes nothing. Screenshots of the pane and the editor, light and dark.

#include "ai/providers/ai_settings_store.h"
#include "ai/chat/ui/chat_presets_section.h"
#include "ai/chat/ui/system_prompt_editor.h"
#include <QPointer>
#include <QTest>
#include "ai/agents/installed_ai_launch.h"
#include "ai/agents/installed_ai_manager.h"
#include "platform/linux/linux_process_channel.h"
#include "ai/mcp/mcp_settings_store.h"
#include "ai/providers/model_discovery.h"
#include "core/keychain_secret_store.h"
#include "platform/async.h"
#include "platform/memory/memory_secret_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"
#include "settings_window/panes/ai_providers_panel.h"
#include "settings_window/settings_search_index.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings_window/panes/ai_request_header_rows.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"
#include "testing/loopback_http_server.h"
#include "testing/screenshots.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/modal_action_button.h"

#include <QClipboard>
#include <set>
#include <mutex>
#include <condition_variable>
#include <QDialog>
#include <QDir>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>
#include <QAccessible>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <QThreadPool>

#include "palette/kit/ui/form_fields.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <QComboBox>

namespace kv {
namespace {

struct AIPaneRig : testing::SettingsWindowRig {
    AISettingsStore ai{defaults, {}, [] { return false; }};
    // Shared, as the settings process's keyring is: the pane's keyring work takes copies that
    // keep it alive, so a job still running as a test ends reads no freed store.
    std::shared_ptr<MemorySecretStore> secretsOwner = std::make_shared<MemorySecretStore>();
    MemorySecretStore& secrets = *secretsOwner;
    KeychainSecretStore keys{secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"))};
    KeychainSecretStore headers{secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"))};
    AIModelDiscoveryService discovery{std::make_shared<HttpClient>(), QStringLiteral("Kestrova")};
    testing::LoopbackHttpServer server;

    AIPaneRig()
    {
        server.listen();
        server.answers[QStringLiteral("/v1/models")] = {200, R"({"data":[{"id":"llama"},{"id":"qwen"}]})"};
        environment.aiSettings = &ai;
        environment.aiApiKeys = &keys;
        environment.aiRequestHeaders = &headers;
        environment.aiDiscovery = &discovery;
        settings.aiEnabled.set(true);
    }

    // Opens the AI pane and its providers panel through "Manage…"; null when it does not show.
    AIProvidersPanel* openProvidersPanel()
    {
        open();
        nav().navigate(SettingsTab::ai);
        settle();
        form()->findChild<QPushButton*>(QStringLiteral("manageAIProviders"))->click();
        AIProvidersPanel* panel = nullptr;
        return testing::waitUntil([&] { return (panel = form()->findChild<AIProvidersPanel*>()) && panel->isVisible(); }) ? panel : nullptr;
    }
};

// Fills the editor once it is up and saves; `check` sees it before the save.
void whenEditorShows(std::function<void(QDialog&)> act)
{
    // Polled from whichever event loop runs, so that it acts inside the editor's own loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QStringLiteral("aiConnectionEditor"))
            return;
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start();
}

// The mean colour of what a symbol icon inks (its best-covered pixels).
QColor inkOf(const QIcon& icon)
{
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    // A colour may be partly transparent itself: the best-covered pixels are those near the
    // largest opacity drawn.
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb pixel = qUnpremultiply(image.pixel(x, y)); most > 0 && qAlpha(pixel) >= most * 4 / 5) {
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
                ++count;
            }
    return count ? QColor(int(r / count), int(g / count), int(b / count)) : QColor();
}

bool inksLike(const QIcon& icon, const QColor& color)
{
    const QColor ink = inkOf(icon);
    return ink.isValid() && std::abs(ink.lightness() - color.lightness()) < 40;
}

// Switches the application between light and dark; `flip` back restores the start.
void switchAppearance(const QPalette& start, bool toOther)
{
    const bool wasDark = start.color(QPalette::Window).lightness() < 128;
    QApplication::setPalette(toOther ? ApplicationAppearance::paletteFor(!wasDark, start) : start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
}

// `base` + "-light.png" and "-dark.png".
void shootLightAndDark(QWidget& widget, const QString& base)
{
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        QApplication::processEvents();
        widget.grab().save(base + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
    QApplication::setPalette(start);
}

// The Providers row names Codex only through the connected subscription, then the usable
// agents in their order, then the connections.
TEST(AISettingsPane, TheProvidersSummaryNamesWhatIsReady)
{
    const auto usable = [](std::set<InstalledAIKind> kinds) {
        return [kinds](InstalledAIKind kind) { return kinds.contains(kind); };
    };
    const struct {
        bool codex;
        std::size_t connections;
        std::set<InstalledAIKind> agents;
        const char* summary;
    } cases[] = {
        {false, 0, {}, "No external providers ready"},
        {true, 2, {}, "Codex, 2 API connections"},
        {false, 1, {InstalledAIKind::cursor, InstalledAIKind::claude}, "Claude, Cursor, 1 API connection"},
        {false, 0, {InstalledAIKind::codex}, "No external providers ready"},
        {true, 0, {InstalledAIKind::grok, InstalledAIKind::openCode}, "Codex, Grok, OpenCode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aiProvidersSummaryText(c.codex, c.connections, usable(c.agents)), QString::fromUtf8(c.summary)) << c.summary;
}

// The AI tab's commands have their section, a search target, dimmed and inert while AI is off.
TEST(AISettingsPane, TheCommandsSectionListsTheAICommandsAndFollowsTheSwitch)
{
    // The server list outlives the settings window that shows it.
    MemoryUserDefaults serverDefaults;
    MCPSettingsStore servers{serverDefaults};
    AIPaneRig rig;
    rig.environment.mcpServers = &servers;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_NE(form, nullptr);
    QWidget* header = form->elementOf(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "Commands")));
    ASSERT_NE(header, nullptr);
    QWidget* section = testing::sectionOf(header);
    ASSERT_NE(section, nullptr);
    QStringList names;
    for (LauncherItemRow* row : section->findChildren<LauncherItemRow*>())
        names << row->entry().name;
    EXPECT_TRUE(names.contains(QStringLiteral("Quick AI"))) << names.join(u',').toStdString();
    EXPECT_TRUE(section->isEnabled());
    // The pane opens under the header "AI", which the switch's own section carries and which is
    // never dimmed.
    QWidget* aiHeader = form->elementOf(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "AI")));
    ASSERT_NE(qobject_cast<QLabel*>(aiHeader), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(aiHeader)->text(), QStringLiteral("AI"));
    QWidget* first = testing::sectionOf(aiHeader);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->findChild<QWidget*>(QStringLiteral("aiEnabled")), nullptr);
    rig.settings.aiEnabled.set(false);
    rig.settle();
    EXPECT_TRUE(testing::dimmed(section));
    EXPECT_FALSE(testing::dimmed(first));
    // So is every section under it, the MCP servers included.
    QWidget* mcp = form->elementOf(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "MCP Servers")));
    ASSERT_NE(mcp, nullptr);
    EXPECT_TRUE(testing::dimmed(testing::sectionOf(mcp)));
}

// Opening the pane checks the switched-on agents; turning AI off (quick actions off too) lets
// them all go, and a change of the agent switches checks again. Codex's control tells which.
TEST(AISettingsPane, ThePaneChecksTheSwitchedOnAgentsAndLetsGoWhenAIIsOff)
{
    // The manager outlives the settings window that uses it.
    QTemporaryDir folder;
    std::vector<bool> codexWanted;
    std::optional<InstalledAIManager> agents;
    AIPaneRig rig;
    InstalledAIManager::Dependencies dependencies;
    dependencies.scheduler = &rig.scheduler;
    dependencies.removesStaleFiles = false;
    agents.emplace(folder.path(), dependencies);
    agents->setCodexControl([&](bool wanted, bool) { codexWanted.push_back(wanted); });
    rig.environment.installedAI = &*agents;
    rig.settings.quickActionsEnabled.set(false);
    rig.ai.setEnabledInstalledProviders({InstalledAIKind::codex});
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    ASSERT_FALSE(codexWanted.empty());
    EXPECT_TRUE(codexWanted.back());
    rig.settings.aiEnabled.set(false);
    ASSERT_TRUE(testing::waitUntil([&] { return !codexWanted.back(); }));
    // "Manage…" still opens the providers panel, which checks nothing while AI is off.
    rig.form()->findChild<QPushButton*>(QStringLiteral("manageAIProviders"))->click();
    AIProvidersPanel* panel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (panel = rig.form()->findChild<AIProvidersPanel*>()) && panel->isVisible(); }));
    rig.settle();
    EXPECT_FALSE(codexWanted.back());
    panel->accept();
    rig.settings.aiEnabled.set(true);
    ASSERT_TRUE(testing::waitUntil([&] { return codexWanted.back(); }));
    rig.ai.setEnabledInstalledProviders({});
    EXPECT_TRUE(testing::waitUntil([&] { return !codexWanted.back(); }));
}

// Every place the settings search offers in the AI tab is a place of the pane.
TEST(AISettingsPane, EverySearchEntryOfTheTabHasItsPlace)
{
    MemoryUserDefaults serverDefaults;
    MCPSettingsStore servers{serverDefaults};
    QTemporaryDir dir;
    ChatPresetStore presets(dir.filePath(QStringLiteral("chat-presets.json")));
    AIPaneRig rig;
    rig.environment.mcpServers = &servers;
    rig.environment.chatPresets = &presets;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    int checked = 0;
    for (const SettingsSearchEntry& entry : SettingsSearchEntry::all()) {
        if (entry.tab != SettingsTab::ai || !entry.target)
            continue;
        ++checked;
        EXPECT_NE(form->elementOf(*entry.target), nullptr) << entry.id().toStdString();
    }
    EXPECT_GT(checked, 0);
}

// The Default section says when no local model server answers, and its footer where chats go.
TEST(AISettingsPane, TheDefaultSectionTellsOfTheLocalModelAndWhereChatsGo)
{
    AIPaneRig rig;
    bool local = false;
    rig.ai.setOnDeviceAvailability([&local] { return local; });
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    const auto shows = [&](const QString& text) {
        for (QLabel* label : rig.form()->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(rig.form()))
                return true;
        return false;
    };
    auto* problem = rig.form()->findChild<SettingsRow*>(QStringLiteral("aiLocalModelProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisibleTo(rig.form()));
    // It is the section's first row, with the local model's symbol drawn beside it.
    auto* picker = rig.form()->findChild<QWidget*>(QStringLiteral("aiDefaultModel"));
    ASSERT_TRUE(picker);
    EXPECT_LT(problem->mapTo(rig.form(), QPoint(0, 0)).y(), picker->mapTo(rig.form(), QPoint(0, 0)).y());
    auto* symbol = problem->findChild<QWidget*>(QStringLiteral("aiLocalModelSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_FALSE(qobject_cast<QLabel*>(symbol));
    EXPECT_TRUE(shows(QStringLiteral("Start a local model server, or add a provider above.")));

    // The settings search finds the model and the effort in their own rows; the effort's row is
    // there only while the chosen model offers efforts.
    const SettingsAnchor defaults = SettingsAnchor::of(SettingsTab::ai, "Default");
    EXPECT_NE(rig.form()->elementOf(SettingsTarget::row(defaults, QStringLiteral("Default model"))), nullptr);
    EXPECT_NE(rig.form()->elementOf(SettingsTarget::row(defaults, QStringLiteral("Reasoning effort"))), nullptr);
    auto* effortRow = rig.form()->findChild<SettingsRow*>(QStringLiteral("aiReasoningEffortRow"));
    ASSERT_TRUE(effortRow);
    EXPECT_FALSE(effortRow->isVisibleTo(rig.form()));
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.models = {QStringLiteral("o3"), QStringLiteral("plain")};
    connection.reasoningOptions = std::map<QString, AIReasoningOptions>{
        {QStringLiteral("o3"), AIReasoningOptions{{QStringLiteral("low"), QStringLiteral("high")}, QStringLiteral("low")}},
        {QStringLiteral("plain"), AIReasoningOptions{{}, std::nullopt}}};
    rig.ai.setConnections({connection});
    rig.ai.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("o3"), QStringLiteral("high")));
    EXPECT_TRUE(testing::waitUntil([&] { return effortRow->isVisibleTo(rig.form()); }));
    rig.ai.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("plain")));
    EXPECT_TRUE(testing::waitUntil([&] { return !effortRow->isVisibleTo(rig.form()); }));

    local = true;
    rig.ai.onDeviceAvailabilityChanged();
    rig.ai.setDefaultModel(AIModelSelection::appleIntelligence());
    EXPECT_TRUE(testing::waitUntil([&] {
        return !problem->isVisibleTo(rig.form()) && shows(QStringLiteral("The local model runs on this computer. Nothing leaves it."));
    }));
}

TEST(AISettingsPane, AConnectionAddedInTheEditorListsTheEndpointsModels)
{
    AIPaneRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    // Manage… opens the providers panel, whose add menu opens the editor.
    auto* manage = rig.form()->findChild<QPushButton*>(QStringLiteral("manageAIProviders"));
    ASSERT_TRUE(manage);
    auto* providersRow = rig.form()->findChild<SettingsRow*>(QStringLiteral("aiProvidersRow"));
    ASSERT_TRUE(providersRow);
    EXPECT_EQ(providersRow->subtitleLabel()->text(), QStringLiteral("No external providers ready"));
    manage->click();
    AIProvidersPanel* panel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (panel = rig.form()->findChild<AIProvidersPanel*>()) && panel->isVisible(); }));
    auto* menu = panel->findChild<QMenu*>(QStringLiteral("addAIConnectionMenu"));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 5);
    QAction* compatible = menu->actions().last();
    EXPECT_EQ(compatible->text(), QStringLiteral("OpenAI Compatible"));
    struct Trigger { QAction* action; void click() { action->trigger(); } } addButton{compatible};
    auto* addRef = &addButton;
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    bool saw = false;
    whenEditorShows([&](QDialog& dialog) {
        auto& editor = static_cast<AIConnectionEditor&>(dialog);
        auto* url = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionBaseURL"));
        auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionName"));
        ASSERT_TRUE(url && key && name);
        name->setText(QStringLiteral("Local"));
        Q_EMIT name->textEdited(name->text());
        url->setText(rig.server.base().toString() + QStringLiteral("/v1"));
        Q_EMIT url->textEdited(url->text());
        Q_EMIT url->editingFinished();
        key->setText(QStringLiteral("sk-local"));
        Q_EMIT key->textEdited(key->text());
        rig.scheduler.advance(std::chrono::milliseconds(450));
        shootLightAndDark(dialog, folder + QStringLiteral("/ai-connection-editor-loading"));
        ASSERT_TRUE(testing::waitUntil([&] { return editor.discovery().state().models.size() == 2; }, std::chrono::seconds(10)))
            << editor.discovery().state().message.toStdString();
        saw = true;
        // Return in the search takes the listed model the text names.
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionModelSearch"));
        ASSERT_TRUE(search && search->isVisible());
        QTest::keyClicks(search, QStringLiteral("LLAMA"));
        QTest::keyClick(search, Qt::Key_Return);
        EXPECT_EQ(editor.connection().models, QStringList{QStringLiteral("llama")});
        EXPECT_TRUE(dialog.isVisible()) << "Return in the search does not save";
        shootLightAndDark(dialog, folder + QStringLiteral("/ai-connection-editor-loaded"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("aiConnectionSave"))->click();
    });
    addRef->click();
    ASSERT_TRUE(saw);
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.ai.connections().empty(); }, std::chrono::seconds(10)));
    const AIConnection saved = rig.ai.connections().front();
    EXPECT_EQ(saved.name, QStringLiteral("Local"));
    EXPECT_EQ(saved.models, QStringList{QStringLiteral("llama")});
    EXPECT_EQ(rig.keys.read(saved.id).value_or(std::nullopt), QStringLiteral("sk-local"));
    ASSERT_TRUE(rig.ai.defaultModel());
    EXPECT_EQ(rig.ai.defaultModel()->connection, saved.id);
    EXPECT_EQ(rig.ai.defaultModel()->model, QStringLiteral("llama"));
    EXPECT_EQ(rig.server.count(QStringLiteral("/v1/models")), 1);
    // The page reads where the saved key is from the keyring off the main thread after the save;
    // that read is over before the keyring is made to refuse below (under load it came after).
    const auto keyStateShown = [&] {
        auto* state = panel->findChild<QLabel*>(QStringLiteral("connectionKeyState"));
        return state && state->text() == QStringLiteral("Stored in keyring");
    };
    ASSERT_TRUE(testing::waitUntil(keyStateShown, std::chrono::seconds(30)));

    // The keyring refuses: the editor says so and the settings stay as they were.
    rig.secrets.setAvailable(false);
    whenEditorShows([&](QDialog& dialog) {
        auto& editor = static_cast<AIConnectionEditor&>(dialog);
        editor.setBaseURL(QStringLiteral("https://api.example.com/v1"));
        editor.addModel(QStringLiteral("gpt-x"));
        dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"))->setText(QStringLiteral("sk-remote"));
        dialog.findChild<QAbstractButton*>(QStringLiteral("aiConnectionSave"))->click();
        testing::waitUntil([&] {
            for (auto* label : dialog.findChildren<QLabel*>())
                if (label->text().contains(QStringLiteral("could not be saved")))
                    return true;
            return false;
        }, std::chrono::seconds(10));
        shootLightAndDark(dialog, folder + QStringLiteral("/ai-connection-editor-failed"));
        dialog.reject();
    });
    addRef->click();
    EXPECT_EQ(rig.ai.connections().size(), 1u);
    rig.secrets.setAvailable(true);

    // The saved connection is selected, its page tells where its key is.
    ASSERT_TRUE(panel->state().selection);
    EXPECT_EQ(*panel->state().selection, AIProviderRoute::api(saved.id));
    // On a loaded machine the page can take longer than the default wait to show the key's state.
    ASSERT_TRUE(testing::waitUntil(keyStateShown, std::chrono::seconds(30)));
    for (const bool dark : {false, true}) {
        const QPalette before = QApplication::palette();
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, before));
        rig.settle();
        EXPECT_TRUE(panel->grab().save(folder + (dark ? "/ai-providers-panel-dark.png" : "/ai-providers-panel-light.png")));
        QApplication::setPalette(before);
    }
    EXPECT_TRUE(testing::waitUntil([&] { return providersRow->subtitleLabel()->text() == QStringLiteral("1 API connection"); }));
    panel->findChild<QAbstractButton*>(QStringLiteral("aiProvidersDone"))->click();
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.form()->findChild<AIProvidersPanel*>(); }));

    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.controller->window()->resize(900, 700);
        rig.settle();
        EXPECT_TRUE(rig.controller->window()->grab().save(folder + (dark ? "/ai-pane-dark.png" : "/ai-pane-light.png")));
    }
    QApplication::setPalette(start);
}

// The panel edits a stored connection with the headers read from the keyring and removes it
// with both keyring items, its shown models and its switch; the selection then goes to Codex.
// A provider's tile has the kit's continuous corners of radius 6 per 22 points: the page
// header's 30-point tile covers in its corner what a continuous outline of radius 8.18 covers.
TEST(AISettingsPane, AProvidersTileHasContinuousCornersAndDoneIsTheKitsButton)
{
    AIPaneRig rig;
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    QWidget* tile = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        for (QWidget* found : panel->findChildren<QWidget*>(QStringLiteral("aiProviderTile")))
            if (found->width() == 30 && found->isVisible())
                tile = found;
        return tile != nullptr;
    }));
    QImage shown(tile->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    tile->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto outline = [&](const QPainterPath& path) {
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
        return image;
    };
    const double radius = 6 * 30 / 22.0;
    QPainterPath circular;
    circular.addRoundedRect(QRectF(tile->rect()), radius, radius);
    const QImage continuous = outline(kit::roundedRectPath(QRectF(tile->rect()), radius));
    const QImage round = outline(circular);
    // The tile's fill is faint: each outline's coverage is weighed by the fill's own opacity,
    // read in the middle of the top edge, and compared pixel by pixel over the corner.
    const double fill = qAlpha(shown.pixel(tile->width() / 2, 0)) / 255.0;
    ASSERT_GT(fill, 0);
    const auto difference = [&](const QImage& reference) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x + y < 8; ++x)
                sum += std::abs(qAlpha(shown.pixel(x, y)) - fill * qAlpha(reference.pixel(x, y)));
        return sum;
    };
    EXPECT_LT(difference(continuous) * 3, difference(round));

    // A screen reader reads each provider row by its title and status line, the selected one
    // selected.
    auto* sidebar = panel->findChild<QListWidget*>(QStringLiteral("aiProvidersSidebar"));
    ASSERT_TRUE(sidebar);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    ASSERT_TRUE(list);
    std::map<QString, QString> read;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* cell = list->child(i); cell && cell->role() == QAccessible::ListItem)
            read[cell->text(QAccessible::Name)] = cell->text(QAccessible::Description);
    EXPECT_TRUE(read.contains(QStringLiteral("Codex")));
    EXPECT_TRUE(read.contains(QStringLiteral("Claude")));
    EXPECT_EQ(read[QStringLiteral("Grok")], QStringLiteral("Off"));
    EXPECT_TRUE(read.contains(QStringLiteral("None yet")));

    // The header is the settings editors' own: its title and subtitle in the kit header's fonts
    // and colours.
    std::unique_ptr<QWidget> kitHeader(makeSettingsEditorHeader(QStringLiteral("T"), QStringLiteral("S")));
    const QList<QLabel*> expected = kitHeader->findChildren<QLabel*>();
    const QList<QLabel*> shownHeader = panel->findChild<QWidget*>(QStringLiteral("aiProvidersHeader"))->findChildren<QLabel*>();
    ASSERT_EQ(expected.size(), 2);
    ASSERT_EQ(shownHeader.size(), 2);
    EXPECT_EQ(shownHeader[0]->text(), QStringLiteral("AI Providers"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(shownHeader[i]->font(), expected[i]->font()) << i;
        EXPECT_EQ(shownHeader[i]->palette().color(QPalette::WindowText), expected[i]->palette().color(QPalette::WindowText)) << i;
    }

    // The connection bar's add menu and remove button show the kit's plus and minus symbols.
    for (const char* name : {"addAIConnection", "removeAIConnection"}) {
        auto* button = panel->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        EXPECT_TRUE(button->text().isEmpty()) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    // They are drawn again in the text colour when the desktop switches between light and dark.
    {
        const QPalette start = QApplication::palette();
        switchAppearance(start, true);
        for (const char* name : {"addAIConnection", "removeAIConnection"}) {
            auto* button = panel->findChild<QToolButton*>(QString::fromLatin1(name));
            EXPECT_TRUE(inksLike(button->icon(), panel->palette().color(QPalette::WindowText))) << name;
        }
        switchAppearance(start, false);
    }
    // Done is the kit's primary capsule button, and Return presses it.
    ASSERT_TRUE(panel->findChild<kit::ModalActionButton*>(QStringLiteral("aiProvidersDone")));
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_TRUE(testing::waitUntil([&] { return !panel->isVisible(); }));
}

// A missing key and the keyring warning read in the system orange of the appearance shown, and
// change with it when the desktop switches between light and dark while the panel is open.
TEST(AISettingsPane, TheOrangeTextsOfAConnectionFollowTheAppearance)
{
    AIPaneRig rig;
    AIConnection remote = AIConnection::make(AIProviderKind::openAI);
    rig.ai.saveConnection(remote);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->isReloading(); }));
    panel->state().keyError = true;
    panel->selectRoute(AIProviderRoute::api(remote.id));
    const auto inks = [&] {
        std::pair<QColor, QColor> found;
        if (auto* key = panel->findChild<QLabel*>(QStringLiteral("connectionKeyState"))) {
            key->ensurePolished();
            found.first = key->palette().color(QPalette::WindowText);
        }
        if (auto* warning = panel->findChild<SettingsStatusLine*>(QStringLiteral("connectionKeyringWarning")))
            if (auto* text = warning->findChild<QLabel*>(QStringLiteral("statusText")))
                found.second = text->palette().color(QPalette::WindowText);
        return found;
    };
    const QPalette start = QApplication::palette();
    const auto orange = [](const QPalette& palette) {
        return kit::DesignTokens::systemOrange().resolve(palette.color(QPalette::Window).lightnessF() < 0.5 ? kit::Appearance::dark
                                                                                                         : kit::Appearance::light);
    };
    const QColor first = orange(start);
    ASSERT_TRUE(testing::waitUntil([&] { return inks() == std::pair(first, first); }));
    switchAppearance(start, true);
    const QColor other = orange(QApplication::palette());
    ASSERT_NE(first, other);
    EXPECT_TRUE(testing::waitUntil([&] { return inks() == std::pair(other, other); }));
    switchAppearance(start, false);
}

// The titles of a page's sections are headings for a screen reader.
TEST(AISettingsPane, APagesSectionTitlesAreHeadings)
{
    AIPaneRig rig;
    AIConnection remote = AIConnection::make(AIProviderKind::openAI);
    rig.ai.saveConnection(remote);
    rig.ai.setEnabledInstalledProviders({InstalledAIKind::claude});
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    const auto headings = [&] {
        QStringList found;
        for (QLabel* label : panel->findChildren<QLabel*>())
            if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label); read && read->role() == QAccessible::Heading)
                found << read->text(QAccessible::Name);
        return found;
    };
    panel->selectRoute(AIProviderRoute::api(remote.id));
    EXPECT_TRUE(headings().contains(QStringLiteral("Connection")));
    panel->selectRoute(AIProviderRoute::installed(InstalledAIKind::claude));
    EXPECT_TRUE(headings().contains(QStringLiteral("Status")));
}

// The local model's page says "Ready" beside the model while a model server answers, and
// nothing there while none runs.
TEST(AISettingsPane, TheLocalModelPageSaysReadyOnlyWhileAServerAnswers)
{
    for (const bool answers : {true, false}) {
        AIPaneRig rig;
        rig.ai.setOnDeviceAvailability([answers] { return answers; });
        rig.open();
        rig.nav().navigate(SettingsTab::ai);
        rig.settle();
        rig.form()->findChild<QPushButton*>(QStringLiteral("manageAIProviders"))->click();
        AIProvidersPanel* panel = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (panel = rig.form()->findChild<AIProvidersPanel*>()) && panel->isVisible(); }));
        panel->selectRoute(AIProviderRoute::appleIntelligence());
        SettingsRow* row = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            for (SettingsRow* found : panel->findChildren<SettingsRow*>())
                if (found->titleLabel()->text() == QStringLiteral("Local Model") && found->isVisible())
                    row = found;
            return row != nullptr;
        }));
        auto* ready = row->findChild<QLabel*>(QStringLiteral("localModelReady"));
        EXPECT_EQ(ready != nullptr, answers);
        if (ready) {
            EXPECT_EQ(ready->text(), QStringLiteral("Ready"));
            EXPECT_TRUE(ready->isVisible());
        }
    }
}

// The command row shows the agent's path in the monospaced callout font on one line, cut in the
// middle when the page is too narrow for it, with the whole path as its tooltip.
TEST(AISettingsPane, ALongCommandPathIsCutInTheMiddleOnOneLine)
{
    QTemporaryDir folder;
    const QString path = QStringLiteral("/opt/a-very-long-folder-name-that-a-package-manager-made/with/more/nested/levels/than/fit/bin/grok");
    std::optional<InstalledAIManager> agents;
    AIPaneRig rig;
    // The check runs for real: its processes and their limits on the real clock.
    QtScheduler real{QCoreApplication::instance()};
    LinuxProcessChannelLauncher launcher{real};
    InstalledAIManager::Dependencies dependencies;
    dependencies.scheduler = &real;
    dependencies.launcher = &launcher;
    dependencies.removesStaleFiles = false;
    dependencies.locate = [path](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(path); };
    agents.emplace(folder.path(), dependencies);
    rig.environment.installedAI = &*agents;
    rig.ai.setEnabledInstalledProviders({InstalledAIKind::grok});
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->selectRoute(AIProviderRoute::installed(InstalledAIKind::grok));
    QLabel* command = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        command = panel->findChild<QLabel*>(QStringLiteral("agentCommand"));
        return command && command->isVisible();
    }, std::chrono::seconds(60)));
    rig.settle();
    auto* page = panel->findChild<QWidget*>(QStringLiteral("aiProviderDetail"));
    ASSERT_TRUE(page);
    EXPECT_LE(command->mapTo(page, QPoint(command->width(), 0)).x(), page->width()) << "the path ran out of the page";
    EXPECT_TRUE(command->text().contains(QChar(0x2026))) << command->text().toStdString();
    EXPECT_TRUE(command->text().startsWith(QStringLiteral("/opt/")));
    EXPECT_TRUE(command->text().endsWith(QStringLiteral("/bin/grok")));
    EXPECT_EQ(command->toolTip(), path);
    EXPECT_EQ(command->font(), rig.environment.kit.font(kit::DesignTokens::monospacedCalloutFont));
    // The check of a command that cannot run failed: its triangle is drawn in orange before
    // "Check failed", no picture a screen reader meets first.
    ASSERT_EQ(agents->status(InstalledAIKind::grok).phase.kind, InstalledAIStatus::Phase::Case::failed);
    auto* triangle = panel->findChild<QWidget*>(QStringLiteral("agentCheckFailedSymbol"));
    ASSERT_TRUE(triangle);
    EXPECT_FALSE(qobject_cast<QLabel*>(triangle));
    QImage drawn(triangle->size() * 2, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::transparent);
    triangle->render(&drawn);
    int orange = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (const QRgb pixel = qUnpremultiply(drawn.pixel(x, y)); qAlpha(pixel) > 200 && qRed(pixel) > 150 && qBlue(pixel) < 80)
                ++orange;
    EXPECT_GT(orange, 4);
}

// A long model list has the settings lists' filter field, read by its prompt; what matches
// nothing is said with the text as typed.
TEST(AISettingsPane, TheModelsTabFiltersWithTheSettingsFilterField)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    for (int i = 0; i < 9; ++i)
        connection.models << QStringLiteral("model-%1").arg(i);
    rig.ai.saveConnection(connection);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->state().tab = AIProviderTab::models;
    panel->selectRoute(AIProviderRoute::api(connection.id));
    SettingsFilterField* filter = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (filter = panel->findChild<SettingsFilterField*>(QStringLiteral("modelsFilterField"))); }));
    EXPECT_EQ(filter->field()->accessibleName(), QStringLiteral("Filter models"));
    EXPECT_EQ(filter->field()->placeholderText(), QStringLiteral("Filter models"));
    QTest::keyClicks(filter->field(), QStringLiteral(" zz "));
    QLabel* none = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (none = panel->findChild<QLabel*>(QStringLiteral("modelsNoMatch"))); }));
    EXPECT_EQ(none->text(), QStringLiteral("No model matches \u201c zz \u201d."));
    EXPECT_EQ(panel->state().modelQuery, QStringLiteral(" zz "));
}

// A click elsewhere in the panel (its header here) ends the editing of the focused field.
TEST(AISettingsPane, AClickOutsideTheFocusedFieldEndsItsEditing)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    for (int i = 0; i < 9; ++i) // enough models for the tab to offer its filter
        connection.models << QStringLiteral("model-%1").arg(i);
    rig.ai.saveConnection(connection);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->state().tab = AIProviderTab::models;
    panel->selectRoute(AIProviderRoute::api(connection.id));
    SettingsFilterField* filter = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (filter = panel->findChild<SettingsFilterField*>(QStringLiteral("modelsFilterField"))); }));
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    filter->field()->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return filter->field()->hasFocus(); }));
    int finished = 0;
    QObject::connect(filter->field(), &QLineEdit::editingFinished, [&] { ++finished; });
    auto* header = panel->findChild<QWidget*>(QStringLiteral("aiProvidersHeader"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(filter->field()->hasFocus());
    EXPECT_EQ(finished, 1);
}

// Typing in the models filter rebuilds the page; the new field goes on taking the keys where the
// cursor was, and keeps the focus when the last letter is erased.
TEST(AISettingsPane, TheModelsFilterKeepsTheTypingThroughRebuilds)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    for (int i = 0; i < 9; ++i)
        connection.models << QStringLiteral("model-%1").arg(i);
    rig.ai.saveConnection(connection);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->state().tab = AIProviderTab::models;
    panel->selectRoute(AIProviderRoute::api(connection.id));
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    const auto field = [&] { return panel->findChild<QLineEdit*>(QStringLiteral("modelsFilter")); };
    ASSERT_TRUE(testing::waitUntil([&] { return field() != nullptr; }));
    field()->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return field()->hasFocus(); }));
    // Each key goes to whichever field is there once the rebuild of the one before has run.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::NoModifier);
        QCoreApplication::processEvents();
    };
    QTest::keyClicks(field(), QStringLiteral("ab"));
    QCoreApplication::processEvents();
    press(Qt::Key_Home);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    QCoreApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("y"));
    ASSERT_TRUE(testing::waitUntil([&] { return panel->state().modelQuery == QStringLiteral("xyab"); }));
    press(Qt::Key_End);
    for (int i = 0; i < 4; ++i)
        press(Qt::Key_Backspace);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->state().modelQuery.isEmpty() && field() && field()->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    EXPECT_TRUE(testing::waitUntil([&] { return panel->state().modelQuery == QStringLiteral("9"); }));
}

// The models' check boxes are reached with Tab and ticked with Space; the page made again after
// a tick keeps the keyboard on the same model, so the next Space ticks it back.
TEST(AISettingsPane, TheModelTicksAreReachedAndTickedFromTheKeyboard)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.models << QStringLiteral("model-a") << QStringLiteral("model-b") << QStringLiteral("model-c");
    rig.ai.saveConnection(connection);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->state().tab = AIProviderTab::models;
    panel->selectRoute(AIProviderRoute::api(connection.id));
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    const auto checklist = [&] { return panel->findChild<AIModelChecklist*>(); };
    ASSERT_TRUE(testing::waitUntil([&] { return checklist() && checklist()->checkBox(2); }));
    // The default model's row (the first, locked) takes no keys; the others do.
    checklist()->checkBox(1)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::waitUntil([&] { return checklist()->focusedID() == QStringLiteral("model-b"); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(testing::waitUntil([&] { return checklist()->focusedID() == QStringLiteral("model-c"); }))
        << "Tab goes on to the next model";
    const AIModelSource source = AIProviderRoute::api(connection.id).source();
    const QPointer<AIModelChecklist> before = checklist();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.ai.isModelShown(QStringLiteral("model-c"), source); }));
    EXPECT_TRUE(rig.ai.isModelShown(QStringLiteral("model-b"), source));
    // The tick makes the page again, with a new list.
    ASSERT_TRUE(testing::waitUntil([&] { return !before && checklist() && !checklist()->checkBox(2)->isChecked(); }));
    EXPECT_EQ(checklist()->focusedID(), std::optional<QString>(QStringLiteral("model-c")))
        << "the keyboard stays on the model it ticked";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(testing::waitUntil([&] { return rig.ai.isModelShown(QStringLiteral("model-c"), source); }));
    EXPECT_TRUE(rig.ai.shownModels().empty()) << "every model ticked again: no entry";
}

// The page's tabs are chosen with the keyboard's arrows too, and the keyboard stays on them; the
// header's subtitle is in the caption size.
TEST(AISettingsPane, APagesTabsAreChosenWithTheArrowKeys)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.models << QStringLiteral("model-a");
    rig.ai.saveConnection(connection);
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->selectRoute(AIProviderRoute::api(connection.id));
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    const auto tabs = [&] { return panel->findChild<QTabBar*>(QStringLiteral("providerTabs")); };
    ASSERT_TRUE(tabs());
    auto* subtitle = panel->findChild<QLabel*>(QStringLiteral("providerPageSubtitle"));
    auto* title = panel->findChild<QLabel*>(QStringLiteral("providerPageTitle"));
    ASSERT_TRUE(subtitle && title);
    EXPECT_LT(subtitle->font().pointSizeF(), title->font().pointSizeF());
    tabs()->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return tabs()->hasFocus(); }));
    QTest::keyClick(tabs(), Qt::Key_Right);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->findChild<QWidget*>(QStringLiteral("providerModels")) != nullptr; }));
    EXPECT_EQ(panel->state().tab, AIProviderTab::models);
    ASSERT_TRUE(testing::waitUntil([&] { return tabs() && tabs()->hasFocus(); }));
    QTest::keyClick(tabs(), Qt::Key_Left);
    EXPECT_TRUE(testing::waitUntil([&] { return panel->state().tab == AIProviderTab::overview
                                                && panel->findChild<QWidget*>(QStringLiteral("connectionOverview")) != nullptr; }));
}

// A provider that is off says so with the pause symbol drawn beside "Turned off": the words
// are all a screen reader meets, whatever the font holds.
TEST(AISettingsPane, TurnedOffShowsADrawnPauseSymbolBesideItsWords)
{
    AIPaneRig rig;
    rig.ai.setEnabled(false, AIProviderRoute::installed(InstalledAIKind::claude).source());
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    panel->selectRoute(AIProviderRoute::installed(InstalledAIKind::claude));
    SettingsFormSection* section = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        section = panel->findChild<SettingsFormSection*>(QStringLiteral("turnedOff"));
        return section && section->isVisible();
    }));
    auto* row = section->findChild<SettingsRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Turned off"));
    auto* symbol = section->findChild<QWidget*>(QStringLiteral("turnedOffSymbol"));
    ASSERT_TRUE(symbol);
    ASSERT_TRUE(testing::waitUntil([&] { return symbol->isVisible() && symbol->width() > 0; }));
    // Its ink is the colour of the words beside it, before and after the desktop switches between
    // light and dark.
    const auto inkMatchesTheWords = [&] {
        QImage drawn(symbol->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        symbol->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor words = row->titleLabel()->palette().color(QPalette::WindowText);
        int inked = 0, matching = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (const QRgb pixel = drawn.pixel(x, y); qAlpha(pixel) > 200) {
                    ++inked;
                    matching += std::abs(qGray(qUnpremultiply(pixel)) - qGray(words.rgb())) < 40 ? 1 : 0;
                }
        // A ring: some of the square is inked, not all of it.
        return inked > symbol->width() / 2 && inked < symbol->width() * symbol->height() / 2 && matching == inked;
    };
    EXPECT_TRUE(inkMatchesTheWords()) << "the symbol draws a ring in the words' colour";
    const QPalette start = QApplication::palette();
    const bool wasDark = start.color(QPalette::Window).lightness() < 128;
    const QColor wordsBefore = row->titleLabel()->palette().color(QPalette::WindowText);
    QApplication::setPalette(ApplicationAppearance::paletteFor(!wasDark, start));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    EXPECT_NE(row->titleLabel()->palette().color(QPalette::WindowText), wordsBefore);
    EXPECT_TRUE(inkMatchesTheWords()) << "and follows the desktop's change of appearance";
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    const QRect symbolRect(symbol->mapTo(row, QPoint()), symbol->size());
    const QRect titleRect(row->titleLabel()->mapTo(row, QPoint()), row->titleLabel()->size());
    EXPECT_LT(symbolRect.right(), titleRect.left());
    EXPECT_LE(std::abs(symbolRect.center().y() - titleRect.center().y()), titleRect.height() / 2 + 1);
}

// The values the Part gives in the secondary style are drawn in the palette's secondary text
// colour, not in the words' own: the connection's overview and a models list's "Default" tag.
TEST(AISettingsPane, AConnectionsSecondaryTextsAreInTheSecondaryShade)
{
    AIPaneRig rig;
    AIConnection remote = AIConnection::make(AIProviderKind::anthropic);
    remote.baseURL = rig.server.base().toString();
    remote.models = {QStringLiteral("claude-x"), QStringLiteral("claude-y")};
    rig.ai.saveConnection(remote);
    rig.ai.selectDefaultModel(AIModelSelection::api(remote.id, QStringLiteral("claude-x")));
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->state().selection, AIProviderRoute::api(remote.id));
    // The darkest ink of a label drawn on white, against the two colours laid on white.
    const auto onWhite = [](const QColor& colour) {
        const double a = colour.alphaF();
        return int(std::lround(colour.lightness() * a + 255 * (1 - a)));
    };
    const auto isSecondary = [&](QLabel* label) {
        QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
        const int secondary = onWhite(label->palette().color(QPalette::PlaceholderText));
        const int words = onWhite(label->palette().color(QPalette::WindowText));
        return std::abs(darkest - secondary) < std::abs(darkest - words);
    };
    for (const char* name : {"connectionProvider", "connectionBaseURL"}) {
        QLabel* label = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (label = panel->findChild<QLabel*>(QString::fromLatin1(name))) != nullptr; })) << name;
        EXPECT_TRUE(isSecondary(label)) << name;
    }
    panel->state().tab = AIProviderTab::models;
    panel->selectRoute(AIProviderRoute::api(remote.id));
    AIModelChecklist* checklist = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (checklist = panel->findChild<AIModelChecklist*>()) && checklist->defaultTag(0); }));
    ASSERT_TRUE(checklist->defaultTag(0)->isVisibleTo(checklist));
    EXPECT_TRUE(isSecondary(checklist->defaultTag(0))) << "the Default tag";
}

TEST(AISettingsPane, TheProvidersPanelEditsAndRemovesAConnectionWithItsKeyringItems)
{
    AIPaneRig rig;
    AIConnection remote = AIConnection::make(AIProviderKind::anthropic);
    remote.name = QStringLiteral("Work");
    remote.baseURL = rig.server.base().toString();
    remote.models = {QStringLiteral("claude-x")};
    rig.ai.saveConnection(remote);
    rig.ai.selectDefaultModel(AIModelSelection::api(remote.id, QStringLiteral("claude-x")));
    rig.ai.setShownModels({{AIModelSource::api(remote.id).routeKey(), {QStringLiteral("claude-x")}}});
    ASSERT_TRUE(rig.keys.write(QStringLiteral("sk-work"), remote.id));
    ASSERT_TRUE(rig.headers.writeDictionary({{QStringLiteral("X-Team"), QStringLiteral("blue")}}, remote.id));
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);
    // The default model's connection is selected; its overview knows the key and the headers.
    ASSERT_EQ(panel->state().selection, AIProviderRoute::api(remote.id));
    ASSERT_TRUE(testing::waitUntil([&] { return panel->findChild<QLabel*>(QStringLiteral("connectionHeaders")) != nullptr; }));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("connectionKeyState"))->text(), QStringLiteral("Stored in keyring"));
    // A base URL too long for its row is cut in its middle, and copying it gives the whole URL.
    {
        auto* url = panel->findChild<QLabel*>(QStringLiteral("connectionBaseURL"));
        ASSERT_TRUE(url);
        EXPECT_EQ(url->font(), rig.environment.kit.font(kit::DesignTokens::monospacedCalloutFont));
        url->resize(url->fontMetrics().horizontalAdvance(remote.baseURL) / 2, url->height());
        const QString shown = url->text();
        ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(remote.baseURL.startsWith(shown.section(QChar(0x2026), 0, 0)));
        EXPECT_TRUE(remote.baseURL.endsWith(shown.section(QChar(0x2026), 1)));
        EXPECT_FALSE(shown.section(QChar(0x2026), 1).isEmpty());
        url->setSelection(0, int(shown.size()));
        QTest::keyClick(url, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), remote.baseURL);
        url->resize(url->sizeHint());
        EXPECT_EQ(url->text(), remote.baseURL);
    }
    // The test's screen (800 by 600) is smaller than the panel's and the editor's designs, as a
    // 1080-pixel screen is at a scale factor of 2: both stay on it, their buttons within reach.
    const auto onScreen = [](QWidget* widget) {
        const QRect area = widget->screen()->availableGeometry();
        return area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())) && area.contains(widget->window()->frameGeometry());
    };
    EXPECT_TRUE(onScreen(panel->findChild<QAbstractButton*>(QStringLiteral("aiProvidersDone"))));

    // Edit: the stored header is a row; a second header goes with the save, the key stays.
    bool saw = false;
    whenEditorShows([&](QDialog& dialog) {
        EXPECT_TRUE(onScreen(dialog.findChild<QAbstractButton*>(QStringLiteral("aiConnectionSave"))));
        auto* rows = dialog.findChild<AIRequestHeaderRows*>();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->rows().size(), 1u);
        EXPECT_EQ(rows->rows()[0].name->text(), QStringLiteral("X-Team"));
        rows->addHeader();
        rows->rows().back().name->setText(QStringLiteral("X-Org"));
        rows->rows().back().value->setText(QStringLiteral("acme"));
        saw = true;
        dialog.findChild<QAbstractButton*>(QStringLiteral("aiConnectionSave"))->click();
    });
    panel->findChild<QPushButton*>(QStringLiteral("editAIConnection"))->click();
    ASSERT_TRUE(testing::waitUntil([&] { return saw; }));
    ASSERT_TRUE(testing::waitUntil([&] { return rig.headers.readDictionary(remote.id).value_or(std::map<QString, QString>{}).size() == 2; }));
    EXPECT_EQ(rig.keys.read(remote.id).value_or(std::nullopt), QStringLiteral("sk-work"));

    // Remove, confirmed.
    QString asked;
    panel->confirm = [&](const QString& title, const QString&) {
        asked = title;
        return true;
    };
    auto* remove = panel->findChild<QToolButton*>(QStringLiteral("removeAIConnection"));
    ASSERT_TRUE(testing::waitUntil([&] { return remove->isEnabled(); }));
    remove->click();
    EXPECT_EQ(asked, QStringLiteral("Remove \u201cWork\u201d?"));
    ASSERT_TRUE(testing::waitUntil([&] { return rig.ai.connections().empty(); }));
    EXPECT_EQ(rig.keys.read(remote.id).value_or(QStringLiteral("failed")), std::nullopt);
    EXPECT_TRUE(rig.headers.readDictionary(remote.id).value_or(std::map<QString, QString>{{"x", "y"}}).empty());
    EXPECT_TRUE(rig.ai.shownModels().empty());
    EXPECT_EQ(panel->state().selection, AIProviderRoute::installed(InstalledAIKind::codex));
    ASSERT_TRUE(testing::waitUntil([&] { return !remove->isEnabled(); }));

    // A keyring that refuses the removal keeps the connection and says the keyring failed.
    AIConnection kept = AIConnection::make(AIProviderKind::openAI);
    kept.models = {QStringLiteral("gpt")};
    rig.ai.saveConnection(kept);
    panel->selectRoute(AIProviderRoute::api(kept.id));
    rig.secrets.setAvailable(false);
    panel->removeConnection(kept);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->state().keyError; }));
    EXPECT_TRUE(rig.ai.connection(kept.id));
    SettingsStatusLine* warning = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (warning = panel->findChild<SettingsStatusLine*>(QStringLiteral("connectionKeyringWarning"))); }));
    EXPECT_EQ(warning->text(), QStringLiteral("The login keyring could not be accessed."));
    // The warning triangle is the kit's symbol drawn beside the sentence, not a character in it
    // nor a nameless picture a screen reader meets first: the line holds only its sentence.
    EXPECT_EQ(warning->symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_FALSE(warning->symbolMark().isNull());
    EXPECT_EQ(warning->findChildren<QLabel*>().size(), 1);
    rig.secrets.setAvailable(true);
}

// A keyring whose writes wait at its door until let go, the way a save's thread may be slow to
// reach the keyring while a later removal's thread gets there first.
class KeyringWithHeldWrites final : public SecretStore {
public:
    explicit KeyringWithHeldWrites(SecretStore& inner) : m_inner(inner) {}
    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        return m_inner.read(service, account);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait(lock, [this] { return !m_holding; });
        --m_waiting;
        lock.unlock();
        return m_inner.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        return m_inner.remove(service, account);
    }
    bool holdsAWrite()
    {
        const std::scoped_lock lock(m_mutex);
        return m_waiting > 0;
    }
    void release()
    {
        {
            const std::scoped_lock lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }

private:
    SecretStore& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_holding = true;
};

// A new key saved and the connection removed while the save has not reached the keyring yet:
// the keyring gets them in the order the user asked, so the connection, its key and its headers
// are all gone at the end, and no removed connection comes back.
TEST(AISettingsPane, ASaveAndARemovalOfOneConnectionReachTheKeyringInTheUsersOrder)
{
    AIPaneRig rig;
    KeyringWithHeldWrites held(rig.secrets);
    KeychainSecretStore keys{held, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"))};
    KeychainSecretStore headers{held, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"))};
    rig.environment.aiApiKeys = &keys;
    rig.environment.aiRequestHeaders = &headers;
    struct LetGo {
        KeyringWithHeldWrites& store;
        ~LetGo()
        {
            store.release();
            QThreadPool::globalInstance()->waitForDone();
            waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(60)));
        }
    } letGo{held};
    AIConnection remote = AIConnection::make(AIProviderKind::openAI);
    remote.name = QStringLiteral("Work");
    remote.models = {QStringLiteral("gpt")};
    rig.ai.saveConnection(remote);
    ASSERT_TRUE(rig.keys.write(QStringLiteral("sk-old"), remote.id));
    AIProvidersPanel* panel = rig.openProvidersPanel();
    ASSERT_TRUE(panel);

    std::optional<std::optional<QString>> saved;
    panel->saveConnection(remote, QStringLiteral("sk-new"), {{QStringLiteral("X-Team"), QStringLiteral("blue")}}, false,
                          [&](std::optional<QString> message) { saved = message; });
    ASSERT_TRUE(testing::waitUntil([&] { return held.holdsAWrite(); }, std::chrono::seconds(30)));
    panel->removeConnection(remote);
    // The removal's thread has every chance to run before the save is let go.
    QThreadPool::globalInstance()->waitForDone();
    rig.settle();
    held.release();

    ASSERT_TRUE(testing::waitUntil([&] { return saved.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*saved, std::nullopt);
    ASSERT_TRUE(testing::waitUntil([&] { return rig.ai.connections().empty(); }, std::chrono::seconds(30)));
    QThreadPool::globalInstance()->waitForDone();
    rig.settle();
    EXPECT_TRUE(rig.ai.connections().empty());
    EXPECT_EQ(rig.keys.read(remote.id).value_or(QStringLiteral("failed")), std::nullopt);
    EXPECT_TRUE(rig.headers.readDictionary(remote.id).value_or(std::map<QString, QString>{{"x", "y"}}).empty());
}

// A key read that began before a key was saved and ends after the read the save started leaves
// the page with the newer answer: the key stays shown as stored.
TEST(AISettingsPane, AnOlderKeyReadEndingLastDoesNotHideASavedKey)
{
    AIPaneRig rig;
    testing::HeldKeyring late(rig.secrets, testing::HeldKeyring::Holds::nextRead);
    KeychainSecretStore keys{late, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"))};
    KeychainSecretStore headers{late, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"))};
    rig.environment.aiApiKeys = &keys;
    rig.environment.aiRequestHeaders = &headers;
    struct LetGo {
        testing::HeldKeyring& store;
        ~LetGo()
        {
            store.release();
            QThreadPool::globalInstance()->waitForDone();
        }
    } letGo{late};
    AIConnection remote = AIConnection::make(AIProviderKind::anthropic);
    remote.name = QStringLiteral("Work");
    remote.models = {QStringLiteral("claude-x")};
    rig.ai.saveConnection(remote);
    rig.ai.selectDefaultModel(AIModelSelection::api(remote.id, QStringLiteral("claude-x")));
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    late.holdNextRead();
    rig.form()->findChild<QPushButton*>(QStringLiteral("manageAIProviders"))->click();
    AIProvidersPanel* panel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (panel = rig.form()->findChild<AIProvidersPanel*>()) && panel->isVisible(); }));
    // The panel's first read has its answer (no key yet) and is held there.
    ASSERT_TRUE(testing::waitUntil([&] { return late.isHolding(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(rig.keys.write(QStringLiteral("sk-work"), remote.id));
    panel->reloadKeyStatuses();
    const auto keyState = [&] {
        auto* state = panel->findChild<QLabel*>(QStringLiteral("connectionKeyState"));
        return state ? state->text() : QString();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return keyState() == QStringLiteral("Stored in keyring"); }, std::chrono::seconds(30)));
    late.release();
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->isReloading(); }, std::chrono::seconds(30)));
    rig.settle();
    EXPECT_EQ(keyState(), QStringLiteral("Stored in keyring"));
    EXPECT_TRUE(panel->state().keyStatuses[remote.id]);
}

// An agent's variables: a typed row is saved on Return (trimmed name, value in the keyring, name
// in the override) and the main application is told; a reserved or invalid name shows its note;
// removing the last row empties the stored list; a keyring that cannot be read disables adding
// and never has its values replaced.
TEST(AISettingsPane, AnAgentsVariablesAreSavedToTheKeyringAndTheMainApplicationIsTold)
{
    AIPaneRig rig;
    std::map<QString, QString> stored;
    bool readable = true;
    InstalledAIEnvironmentStore store;
    store.values = [&](InstalledAIKind) -> std::expected<std::map<QString, QString>, QString> {
        if (!readable)
            return std::unexpected(QStringLiteral("locked"));
        return stored;
    };
    std::atomic<int> savesOnTheMainThread = 0;
    store.save = [&](const std::map<QString, QString>& values, InstalledAIKind) -> std::expected<void, QString> {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++savesOnTheMainThread;
        stored = values;
        return {};
    };
    AISettingsStore ai(rig.defaults, store, [] { return false; });
    ai.setEnabledInstalledProviders({InstalledAIKind::claude});
    rig.environment.aiSettings = &ai;
    std::vector<SettingsAction> actions;
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { actions.push_back(action); };
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    auto* editor = rig.form()->findChild<QWidget*>(QStringLiteral("agentLaunch-claude"));
    ASSERT_TRUE(editor);
    // "Command" and "Environment" head their parts for a screen reader as section headers do.
    QStringList headings;
    for (QLabel* header : editor->findChildren<QLabel*>(QStringLiteral("agentLaunchHeader")))
        if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(header); read && read->role() == QAccessible::Heading)
            headings << read->text(QAccessible::Name);
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Command"), QStringLiteral("Environment")}));
    auto* add = editor->findChild<QPushButton*>(QStringLiteral("agentAddVariable"));
    ASSERT_TRUE(add && add->isEnabled());
    add->click();
    add->click();
    rig.settle();
    auto names = editor->findChildren<QLineEdit*>(QStringLiteral("agentVariableName"));
    auto values = editor->findChildren<QLineEdit*>(QStringLiteral("agentVariableValue"));
    ASSERT_EQ(names.size(), 2);
    names[0]->setText(QStringLiteral(" API_TOKEN "));
    values[0]->setText(QStringLiteral("s3cret"));
    names[1]->setText(QStringLiteral("NO_COLOR"));
    values[1]->setText(QStringLiteral("1"));
    QTest::keyClick(values[0], Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(stored, (std::map<QString, QString>{{"API_TOKEN", "s3cret"}, {"NO_COLOR", "1"}}));
    EXPECT_EQ(savesOnTheMainThread, 0) << "the keyring is written off the main thread";
    EXPECT_EQ(ai.installedOverride(InstalledAIKind::claude).environmentNames, (QStringList{"API_TOKEN", "NO_COLOR"}));
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().kind(), SettingsActionKind::installedAILaunchChanged);
    // A new command path alone, the variables as stored, still tells the main application.
    const std::size_t toldBefore = actions.size();
    auto* commandPath = editor->findChild<QLineEdit*>(QStringLiteral("agentCommandPath-claude"));
    ASSERT_TRUE(commandPath);
    EXPECT_TRUE(QFontInfo(commandPath->font()).fixedPitch());
    commandPath->setText(QStringLiteral("/opt/claude/bin/claude"));
    QTest::keyClick(commandPath, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return actions.size() > toldBefore; }));
    EXPECT_EQ(actions.back().kind(), SettingsActionKind::installedAILaunchChanged);
    EXPECT_EQ(ai.installedOverride(InstalledAIKind::claude).commandPath, QStringLiteral("/opt/claude/bin/claude"));
    // Each value is the kit's secure field named after its variable; removing is the symbol.
    auto* secure = qobject_cast<kit::RevealableSecureField*>(values[0]->parentWidget());
    ASSERT_TRUE(secure);
    EXPECT_EQ(values[0]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(values[1]->accessibleName(), QStringLiteral("Value of NO_COLOR"));
    EXPECT_EQ(names[1]->accessibleName(), QStringLiteral("Name"));
    const auto removes = editor->findChildren<QPushButton*>(QStringLiteral("agentRemoveVariable"));
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->property("symbol").toString(), QStringLiteral("minus.circle"));
    EXPECT_FALSE(removes[0]->icon().isNull());
    EXPECT_TRUE(removes[0]->text().isEmpty());
    {
        const QPalette start = QApplication::palette();
        switchAppearance(start, true);
        EXPECT_TRUE(inksLike(removes[0]->icon(), removes[0]->palette().color(QPalette::PlaceholderText)))
            << "the remove symbol follows the change of appearance";
        EXPECT_EQ(editor->findChildren<QPushButton*>(QStringLiteral("agentRemoveVariable")).size(), 2) << "rows kept as typed";
        switchAppearance(start, false);
    }
    // The launch the agent gets leaves the reserved name to the program.
    EXPECT_EQ(InstalledAILaunch::userEnvironment(ai.launchEnvironment(InstalledAIKind::claude).second, InstalledAIKind::claude),
              (std::map<QString, QString>{{"API_TOKEN", "s3cret"}}));
    QStringList notes;
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->isVisible() && label->text().startsWith(QStringLiteral("Kestrova sets")))
            notes << label->text();
    EXPECT_EQ(notes, QStringList{"Kestrova sets NO_COLOR itself, so this value is not used."});
    names[1]->setText(QStringLiteral("9LIVES"));
    rig.settle();
    bool invalidNote = false;
    for (QLabel* label : editor->findChildren<QLabel*>())
        invalidNote = invalidNote || (label->isVisible() && label->text().startsWith(QStringLiteral("A name is letters")));
    EXPECT_TRUE(invalidNote);

    // The keyring locked: nothing can be added and a save keeps what is stored.
    readable = false;
    AIPaneRig locked;
    AISettingsStore lockedAI(locked.defaults, store, [] { return false; });
    lockedAI.setEnabledInstalledProviders({InstalledAIKind::claude});
    lockedAI.setInstalledOverrides({{InstalledAIKind::claude, InstalledAIOverride{{}, {QStringLiteral("API_TOKEN")}}}});
    locked.environment.aiSettings = &lockedAI;
    locked.environment.performActionWithPayload = [&](const SettingsAction& action) { actions.push_back(action); };
    locked.open();
    locked.nav().navigate(SettingsTab::ai);
    locked.settle();
    editor = locked.form()->findChild<QWidget*>(QStringLiteral("agentLaunch-claude"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("agentAddVariable"))->isEnabled());
    auto* footer = editor->findChild<QLabel*>(QStringLiteral("agentVariablesFooter"));
    ASSERT_TRUE(footer);
    // The keyring is read off the main thread, which a loaded machine can answer after the settle.
    EXPECT_TRUE(testing::waitUntil([&] { return !footer->text().isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(footer->text(), QStringLiteral("The variables could not be read from your login keyring."));
    // In the system red of the appearance shown, again after a switch between light and dark.
    {
        const QPalette start = QApplication::palette();
        for (const bool other : {false, true}) {
            switchAppearance(start, other);
            const bool dark = footer->palette().color(QPalette::Window).lightness() < 128;
            EXPECT_EQ(footer->palette().color(footer->foregroundRole()),
                      kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light))
                << (dark ? "dark" : "light");
        }
        switchAppearance(start, false);
    }
    auto* path = editor->findChild<QLineEdit*>(QStringLiteral("agentCommandPath-claude"));
    ASSERT_TRUE(path);
    const std::size_t told = actions.size();
    path->setText(QStringLiteral("  /usr/local/bin/claude  "));
    QTest::keyClick(path, Qt::Key_Return);
    locked.settle();
    EXPECT_EQ(lockedAI.installedOverride(InstalledAIKind::claude).commandPath, QStringLiteral("/usr/local/bin/claude"));
    EXPECT_EQ(actions.size(), told) << "nothing is told while the variables could not be read";
    // "Choose…" takes a command from the file dialog, kept with the home folder as "~".
    QString asked;
    locked.environment.chooseExecutable = [&](const QString& message, const QString&, QWidget*) -> std::optional<QString> {
        asked = message;
        return QDir::homePath() + QStringLiteral("/.local/bin/claude");
    };
    editor->findChild<QPushButton*>(QStringLiteral("agentChooseCommand-claude"))->click();
    EXPECT_EQ(asked, QStringLiteral("Choose the claude command Kestrova should run."));
    EXPECT_EQ(lockedAI.installedOverride(InstalledAIKind::claude).commandPath, QStringLiteral("~/.local/bin/claude"));
    locked.environment.chooseExecutable = [](const QString&, const QString&, QWidget*) { return std::optional<QString>(); };
    editor->findChild<QPushButton*>(QStringLiteral("agentChooseCommand-claude"))->click();
    EXPECT_EQ(lockedAI.installedOverride(InstalledAIKind::claude).commandPath, QStringLiteral("~/.local/bin/claude"))
        << "a cancelled dialog changes nothing";
    EXPECT_EQ(stored.size(), 2u) << "the stored values were replaced";
    EXPECT_EQ(stored.size(), 2u);
}

// The system prompt section writes the AI settings and follows them; the presets section lists
// this process's store and deletes through it.
TEST(AISettingsPane, SystemPromptAndChatPresetsWorkOnThisProcesssStores)
{
    AIPaneRig rig;
    QTemporaryDir dir;
    ChatPresetStore presets(dir.filePath(QStringLiteral("chat-presets.json")));
    ChatPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Translator");
    preset.instructions = QStringLiteral("Translate into French.");
    preset.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(presets.add(preset));
    rig.environment.chatPresets = &presets;
    rig.ai.setSystemPrompt(QStringLiteral("Be brief."));
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    auto* editor = rig.form()->findChild<SystemPromptEditor*>();
    auto* enabled = rig.form()->findChild<SettingsSwitch*>(QStringLiteral("systemPromptEnabled"));
    ASSERT_TRUE(editor && enabled);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_FALSE(editor->isRevealed());
    editor->toggleRevealed();
    editor->editor()->setPlainText(QStringLiteral("Be brief. "));
    EXPECT_EQ(rig.ai.systemPrompt(), QStringLiteral("Be brief. "));
    enabled->click();
    EXPECT_FALSE(rig.ai.systemPromptEnabled());
    EXPECT_TRUE(testing::dimmed(editor));
    EXPECT_EQ(rig.ai.systemPrompt(), QStringLiteral("Be brief. "));
    rig.ai.setSystemPromptEnabled(true);
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(editor->graphicsEffect(), nullptr);
    rig.ai.setSystemPrompt(QStringLiteral("Use metric units."));
    EXPECT_EQ(editor->text(), QStringLiteral("Use metric units."));

    auto* list = rig.form()->findChild<ChatPresetsList*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(rig.form()->findChildren<SettingsRow*>(QStringLiteral("chatPresetRow")).size(), 1);
    list->askToDelete(preset);
    list->confirmDeletion(true);
    EXPECT_TRUE(presets.presets().empty());
    EXPECT_TRUE(testing::waitUntil([&] { return rig.form()->findChildren<SettingsRow*>(QStringLiteral("chatPresetRow")).isEmpty(); }));
}

// Turning the default model's agent off while the pane is open hands the default to the first
// connection with models.
TEST(AISettingsPane, TurningTheDefaultsAgentOffMovesTheDefaultModel)
{
    AIPaneRig rig;
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.models = {QStringLiteral("llama")};
    rig.ai.setConnections({connection});
    rig.ai.setEnabledInstalledProviders({InstalledAIKind::claude});
    rig.ai.setDefaultModel(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet"), QStringLiteral("high")));
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    EXPECT_EQ(rig.ai.defaultModel()->kind, AIModelSelection::Case::claude);
    rig.ai.setEnabledInstalledProviders({});
    EXPECT_TRUE(testing::waitUntil([&] { return rig.ai.defaultModel() == AIModelSelection::api(connection.id, QStringLiteral("llama")); }));
}

// The Usage section: the tray item's switch and the alerts switch, which waits for it; both
// follow the main application's changes, and the tray item's "AI Settings…" lands on it.
// The Chat and Conversations rows edit this process's store, and its changes from the mirror
// show; "Start a new conversation after" is shown only while the chat opens to the recent one.
TEST(AISettingsPane, ChatAndConversationRowsEditTheStore)
{
    AIPaneRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    auto* form = rig.form();
    auto* webSearch = form->findChild<SettingsSwitch*>(QStringLiteral("aiWebSearch"));
    auto* choices = form->findChild<SettingsSwitch*>(QStringLiteral("aiSuggestedReplies"));
    auto* thinking = form->findChild<SettingsSwitch*>(QStringLiteral("aiExpandThinking"));
    auto* rounds = form->findChild<QComboBox*>(QStringLiteral("aiToolRounds"));
    auto* opensTo = form->findChild<QComboBox*>(QStringLiteral("aiOpensTo"));
    auto* after = form->findChild<QComboBox*>(QStringLiteral("aiNewChatAfter"));
    auto* retention = form->findChild<QComboBox*>(QStringLiteral("aiRetention"));
    ASSERT_TRUE(webSearch && choices && thinking && rounds && opensTo && after && retention);
    QWidget* chat = testing::sectionOf(form->elementOf(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "Chat"))));
    ASSERT_TRUE(chat);
    EXPECT_EQ(testing::sectionOf(webSearch), chat);

    const bool searching = rig.ai.webSearchEnabled();
    webSearch->click();
    EXPECT_EQ(rig.ai.webSearchEnabled(), !searching);
    const bool expanding = rig.ai.expandsReasoning();
    thinking->click();
    EXPECT_EQ(rig.ai.expandsReasoning(), !expanding);
    const QStringList roundTexts{rounds->itemText(0), rounds->itemText(1), rounds->itemText(2), rounds->itemText(3), rounds->itemText(4)};
    EXPECT_EQ(roundTexts, (QStringList{"10", "25", "50", "100", "Unlimited"}));
    rounds->setCurrentIndex(4);
    Q_EMIT rounds->activated(4);
    EXPECT_EQ(rig.ai.toolRounds(), AIToolRounds::unlimited);
    retention->setCurrentIndex(0);
    Q_EMIT retention->activated(0);
    EXPECT_EQ(rig.ai.retention(), AIRetention::week);

    const auto rowOf = [](QWidget* widget) -> SettingsRow* {
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (auto* row = qobject_cast<SettingsRow*>(w))
                return row;
        return nullptr;
    };
    SettingsRow* afterRow = rowOf(after);
    ASSERT_TRUE(afterRow);
    rig.ai.setOpensTo(AIOpensTo::recent);
    EXPECT_FALSE(afterRow->isHidden());
    const int newConversation = opensTo->findData(int(AIOpensTo::newConversation));
    opensTo->setCurrentIndex(newConversation);
    Q_EMIT opensTo->activated(newConversation);
    EXPECT_EQ(rig.ai.opensTo(), AIOpensTo::newConversation);
    EXPECT_TRUE(afterRow->isHidden()) << "no new-conversation delay while the chat opens to a new one";

    // A change from the mirror shows without being written back.
    rig.ai.setChoicesEnabled(!choices->isChecked());
    EXPECT_EQ(choices->isChecked(), rig.ai.choicesEnabled());
    rig.ai.setNewChatAfter(AINewChatAfter::never);
    EXPECT_EQ(after->currentData().toInt(), int(AINewChatAfter::never));
}

TEST(AISettingsPane, UsageSwitchesDriveTheTrayItemSettings)
{
    AIPaneRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    auto* menuBar = rig.form()->findChild<SettingsSwitch*>(QStringLiteral("aiUsageMenuBar"));
    auto* alerts = rig.form()->findChild<SettingsSwitch*>(QStringLiteral("aiUsageAlerts"));
    auto* alertsRow = rig.form()->findChild<SettingsRow*>(QStringLiteral("aiUsageAlertsRow"));
    ASSERT_TRUE(menuBar && alerts && alertsRow);
    QWidget* usage = testing::sectionOf(rig.form()->elementOf(SettingsTarget::section(SettingsAnchor::of(SettingsTab::ai, "Usage"))));
    ASSERT_TRUE(usage);
    EXPECT_EQ(testing::sectionOf(menuBar), usage);

    // Off at first: the alerts switch keeps its value but waits, dimmed.
    EXPECT_FALSE(menuBar->isChecked());
    EXPECT_TRUE(alerts->isChecked());
    EXPECT_FALSE(alerts->isEnabled());
    EXPECT_DOUBLE_EQ(alertsRow->labelOpacity(), 0.45);

    menuBar->click();
    EXPECT_TRUE(rig.ai.usageMenuBarEnabled());
    EXPECT_EQ(rig.defaults.value(QStringLiteral("aiUsageMenuBar"))->asBool(), true);
    EXPECT_TRUE(alerts->isEnabled());
    EXPECT_DOUBLE_EQ(alertsRow->labelOpacity(), 1.0);
    alerts->click();
    EXPECT_FALSE(rig.ai.usageAlertsEnabled());
    EXPECT_EQ(rig.defaults.value(QStringLiteral("aiUsageAlerts"))->asBool(), false);

    // The mirror's changes show without being written back as new changes.
    int changes = 0;
    auto counting = rig.ai.observe([&](AISettingsProperty) { ++changes; });
    rig.ai.setUsageAlertsEnabled(true);
    rig.ai.setUsageMenuBarEnabled(false);
    EXPECT_TRUE(alerts->isChecked());
    EXPECT_FALSE(menuBar->isChecked());
    EXPECT_FALSE(alerts->isEnabled());
    EXPECT_EQ(changes, 2);

    rig.ai.setUsageMenuBarEnabled(true);
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    shootLightAndDark(*usage, folder + QStringLiteral("/ai-usage-section"));

    rig.settings.aiEnabled.set(false);
    EXPECT_TRUE(testing::dimmed(usage));
}

} // namespace
} // namespace kv

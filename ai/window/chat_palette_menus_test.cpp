// The palette's AI menus over real settings and chat states: which rows each menu has in each
// situation (no model, agents still checked, models known), which row opens selected, and what
// choosing a row does to the chat and its staged files.

#include "ai/window/chat_palette_menus.h"
#include "ai/window/menu_icon_image.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include "ai/testing/chat_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using kit::PopoverMenuIcon;
using kit::PopoverMenuItem;

struct MenusFixture {
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    AIChatSurfacesState chats{history, clock, scheduler};
    bool checking = false;
    int settingsOpened = 0;
    AIChatCoordinator coordinator{{chats, settings, clock, [] { return true; },
                                   [](const AIModelSelection&, const std::optional<ChatAgentToolServers>&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                       return std::make_shared<testing::ScriptedProvider>();
                                   },
                                   {}, {}, nullptr, nullptr, {}, {}, {}, {}, {},
                                   [this](InstalledAIKind) { return checking; }}};
    AIConnection studio = AIConnection::make(AIProviderKind::openAI);

    MenusFixture()
    {
        studio.name = QStringLiteral("Studio");
        studio.models = {QStringLiteral("gpt-a"), QStringLiteral("gpt-b")};
        studio.setReasoningEfforts({QStringLiteral("low"), QStringLiteral("high")}, QStringLiteral("gpt-a"));
    }
    AIChatState& chat() { return chats.quickAI(); }
    AIChatPaletteMenus menus()
    {
        return {coordinator, chat(), aiModelOptionGroups(settings, {}), [this] { ++settingsOpened; }};
    }
    void addConnections()
    {
        settings.saveConnection(studio);
        AIConnection lab = AIConnection::make(AIProviderKind::anthropic);
        lab.name = QStringLiteral("Lab");
        lab.models = {QStringLiteral("claude-c")};
        settings.saveConnection(lab);
    }
};

QStringList rows(const kit::PopoverMenuContent& content)
{
    QStringList out;
    for (const PopoverMenuItem& item : content.items)
        out << (item.startsSection ? "— " : "") + (item.sectionTitle ? "[" + *item.sectionTitle + "] " : QString()) +
                   item.title + (item.detail ? " " + *item.detail : QString()) + (item.isLoading ? " (loading)" : "");
    return out;
}

TEST(AIChatPaletteMenus, ModelMenuRowsAndPreselectionFollowLoadingAndTheChatsModel)
{
    MenusFixture f;
    // Nothing configured: one row that opens the AI settings.
    EXPECT_EQ(rows(f.menus().modelMenuItems()), QStringList{"Configure AI"});
    EXPECT_EQ(f.menus().modelMenuSelection(), 0);
    f.menus().modelMenuItems().items[0].action();
    EXPECT_EQ(f.settingsOpened, 1);

    // An agent is still being checked: the loading row alone, doing nothing.
    f.settings.setEnabledInstalledProviders({InstalledAIKind::claude});
    f.checking = true;
    const auto loading = f.menus().modelMenuItems();
    EXPECT_EQ(rows(loading), QStringList{"Loading models… (loading)"});
    EXPECT_FALSE(loading.items[0].isSelectable());
    EXPECT_EQ(f.menus().modelMenuSelection(), 0) << "the loading row is the only row";

    // Models known while loading: the loading row first, sections titled on their first row.
    f.addConnections();
    f.chat().setModel(AIModelSelection::api(f.studio.id, QStringLiteral("gpt-b")));
    EXPECT_EQ(rows(f.menus().modelMenuItems()),
              (QStringList{"Loading models… (loading)", "[Studio] gpt-a", "gpt-b", "[Lab] claude-c"}));
    EXPECT_EQ(f.menus().modelMenuSelection(), 2);
    f.checking = false;
    EXPECT_EQ(f.menus().modelMenuSelection(), 1);

    // Choosing a row makes it the chat's model with that model's default effort; the row stays
    // preselected whatever effort is then chosen.
    f.menus().modelMenuItems().items[0].action();
    ASSERT_TRUE(f.coordinator.currentModel(f.chat()));
    EXPECT_EQ(f.coordinator.currentModel(f.chat())->model, QStringLiteral("gpt-a"));
    f.coordinator.chooseEffort(QStringLiteral("high"), f.chat());
    EXPECT_EQ(f.menus().modelMenuSelection(), 0);

    // A model no longer offered: the first model row.
    f.chat().setModel(AIModelSelection::api(QUuid::createUuid(), QStringLiteral("gone")));
    EXPECT_EQ(f.menus().modelMenuSelection(), 0);
    f.checking = true;
    EXPECT_EQ(f.menus().modelMenuSelection(), 1);
}

// A model row's icon: a symbol the program draws stays; a brand asset it does not ship, a file,
// a thumbnail, no icon or an unknown symbol show "sparkles". The palette's model menu rows and the
// composer's native rows follow the same rule.
TEST(MenuIconImage, DrawableIconsStayAndEverythingElseShowsSparkles)
{
    const auto sparkles = PopoverMenuIcon::symbol(QStringLiteral("sparkles"));
    const std::vector<std::pair<PopoverMenuIcon, PopoverMenuIcon>> cases{
        {PopoverMenuIcon::symbol(QStringLiteral("globe")), PopoverMenuIcon::symbol(QStringLiteral("globe"))},
        {PopoverMenuIcon::symbol(QStringLiteral("no.such.symbol")), sparkles},
        {PopoverMenuIcon::asset(QStringLiteral("ai-brand-claude")), sparkles},
        // The marks the kit ships are drawn; brands without a freely licensed mark are not.
        {PopoverMenuIcon::asset(QStringLiteral("AIBrandClaude")), PopoverMenuIcon::symbol(QStringLiteral("AIBrandClaude"))},
        {PopoverMenuIcon::asset(QStringLiteral("AIBrandOpenAI")), sparkles},
        {PopoverMenuIcon::asset(QStringLiteral("../../etc/passwd")), sparkles},
        {PopoverMenuIcon::file(QStringLiteral("/usr/share/icons/x.png")), sparkles},
        {PopoverMenuIcon::thumbnail(QUuid::createUuid(), "bytes"), sparkles},
        {PopoverMenuIcon::blank(), sparkles},
    };
    for (const auto& [icon, shown] : cases) {
        EXPECT_EQ(menuIconShown(icon), shown);
        const QIcon image = menuIconImage(icon, 16, Qt::black);
        EXPECT_FALSE(image.pixmap(QSize(16, 16)).toImage().isNull());
    }
    EXPECT_EQ(menuIconShown(AIMenuIcon{AIMenuIcon::Kind::asset, QStringLiteral("openai")}), sparkles);

    // The palette's model menu: a brand-marked connection's rows carry the drawable icon.
    MenusFixture f;
    f.addConnections();
    for (const PopoverMenuItem& item : f.menus().modelMenuItems().items)
        EXPECT_EQ(item.icon, menuIconShown(item.icon)) << item.title.toStdString();
}

// The tools submenu's label and items for the servers, the model's tool support and the scope.
TEST(AIToolsMenu, LabelAndItemsFollowServersModelAndScope)
{
    const std::vector<AIToolServerEntry> three{{"files", "Files"}, {"web", ""}, {"git", "Git"}};
    using Item = AIToolsMenuServerItem;
    struct Case {
        const char* what;
        std::vector<AIToolServerEntry> servers;
        bool allowed;
        ChatToolScope scope;
        QString title;
        std::optional<bool> useTools;
        std::vector<Item> items;
    };
    const std::vector<Case> cases{
        {"no servers", {}, true, {}, "Tools · Off", std::nullopt, {}},
        {"all on", three, true, {}, "Tools · 3 of 3", true,
         {{"files", "Files", true, true}, {"web", "web", true, true}, {"git", "Git", true, true}}},
        {"one excluded", three, true, {true, {"web"}}, "Tools · 2 of 3", true,
         {{"files", "Files", true, true}, {"web", "web", false, true}, {"git", "Git", true, true}}},
        {"every one excluded", three, true, {true, {"files", "web", "git"}}, "Tools · 0 of 3", true,
         {{"files", "Files", false, true}, {"web", "web", false, true}, {"git", "Git", false, true}}},
        {"use tools off", three, true, {false, {"web"}}, "Tools · Off", false,
         {{"files", "Files", false, false}, {"web", "web", false, false}, {"git", "Git", false, false}}},
        {"model without tools", three, false, {}, "Tools · Not with this model", true,
         {{"files", "Files", true, true}, {"web", "web", true, true}, {"git", "Git", true, true}}},
    };
    for (const Case& c : cases) {
        const AIToolsMenuContent menu = aiToolsMenu(c.servers, c.allowed, c.scope);
        EXPECT_EQ(menu.title, c.title) << c.what;
        EXPECT_EQ(menu.isEnabled, c.allowed) << c.what;
        EXPECT_EQ(menu.useTools, c.useTools) << c.what;
        EXPECT_EQ(menu.servers, c.items) << c.what;
        EXPECT_EQ(menu.emptyText.has_value(), c.servers.empty()) << c.what;
    }

    // Switching "Use Tools" off and on again keeps the exclusions.
    MenusFixture f;
    f.coordinator.toggleToolServer(QStringLiteral("web"), f.chat());
    setChatToolsEnabled(f.chat(), false);
    EXPECT_EQ(f.chat().toolScope(), (ChatToolScope{false, {"web"}}));
    setChatToolsEnabled(f.chat(), true);
    EXPECT_EQ(f.chat().toolScope(), (ChatToolScope{true, {"web"}}));
    f.coordinator.toggleToolServer(QStringLiteral("web"), f.chat());
    EXPECT_TRUE(f.chat().toolScope().excluded.empty());
}

TEST(AIChatPaletteMenus, ReasoningMenuTicksTheChatsEffort)
{
    MenusFixture f;
    f.addConnections();
    f.chat().setModel(AIModelSelection::api(f.studio.id, QStringLiteral("gpt-a"), QStringLiteral("high")));
    const QStringList efforts = rows(f.menus().reasoningMenuItems());
    ASSERT_FALSE(efforts.isEmpty());
    EXPECT_EQ(efforts.filter(QStringLiteral("✓")), QStringList{"High ✓"});
    EXPECT_EQ(efforts.indexOf("High ✓"), f.menus().reasoningMenuSelection());

    // Choosing a row changes only the effort.
    const auto items = f.menus().reasoningMenuItems().items;
    items[std::size_t(efforts.indexOf("Low"))].action();
    EXPECT_EQ(*f.coordinator.currentModel(f.chat()), AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("low")));

    // No effort on the model: nothing ticked, the first row; no efforts at all: no rows.
    f.chat().setModel(AIModelSelection::api(f.studio.id, QStringLiteral("gpt-a")));
    EXPECT_TRUE(rows(f.menus().reasoningMenuItems()).filter(QStringLiteral("✓")).isEmpty());
    EXPECT_EQ(f.menus().reasoningMenuSelection(), 0);
    f.chat().setModel(AIModelSelection::api(f.studio.id, QStringLiteral("gpt-b")));
    EXPECT_TRUE(f.menus().reasoningMenuItems().items.empty());
}

TEST(AIReasoningPicker, ItemsTitleAndHelpFollowTheChatsModelAndEffort)
{
    MenusFixture f;
    f.studio.reasoningOptions->emplace(QStringLiteral("gpt-b"), AIReasoningOptions{{QStringLiteral("low"), QStringLiteral("turbo")}, {}});
    // No model at all: nothing to choose, and the picker says why.
    const AIReasoningPickerContent none = aiReasoningPicker(f.coordinator, f.chat());
    EXPECT_TRUE(none.items.empty());
    EXPECT_FALSE(none.isEnabled);
    EXPECT_EQ(none.title, QStringLiteral("Reasoning"));
    EXPECT_EQ(none.helpTag, QStringLiteral("This model has no reasoning setting"));

    f.addConnections();
    const QUuid lab = f.settings.connections().back().id;
    const auto items = [](const AIReasoningPickerContent& content) {
        QStringList out;
        for (const AIReasoningPickerItem& item : content.items)
            out << item.title + (item.isOn ? " ✓" : "");
        return out;
    };
    struct Case {
        const char* name;
        AIModelSelection model;
        QStringList items;
        QString title;
        bool enabled;
    };
    const QString has = QStringLiteral("Change reasoning effort");
    const QString hasNot = QStringLiteral("This model has no reasoning setting");
    const std::vector<Case> cases{
        {"model without efforts", AIModelSelection::api(lab, "claude-c"), {}, "Reasoning", false},
        {"chosen effort", AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("high")), {"Default", "Low", "High ✓"}, "High", true},
        {"selection without effort", AIModelSelection::api(f.studio.id, "gpt-a"), {"Default", "Low", "High"}, "Reasoning", true},
        {"effort no longer offered", AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("xhigh")), {"Default", "Low", "High"}, "Reasoning", true},
        {"id outside the title table", AIModelSelection::api(f.studio.id, "gpt-b", QStringLiteral("turbo")), {"Low", "Turbo ✓"}, "Turbo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.chat().setModel(c.model);
        const AIReasoningPickerContent content = aiReasoningPicker(f.coordinator, f.chat());
        EXPECT_EQ(items(content), c.items);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.isEnabled, c.enabled);
        EXPECT_EQ(content.helpTag, c.enabled ? has : hasNot);
    }

    // The item that is on stays chosen; one that is off becomes the chat's effort.
    f.chat().setModel(AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("high")));
    auto content = aiReasoningPicker(f.coordinator, f.chat());
    chooseReasoningItem(f.coordinator, f.chat(), content.items[2]);
    EXPECT_EQ(*f.coordinator.currentModel(f.chat()), AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("high")));
    chooseReasoningItem(f.coordinator, f.chat(), content.items[1]);
    EXPECT_EQ(*f.coordinator.currentModel(f.chat()), AIModelSelection::api(f.studio.id, "gpt-a", QStringLiteral("low")));
    EXPECT_EQ(aiReasoningPicker(f.coordinator, f.chat()).title, QStringLiteral("Low"));
}

// The program keeps the local MCP servers running unless every live chat answers through an
// agent that starts them itself.
TEST(AIChatCoordinatorTools, ChatsRunTheirOwnToolsOnlyWhenEveryLiveChatUsesCodexOrClaude)
{
    MenusFixture f;
    const AIModelSelection claude = AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet"));
    const AIModelSelection codex = AIModelSelection::agent(InstalledAIKind::codex, QStringLiteral("gpt-5"));
    const AIModelSelection grok = AIModelSelection::agent(InstalledAIKind::grok, QStringLiteral("grok-4"));
    const AIModelSelection api = AIModelSelection::api(QUuid(), QStringLiteral("gpt-a"));
    EXPECT_FALSE(f.coordinator.chatsRunTheirOwnTools()) << "no model at all";
    struct Case {
        std::optional<AIModelSelection> defaultModel, quickAI, window;
        bool expected;
    };
    const Case cases[] = {
        {claude, std::nullopt, std::nullopt, true},
        {codex, std::nullopt, std::nullopt, true},
        {grok, std::nullopt, std::nullopt, false},
        {api, std::nullopt, std::nullopt, false},
        {claude, codex, std::nullopt, true},
        {claude, api, std::nullopt, false},
        {api, claude, codex, true},
        {codex, std::nullopt, grok, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        MenusFixture g;
        g.addConnections();
        for (InstalledAIKind kind : {InstalledAIKind::claude, InstalledAIKind::codex, InstalledAIKind::grok})
            g.settings.setEnabled(true, AIModelSource::agent(kind));
        // Each fixture makes its own connection: the API model points at this one's.
        auto here = [&](std::optional<AIModelSelection> model) {
            if (model && model->kind == AIModelSelection::Case::api)
                model->connection = g.studio.id;
            return model;
        };
        g.settings.setDefaultModel(here(c.defaultModel));
        if (c.quickAI)
            g.chats.quickAI().setModel(*here(c.quickAI));
        if (c.window)
            g.chats.window().setModel(*here(c.window));
        EXPECT_EQ(g.coordinator.chatsRunTheirOwnTools(), c.expected);
    }
    // A chat's agent switched off falls back to the default model.
    MenusFixture h;
    h.settings.setEnabled(true, AIModelSource::agent(InstalledAIKind::claude));
    h.settings.setDefaultModel(claude);
    h.chats.quickAI().setModel(grok);
    EXPECT_TRUE(h.coordinator.chatsRunTheirOwnTools());
}

TEST(AIChatPaletteMenus, AttachmentsMenuRemovesOneOrAll)
{
    MenusFixture f;
    const ChatAttachment pdf{QUuid::createUuid(), {}, AIDocument{"%PDF", "application/pdf", "a.pdf"}, "a.pdf", {}};
    const ChatAttachment text{QUuid::createUuid(), {}, AIDocument{"words", "text/plain", "b.txt"}, "b.txt", {}};
    const ChatAttachment bare{QUuid::createUuid(), AIImage{"png", "image/png"}, {}, "c.png", {}};
    const ChatAttachment shown{QUuid::createUuid(), AIImage{"png", "image/png"}, {}, "d.png", "thumb"};
    f.chat().addAttachment(pdf);
    auto menu = f.menus().attachmentMenuItems();
    EXPECT_EQ(menu.header, QStringLiteral("Attached"));
    EXPECT_EQ(rows(menu), QStringList{"a.pdf ✕"});

    for (const auto& a : {text, bare, shown})
        f.chat().addAttachment(a);
    menu = f.menus().attachmentMenuItems();
    EXPECT_EQ(rows(menu), (QStringList{"a.pdf ✕", "b.txt ✕", "c.png ✕", "d.png ✕", "— Remove All"}));
    EXPECT_EQ(menu.items[0].icon, PopoverMenuIcon::symbol("doc.richtext"));
    EXPECT_EQ(menu.items[1].icon, PopoverMenuIcon::symbol("doc.plaintext"));
    EXPECT_EQ(menu.items[2].icon, PopoverMenuIcon::symbol("photo"));
    EXPECT_EQ(menu.items[3].icon, PopoverMenuIcon::thumbnail(shown.id, "thumb"));

    menu.items[1].action();
    EXPECT_EQ(f.chat().pendingAttachments().size(), 3u);
    EXPECT_EQ(f.chat().pendingAttachments()[1].name, QStringLiteral("c.png"));
    // Remove All also moves the staging generation on, so a file still being read is dropped.
    const qint64 generation = f.chat().stagingGeneration();
    f.menus().attachmentMenuItems().items.back().action();
    EXPECT_TRUE(f.chat().pendingAttachments().empty());
    EXPECT_GT(f.chat().stagingGeneration(), generation);
}

} // namespace
} // namespace kv

// The palette's AI menus over real settings and chat states: which rows each menu has in each
// situation (no model, agents still checked, models known), which row opens selected, and what
// choosing a row does to the chat and its staged files.

#include "ai/window/chat_palette_menus.h"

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
                                   [](const AIModelSelection&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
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

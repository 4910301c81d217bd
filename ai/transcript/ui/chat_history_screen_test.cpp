// The palette's chat history screen over a real chat database: the rows the query finds, the
// row commands and the menu, opening a chat on the palette or in the window, the preview (live,
// stored, loading) and the screenshots light and dark.

#include "ai/transcript/ui/chat_history_screen.h"
#include "ai/transcript/ui/chat_reply_segments.h"

#include "ai/chat/ai_chat_surfaces.h"
#include "core/sqlite.h"

#include <sqlite3.h>
#include "ai/transcript/ui/chat_transcript_view.h"
#include "palette/core/palette_state.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/kit_widget.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include "ai/testing/chat_test_support.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::chatMessage;

struct Fixture {
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    AIChatSurfacesState chats{history, clock, scheduler};
    PaletteState palette{scheduler};
    kit::KitEnvironment kit;
    std::vector<QUuid> openedInWindow;
    int deleteAllAsked = 0;
    int actionsOpened = 0;

    ChatHistoryScreenServices services()
    {
        ChatHistoryScreenServices s;
        s.chats = &chats;
        s.palette = &palette;
        s.kit = &kit;
        s.scheduler = &scheduler;
        s.writeText = [](const QString&) { return true; };
        s.openActions = [this] { ++actionsOpened; };
        s.openChatConversation = [this](const QUuid& id) { openedInWindow.push_back(id); };
        s.confirmDeleteAll = [this] { ++deleteAllAsked; };
        s.previews = previews;
        return s;
    }
    std::shared_ptr<ChatHistoryPreviewCache> previews = std::make_shared<ChatHistoryPreviewCache>();

    // A stored chat whose question is `question`, updated `minutesAgo` before now.
    ChatSession store(const QString& question, int minutesAgo, const QString& answer = QStringLiteral("An answer."))
    {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        ChatSession s{QUuid::createUuid(), when, when, {}, {}, {}};
        s.messages.push_back(chatMessage(ChatMessage::Role::user, question));
        s.messages.push_back(chatMessage(ChatMessage::Role::assistant, answer));
        EXPECT_TRUE(history.save(s));
        return s;
    }
};

QStringList titles(const ChatHistoryScreen& screen)
{
    QStringList out;
    for (const ChatConversation& c : screen.rows())
        out << c.shownTitle();
    return out;
}

TEST(ChatHistoryScreen, RowsAreTheStoresSearchNewestFirst)
{
    Fixture f;
    EXPECT_EQ(f.history.conversations().size(), 0u);
    {
        ChatHistoryScreen screen(f.services());
        QWidget* empty = screen.content(nullptr, 0, ScrollIntent{});
        EXPECT_EQ(empty->accessibleName(), QStringLiteral("No chats yet"));
        // The magnifying glass in the tertiary shade (black at 42 % in light), the symbol and the
        // line centred together.
        empty->resize(400, 300);
        QImage shot(empty->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        empty->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int strongest = 0, first = -1, last = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (const int alpha = qAlpha(shot.pixel(x, y)); alpha > 20) {
                    if (first < 0)
                        first = y;
                    last = y;
                    if (y < shot.height() / 2 - 10)
                        strongest = std::max(strongest, alpha);
                }
        EXPECT_NEAR(strongest, int(0.42 * 255), 6) << "the symbol's shade";
        EXPECT_NEAR((first + last) / 2.0, shot.height() / 2.0, 6) << "centred together";
        delete empty;
    }
    const ChatSession older = f.store(QStringLiteral("Sourdough starter"), 90, QStringLiteral("Feed it flour and water daily."));
    const ChatSession newer = f.store(QStringLiteral("Rust lifetimes"), 5);
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"", {"Rust lifetimes", "Sourdough starter"}},
        {"   ", {"Rust lifetimes", "Sourdough starter"}},
        {"  rust ", {"Rust lifetimes"}},
        {"FLOUR", {"Sourdough starter"}}, // the preview matches
        {"kombucha", {}},
    };
    for (const auto& c : cases) {
        f.palette.setQuery(QString::fromUtf8(c.query));
        ChatHistoryScreen screen(f.services());
        EXPECT_EQ(titles(screen), c.expected) << c.query;
        EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Open Chat"));
    }
    // A custom title is what is searched and shown; the stored title no longer finds the chat.
    f.history.rename(QStringLiteral("Bread notes"), older.id);
    f.palette.setQuery(QStringLiteral("bread"));
    EXPECT_EQ(titles(ChatHistoryScreen(f.services())), QStringList{QStringLiteral("Bread notes")});
    f.palette.setQuery(QStringLiteral("sourdough"));
    ChatHistoryScreen none(f.services());
    EXPECT_TRUE(none.rows().empty());
    QWidget* empty = none.content(nullptr, 0, ScrollIntent{});
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("No matching chats"));
    delete empty;
    EXPECT_FALSE(none.actionMenuModel(0));
}

TEST(ChatHistoryScreen, RowCommandsAndTheMenu)
{
    Fixture f;
    const ChatSession first = f.store(QStringLiteral("First question"), 1);
    f.store(QStringLiteral("Second question"), 30);
    using C = PaletteChordCommand;
    {
        ChatHistoryScreen screen(f.services());
        const auto menu = screen.actionMenuModel(0);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->header, QStringLiteral("First question"));
        QStringList items;
        for (const PopoverMenuItem& item : menu->items)
            items << item.title + u'|' + item.shortcut.value_or(QString()) + u'|' + (item.startsSection ? u'S' : u'-')
                         + (item.isDestructive ? u'D' : u'-');
        EXPECT_EQ(items, (QStringList{"Open Chat|↵|--", "Continue in AI Chat|Ctrl J|--", "Delete Chat|Super X|SD",
                                      "Delete All Chats|Super Shift X|-D"}));
    }
    // Handled or not, and what happened: index 5 has no conversation.
    const struct {
        PaletteRowCommand command;
        std::int64_t index;
        bool handled;
        std::size_t rowsAfter;
        std::size_t windowOpens;
    } cases[] = {
        {C::commandJ, 5, false, 2, 0},
        {C::commandJ, 0, true, 2, 1},
        {C::commandY, 0, false, 2, 1},
        {FavoriteSlot{0}, 0, false, 2, 1},
        {C::controlX, 5, true, 2, 1},
        {C::controlShiftX, 5, true, 2, 1},
        {C::commandDelete, 1, true, 1, 1},
        {C::controlX, 0, true, 0, 1},
        {C::commandJ, 0, false, 0, 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ChatHistoryScreen screen(f.services());
        EXPECT_EQ(screen.rowCommand(c.command, c.index), c.handled) << i;
        EXPECT_EQ(f.history.conversations().size(), c.rowsAfter) << i;
        EXPECT_EQ(f.openedInWindow.size(), c.windowOpens) << i;
    }
    EXPECT_EQ(f.openedInWindow.front(), first.id);
    EXPECT_EQ(f.deleteAllAsked, 0) << "the confirmation starts after the key press returned";
    EXPECT_TRUE(testing::waitUntil([&] { return f.deleteAllAsked == 1; }, 5s));
}

TEST(ChatHistoryScreen, OpeningTakesThePaletteUnlessTheWindowHoldsTheChat)
{
    Fixture f;
    const ChatSession inWindow = f.store(QStringLiteral("Open in the window"), 1);
    const ChatSession stored = f.store(QStringLiteral("Only stored"), 2);
    ASSERT_TRUE(f.chats.openConversationInWindow(inWindow.id));
    f.palette.reset(PaletteMode::ai);
    f.palette.push(PaletteMode::aiHistory);
    f.palette.setQuery(QStringLiteral("o"));

    ChatHistoryScreen(f.services()).activate(0);
    EXPECT_EQ(f.openedInWindow, std::vector<QUuid>{inWindow.id});
    EXPECT_EQ(f.palette.mode(), PaletteMode::aiHistory) << "the palette stays while the window opens it";

    const QUuid token = f.palette.resetToken();
    ChatHistoryScreen(f.services()).activate(1);
    EXPECT_EQ(f.chats.quickAI().session().id, stored.id);
    EXPECT_EQ(f.palette.mode(), PaletteMode::ai);
    EXPECT_TRUE(f.palette.query().isEmpty());
    EXPECT_TRUE(f.palette.backStack().empty());
    EXPECT_NE(f.palette.resetToken(), token);

    ChatHistoryScreen(f.services()).activate(9); // nothing there: nothing happens
    EXPECT_EQ(f.openedInWindow.size(), 1u);
}

// The list keeps the selected row in view, and selecting the first chat shows the very top with
// its section header.
TEST(ChatHistoryScreen, TheListFollowsTheSelection)
{
    Fixture f;
    for (int i = 0; i < 30; ++i)
        f.store(QStringLiteral("Question %1").arg(i), 0); // all under "Today"
    const auto listAt = [&](std::int64_t selection, QWidget& host) {
        QWidget* content = ChatHistoryScreen(f.services()).content(&host, selection, ScrollIntent{});
        host.layout()->addWidget(content);
        content->show();
        QCoreApplication::processEvents();
        return content->findChild<QScrollArea*>();
    };
    for (const std::int64_t selection : {std::int64_t(25), std::int64_t(0), std::int64_t(29)}) {
        QWidget host;
        host.resize(750, 300);
        new QVBoxLayout(&host);
        host.show();
        QScrollArea* list = listAt(selection, host);
        ASSERT_TRUE(list);
        ASSERT_TRUE(testing::waitUntil([&] { return list->viewport()->height() > 100; }, 5s));
        const int offset = list->verticalScrollBar()->value();
        if (selection == 0) {
            EXPECT_EQ(offset, 0);
            continue;
        }
        // The selected row (every row of the fixture is the same height) lies inside the viewport.
        auto* canvas = list->widget();
        const int rowHeight = (canvas->height() - 4 - 8 - 24) / 30; // the one "Today" header over 30 rows
        const int top = 4 + 24 + int(selection) * rowHeight;
        EXPECT_GE(top, offset) << selection;
        EXPECT_LE(top + rowHeight, offset + list->viewport()->height()) << selection;
    }
}

// The painted list reads to a screen reader: the recency header as a heading, then each chat by
// its title with its preview and time, the selected one selected; and the selected row is drawn
// on continuous corners.
TEST(ChatHistoryScreen, TheListReadsToAScreenReaderAndDrawsItsSelectedRow)
{
    testing::AccessibilityEventLog log;
    Fixture f;
    f.store(QStringLiteral("Older question"), 2, QStringLiteral("Older answer."));
    f.store(QStringLiteral("Newer question"), 1, QStringLiteral("Newer answer."));
    QWidget host;
    host.resize(750, 400);
    new QVBoxLayout(&host);
    new QWidget(&host); // the palette's body holds other widgets beside the list
    QWidget* content = ChatHistoryScreen(f.services()).content(&host, 1, ScrollIntent{});
    host.layout()->addWidget(content);
    host.show();
    QCoreApplication::processEvents();
    QWidget* canvas = content->findChild<QWidget*>(QStringLiteral("ChatHistoryList"));
    ASSERT_TRUE(canvas);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("Today"));
    EXPECT_EQ(list->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("Newer question"));
    EXPECT_TRUE(list->child(1)->text(QAccessible::Description).startsWith(QStringLiteral("Newer answer."))) << list->child(1)->text(QAccessible::Description).toStdString();
    EXPECT_FALSE(list->child(1)->state().selected);
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), QStringLiteral("Older question"));
    EXPECT_TRUE(list->child(2)->state().selected) << "the palette's selection is the second chat";

    // The selected row's fill has continuous corners of 10: its painted corner matches that
    // outline and not a circular one.
    QImage shown(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    canvas->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    // The selected row is the only fill left of its icon: 15 in, its run of pixels gives its top
    // and bottom, and across its middle the first pixel its left edge.
    int top = -1, bottom = -1;
    for (int y = 0; y < shown.height(); ++y)
        if (qAlpha(shown.pixel(15, y)) > 0) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    ASSERT_GE(top, 0);
    int left = 0;
    while (left < 15 && qAlpha(shown.pixel(left, (top + bottom) / 2)) == 0)
        ++left;
    const QRect row(left, top, shown.width() - 2 * left, bottom - top + 1);
    const auto outline = [&](const QPainterPath& path) {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
        return image;
    };
    QPainterPath circular;
    circular.addRoundedRect(QRectF(row), 10, 10);
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        for (int y = row.top(); y < row.top() + 12; ++y)
            for (int x = row.left(); x < row.left() + 12; ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    const int continuous = misses(outline(kit::roundedRectPath(QRectF(row), 10)));
    EXPECT_EQ(continuous, 0);
    EXPECT_LT(continuous, misses(outline(circular)));

    // The next render hands the shown list the move: a screen reader hears the selection go to
    // the newer chat in the same list, not a new list.
    log.clear();
    EXPECT_EQ(ChatHistoryScreen(f.services()).content(&host, 0, ScrollIntent{}), content) << "the same list takes the move";
    EXPECT_TRUE(log.of(QAccessible::TableModelChanged).empty());
    ASSERT_EQ(log.of(QAccessible::Selection).size(), 1u);
    EXPECT_EQ(log.of(QAccessible::Selection)[0].name, QStringLiteral("Newer question"));
    EXPECT_TRUE(list->child(1)->state().selected);

    // A typed search gives the same list new rows, and what the window shows follows them.
    const QImage before = host.grab().toImage();
    f.palette.setQuery(QStringLiteral("older"));
    log.clear();
    EXPECT_EQ(ChatHistoryScreen(f.services()).content(&host, 0, ScrollIntent{}), content);
    EXPECT_FALSE(log.of(QAccessible::TableModelChanged).empty()) << "the rows changed";
    list = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("Older question"));
    EXPECT_TRUE(list->child(1)->state().selected);
    ASSERT_TRUE(testing::waitUntil([&] { return host.grab().toImage() != before; }, 20s)) << "the picture kept the rows before the search";
    const QImage after = host.grab().toImage();
    const QRect listArea(QPoint(0, 0), QSize(canvas->width(), std::min(canvas->height(), host.height())));
    int changed = 0;
    for (int y = listArea.top(); y <= listArea.bottom(); ++y)
        for (int x = listArea.left(); x <= listArea.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_GT(changed, 100) << "the list itself was drawn anew";
}

// A list drawn before a chat changed (a title arrived, a reply was saved) still acts on the row
// the user clicked, not on the first chat.
TEST(ChatHistoryScreen, AClickOnAListDrawnBeforeAChangeActsOnTheClickedChat)
{
    Fixture f;
    for (const char* question : {"Alpha", "Beta", "Gamma"})
        f.store(QString::fromLatin1(question), 0); // newest first: Gamma, Beta, Alpha
    QWidget host;
    host.resize(750, 474);
    new QVBoxLayout(&host);
    QWidget* content = ChatHistoryScreen(f.services()).content(&host, 0, ScrollIntent{});
    host.layout()->addWidget(content);
    host.show();
    auto* list = content->findChild<QWidget*>(QStringLiteral("ChatHistoryList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(testing::waitUntil([&] { return list->height() > 100; }, 20s));
    const int rowHeight = (list->height() - 4 - 8 - 24) / 3; // one "Today" header over three rows
    const auto rowCenter = [&](int row) { return QPoint(100, 4 + 24 + row * rowHeight + rowHeight / 2); };

    const std::vector<ChatConversation> rows = ChatHistoryScreen(f.services()).rows();
    f.history.setGeneratedTitle(QStringLiteral("Greek letters"), rows[1].id);
    f.history.rename(QStringLiteral("Last one"), rows[2].id);
    QTest::mouseClick(list, Qt::LeftButton, {}, rowCenter(1));
    EXPECT_EQ(f.palette.selection(), 1);
    QTest::mouseClick(list, Qt::RightButton, {}, rowCenter(2));
    EXPECT_EQ(f.palette.selection(), 2) << "the menu is asked for the clicked chat";
    EXPECT_EQ(f.actionsOpened, 1);
    QTest::mouseDClick(list, Qt::LeftButton, {}, rowCenter(1));
    EXPECT_EQ(f.chats.quickAI().session().id, rows[1].id);
}

// The preview: a stored chat once read, the palette's live chat as it grows, the spinner for a
// chat that is gone; the list's clicks select, open and ask for the menu. Shots light and dark.
TEST(ChatHistoryScreen, PreviewListAndScreenshots)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        Fixture f;
        f.kit.setAppearance(appearance);
        const ChatSession live = f.store(QStringLiteral("What is a monad?"), 3);
        const ChatSession stored = f.store(QStringLiteral("Explain the Fourier transform"), 60 * 24 + 5,
                                           QStringLiteral("# Fourier\n\nIt writes a signal as a sum of waves:\n\n$$\\hat f(\\xi) = \\int f(x) e^{-2\\pi i x \\xi}\\,dx$$"));
        f.store(QStringLiteral("Packing list for a hike"), 60 * 24 * 40);
        ASSERT_TRUE(f.chats.openConversation(live.id));
        f.palette.setSelection(1);

        QWidget host;
        host.resize(750, 474);
        // The panel's own fill, which the palette paints behind every screen.
        QPalette fill = host.palette();
        fill.setColor(QPalette::Window, f.kit.color(kit::DesignTokens::windowBackground()));
        host.setPalette(fill);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content = ChatHistoryScreen(f.services()).content(&host, 1, ScrollIntent{});
        layout->addWidget(content);
        host.show();
        auto* transcript = content->findChild<ChatTranscriptView*>(QStringLiteral("ChatHistoryTranscript"));
        ASSERT_TRUE(transcript);
        ASSERT_TRUE(testing::waitUntil([&] { return transcript->isVisible() && transcript->rows().size() == 2; }, 10s))
            << "the stored chat is read and shown";
        EXPECT_EQ(f.previews->id, stored.id);
        testing::spinFor(100ms);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const QImage shot = host.grab().toImage();
        EXPECT_GT(testing::distinctColours(shot), 20);
        shot.save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + QStringLiteral("/history-screen") + suffix + QStringLiteral(".png"));

        // A redraw reads nothing again: the cached chat shows at once.
        std::unique_ptr<QWidget> again(ChatHistoryScreen(f.services()).content(nullptr, 1, ScrollIntent{}));
        EXPECT_EQ(again->findChild<ChatTranscriptView*>(QStringLiteral("ChatHistoryTranscript"))->rows().size(), 2u);

        // The palette's own chat previews live and follows its growth.
        std::unique_ptr<QWidget> livePreview(ChatHistoryScreen(f.services()).content(nullptr, 0, ScrollIntent{}));
        auto* liveTranscript = livePreview->findChild<ChatTranscriptView*>(QStringLiteral("ChatHistoryTranscript"));
        EXPECT_EQ(liveTranscript->rows().size(), 2u);
        ChatSession grown = f.chats.quickAI().session();
        grown.append(chatMessage(ChatMessage::Role::user, QStringLiteral("And a functor?")));
        f.chats.quickAI().replaceSession(grown);
        EXPECT_EQ(liveTranscript->rows().size(), 3u);

        // A chat that is no longer stored (removed behind the listed copy's back) leaves the spinner.
        const std::vector<ChatConversation> rows = ChatHistoryScreen(f.services()).rows();
        {
            auto db = sql::Database::open(f.history.databasePath(), sql::Database::Mode::readWrite, 2000);
            ASSERT_TRUE(db);
            ASSERT_EQ(db->exec(QStringLiteral("DELETE FROM conversations WHERE id = '%1';").arg(chatUUIDText(rows[2].id))), SQLITE_OK);
        }
        std::unique_ptr<QWidget> gone(ChatHistoryScreen(f.services()).content(nullptr, 2, ScrollIntent{}));
        gone->show();
        auto* loading = gone->findChild<QWidget*>(QStringLiteral("ChatHistoryLoading"));
        auto* goneTranscript = gone->findChild<ChatTranscriptView*>(QStringLiteral("ChatHistoryTranscript"));
        testing::spinFor(300ms);
        EXPECT_TRUE(loading->isVisible());
        EXPECT_FALSE(goneTranscript->isVisible());
        // The small indeterminate spinner of the chat, 16 points, not a busy bar.
        auto* spinner = loading->findChild<ChatSpinner*>();
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->size(), QSize(16, 16));
        EXPECT_FALSE(loading->findChild<QProgressBar*>());

        // Clicks on the list: select, double click opens, right click selects and asks for the menu.
        auto* list = content->findChild<QWidget*>(QStringLiteral("ChatHistoryList"));
        ASSERT_TRUE(list);
        const QPoint firstRow(100, 4 + 24 + 20);
        QTest::mouseClick(list, Qt::LeftButton, {}, firstRow);
        EXPECT_EQ(f.palette.selection(), 0);
        QTest::mouseClick(list, Qt::RightButton, {}, firstRow);
        EXPECT_EQ(f.actionsOpened, 1);
        f.palette.setSelection(1);
        QTest::mouseClick(list, Qt::RightButton, {}, firstRow);
        EXPECT_EQ(f.palette.selection(), 0) << "a right click selects the row first";
        EXPECT_EQ(f.actionsOpened, 2);
    }
}

} // namespace
} // namespace kv

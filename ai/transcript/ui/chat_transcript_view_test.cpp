#include "ai/transcript/ui/chat_transcript_view.h"

#include "testing/event_loop.h"

#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

ChatMessage message(ChatMessage::Role role, const QString& text, ChatMessage::State state = ChatMessage::State::complete)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = role;
    m.text = text;
    m.state = state;
    m.sentAt = QDateTime::currentDateTimeUtc();
    return m;
}

TEST(ChatTranscriptView, AStreamingReplyLeavesTheRowsAboveItAlone)
{
    ChatTranscriptView view(ChatSurface::window, [](const QString&) { return true; });
    view.resize(600, 400);
    view.show();
    std::vector<ChatMessage> messages{message(ChatMessage::Role::user, QStringLiteral("question")),
                                      message(ChatMessage::Role::assistant, QStringLiteral("# Head"), ChatMessage::State::streaming)};
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(view.rows().size(), 2u);
    ChatMessageRow* question = view.rows()[0];
    ChatMessageRow* answer = view.rows()[1];
    for (int i = 0; i < 5; ++i) {
        messages[1].text += QStringLiteral("\nmore %1").arg(i);
        view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
    }
    EXPECT_EQ(question->rebuildCount(), 1);
    EXPECT_EQ(answer->rebuildCount(), 1) << "the reply's text view takes the new text";
    EXPECT_FALSE(answer->copyButton()->isVisibleTo(answer)) << "no copy while it streams";

    messages[1].state = ChatMessage::State::complete;
    messages[1].usage = AIUsage{12, 30, {}, {}, {}, {}};
    view.setMessages(messages, std::nullopt, messages[1].usage, std::nullopt, true);
    EXPECT_TRUE(answer->copyButton()->isVisibleTo(answer));
    EXPECT_TRUE(view.tokenLine()->isVisibleTo(&view));
    EXPECT_TRUE(view.tokenLine()->text().endsWith(QStringLiteral("42 tokens")));
    EXPECT_EQ(view.rows()[0], question) << "rows keep their identity";
}

TEST(ChatTranscriptView, CopyConfirmsOnlyAWriteThatTook)
{
    for (const bool takes : {true, false}) {
        QString written;
        ChatTranscriptView view(ChatSurface::window, [&](const QString& text) {
            if (takes)
                written = text;
            return takes;
        });
        int failures = 0;
        QObject::connect(&view, &ChatTranscriptView::copyFailed, [&] { ++failures; });
        view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("the **answer**"))}, std::nullopt, std::nullopt,
                         std::nullopt, true);
        ChatMessageRow* row = view.rows().front();
        const QString before = row->copyButton()->toolTip();
        EXPECT_EQ(row->copy(), takes);
        EXPECT_EQ(row->copyButton()->toolTip() == before, !takes);
        EXPECT_EQ(failures, takes ? 0 : 1);
        if (takes)
            EXPECT_EQ(written, QStringLiteral("the **answer**"));
    }
}

TEST(ChatTranscriptView, FollowsTheTailUntilTheUserScrollsUp)
{
    ChatTranscriptView view(ChatSurface::window, {});
    view.resize(500, 300);
    view.show();
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 30; ++i)
        messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   QStringLiteral("message %1 with a few words to fill the line").arg(i)));
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5s));
    bar->setValue(bar->value() - 200);
    EXPECT_FALSE(view.followsTail());
    EXPECT_TRUE(view.jumpButton()->isVisible());
    messages.back().text += QStringLiteral("\nmore");
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    testing::spinFor(50ms);
    EXPECT_LT(bar->value(), bar->maximum()) << "a stopped list stays where the user left it";
    view.resumeFollowing();
    EXPECT_TRUE(testing::waitUntil([&] { return bar->value() == bar->maximum(); }, 5s));
    EXPECT_FALSE(view.jumpButton()->isVisible());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A chat of a thousand messages builds a screenful of rows, whichever end is in view; the rows
// out of view are bare placeholders, and scrolling builds those that come in.
TEST(ChatTranscriptView, ALongChatBuildsOnlyTheRowsInView)
{
    ChatTranscriptView view(ChatSurface::window, {});
    view.resize(700, 600);
    view.show();
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 1000; ++i)
        messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   i % 2 ? QStringLiteral("## Answer %1\n\nSome **bold** words, a list:\n\n- one\n- two\n").arg(i)
                                         : QStringLiteral("question %1 with a few words").arg(i)));
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 10s));
    testing::spinFor(50ms);
    const auto widgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.widget()->findChildren<QWidget*>().size();
    };
    // A row takes at least a line and its footer: a screen and a half holds well under 40.
    EXPECT_EQ(view.rows().size(), 1000u);
    EXPECT_GT(view.builtRowCount(), 0);
    EXPECT_LT(view.builtRowCount(), 40);
    EXPECT_TRUE(view.rows().back()->isBuilt());
    EXPECT_FALSE(view.rows().front()->isBuilt());
    EXPECT_LT(widgets(), qsizetype(1000 + 40 * 12)) << "one bare placeholder per row out of view";

    // To the top: the first rows are built and the tail's rows go.
    bar->setValue(0);
    ASSERT_TRUE(testing::waitUntil([&] { return view.rows().front()->isBuilt(); }, 10s))
        << bar->value() << " of " << bar->maximum() << " following " << view.followsTail() << " built " << view.builtRowCount();
    testing::spinFor(50ms);
    EXPECT_FALSE(view.rows().back()->isBuilt());
    EXPECT_LT(view.builtRowCount(), 40);
    EXPECT_LT(widgets(), qsizetype(1000 + 40 * 12));

    // Scrolling step by step through the middle keeps the count bounded.
    for (int step = 0; step < 20; ++step) {
        bar->setValue(bar->value() + 400);
        testing::spinFor(5ms);
        EXPECT_LT(view.builtRowCount(), 60);
    }
    // Scrolling up through rows built on the way keeps what is in view steady: a row moves by
    // the step (a wheel's, within the rows built ahead), not by the difference between an
    // estimate and a measured height.
    bar->setValue(bar->maximum() / 2);
    // The rows in view are built first: on a loaded machine that takes a while, and the claim is
    // about built rows, not about the machine.
    const auto builtAround = [&] {
        const QRect around(QPoint(0, 0), view.viewport()->size());
        for (ChatMessageRow* candidate : view.rows())
            if (!candidate->isBuilt() && QRect(candidate->mapTo(view.viewport(), QPoint()), candidate->size()).intersects(around))
                return false;
        return true;
    };
    for (int step = 0; step < 20; ++step) {
        ASSERT_TRUE(testing::waitUntil(builtAround, 30s)) << "step " << step;
        testing::spinFor(30ms);
        const QPoint middle(view.viewport()->width() / 2, view.viewport()->height() / 2);
        // The first row reaching the middle of the view (the middle may fall between rows).
        ChatMessageRow* row = nullptr;
        const int at = view.widget()->mapFrom(view.viewport(), middle).y();
        for (ChatMessageRow* candidate : view.rows())
            if (candidate->geometry().bottom() >= at) {
                row = candidate;
                break;
            }
        ASSERT_TRUE(row);
        const int before = row->mapTo(view.viewport(), QPoint()).y();
        bar->setValue(bar->value() - 120);
        testing::spinFor(30ms);
        // A few points of slack for a row above finishing its layout on a slow machine; an
        // estimate replaced by a measured height moves rows by far more.
        EXPECT_NEAR(row->mapTo(view.viewport(), QPoint()).y(), before + 120, 8) << "step " << step;
    }

    // A built row's content changes in place; a placeholder's only in its height.
    messages.front().text = QStringLiteral("changed while out of view");
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    EXPECT_FALSE(view.rows().front()->isBuilt());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A question without a break opportunity still wraps inside its bubble, and the bubble stays
// within the row the view shows.
TEST(ChatTranscriptView, ALongUnbrokenQuestionWrapsInsideItsBubble)
{
    ChatTranscriptView view(ChatSurface::window, {});
    view.resize(600, 500);
    view.show();
    const QString word(600, u'x');
    view.setMessages({message(ChatMessage::Role::user, word)}, std::nullopt, std::nullopt, std::nullopt, true);
    ChatMessageRow* row = view.rows().front();
    ASSERT_TRUE(testing::waitUntil([&] { return row->isBuilt() && row->userText() && row->userText()->width() > 0; }, 5s));
    testing::spinFor(50ms);
    const QRect bubble = row->userText()->geometry();
    EXPECT_LE(view.widget()->width(), view.viewport()->width()) << "no column wider than the view";
    EXPECT_GE(bubble.left(), 0);
    EXPECT_LE(bubble.right(), row->width());
    EXPECT_GT(bubble.height(), 3 * row->userText()->fontMetrics().lineSpacing()) << "the word wraps";
    EXPECT_EQ(row->userText()->text().remove(QChar(0x200B)), word);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// Find stepping to a match in a row far out of view builds that row and brings it into view.
TEST(ChatTranscriptView, AMatchFarOutOfViewIsBuiltAndScrolledTo)
{
    ChatTranscriptView view(ChatSurface::window, {});
    view.resize(700, 500);
    view.show();
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 300; ++i)
        messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   i == 1 ? QStringLiteral("the **needle** is here") : QStringLiteral("hay %1").arg(i)));
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 10s));
    ASSERT_FALSE(view.rows()[1]->isBuilt());

    ChatFindState find;
    find.setQuery(QStringLiteral("needle"));
    find.search(messages);
    view.setMessages(messages, std::nullopt, std::nullopt, find.highlight(messages), true);
    ChatMessageRow* row = view.rows()[1];
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const QRect shown = QRect(row->mapTo(view.viewport(), QPoint()), row->size());
            return row->isBuilt() && view.viewport()->rect().intersects(shown);
        },
        10s))
        << "value " << bar->value() << " of " << bar->maximum();
    EXPECT_FALSE(view.followsTail());
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A transcript that opens at its end paints its first laid-out frame there, not once at the top.
TEST(ChatTranscriptView, TheFirstFrameOfAnOpenedChatShowsItsEnd)
{
    ChatTranscriptView view(ChatSurface::window, {});
    view.resize(700, 500);
    view.show();
    QCoreApplication::processEvents();
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 60; ++i)
        messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   QStringLiteral("Message %1 with a few words in it.").arg(i)));
    struct FirstPaint : QObject {
        QScrollBar* bar = nullptr;
        std::optional<std::pair<int, int>> at;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !at && bar->maximum() > 0)
                at = std::pair{bar->value(), bar->maximum()};
            return false;
        }
    } first;
    first.bar = view.verticalScrollBar();
    view.widget()->installEventFilter(&first);
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(testing::waitUntil([&] { return first.at.has_value(); }, 10s));
    EXPECT_EQ(first.at->first, first.at->second) << "painted at " << first.at->first << " of " << first.at->second;
}

} // namespace
} // namespace kv

#include "ai/transcript/ui/chat_transcript_view.h"
#include "ai/chat/system_instructions.h"

#include "testing/event_loop.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLocale>
#include <QGraphicsEffect>
#include <QVariantAnimation>

#include "ai/transcript/ui/chat_copy_button.h"
#include "ai/transcript/ui/chat_sources_view.h"
#include "ai/transcript/ui/chat_suggestion_chips.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/corner_shape_check.h"
#include "palette/kit/ui/kit_widget.h"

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

// Where the tail marker's bottom edge stands in the view (the view's height: on its bottom edge).
int tailBottom(const ChatTranscriptView& view)
{
    const QWidget* tail = view.tailMarker();
    return tail->mapTo(view.viewport(), QPoint(0, tail->height())).y();
}

// How far the column goes on below the view's bottom edge.
int columnBelow(const ChatTranscriptView& view)
{
    return view.widget()->mapTo(view.viewport(), QPoint(0, view.widget()->height())).y() - view.viewport()->height();
}

bool tailOnBottomEdge(const ChatTranscriptView& view)
{
    return tailBottom(view) == view.viewport()->height();
}

TEST(ChatTranscriptView, AStreamingReplyLeavesTheRowsAboveItAlone)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, [](const QString&) { return true; }, kit);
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
        kit::KitEnvironment kit;
        ChatTranscriptView view(ChatSurface::window, [&](const QString& text) {
            if (takes)
                written = text;
            return takes;
        }, kit);
        int failures = 0;
        QObject::connect(&view, &ChatTranscriptView::copyFailed, [&] { ++failures; });
        view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("the **answer**"))}, std::nullopt, std::nullopt,
                         std::nullopt, true);
        ChatMessageRow* row = view.rows().front();
        EXPECT_EQ(row->copy(), takes);
        EXPECT_EQ(row->copyButton()->isCopied(), takes);
        EXPECT_EQ(row->copyButton()->symbol(), takes ? QStringLiteral("checkmark") : QStringLiteral("square.on.square"));
        EXPECT_EQ(failures, takes ? 0 : 1);
        if (takes) {
            EXPECT_EQ(written, QStringLiteral("the **answer**"));
        }
    }
}

TEST(ChatTranscriptView, FollowsTheTailUntilTheUserScrollsUp)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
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
    // It fades in on the system's ease-out curve, not a quadratic one.
    if (kit::Motion::animationsEnabled()) {
        const QList<QVariantAnimation*> fades = view.jumpButton()->graphicsEffect()->findChildren<QVariantAnimation*>();
        ASSERT_EQ(fades.size(), 1);
        EXPECT_EQ(fades.front()->duration(), 120);
        for (const double t : {0.25, 0.5, 0.75})
            EXPECT_NEAR(fades.front()->easingCurve().valueForProgress(t), kit::easeOut(0.12).value(t), 1e-6) << t;
    }
    messages.back().text += QStringLiteral("\nmore");
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, true);
    testing::spinFor(50ms);
    EXPECT_LT(bar->value(), bar->maximum()) << "a stopped list stays where the user left it";
    view.resumeFollowing();
    EXPECT_TRUE(testing::waitUntil([&] { return tailOnBottomEdge(view); }, 30s)) << tailBottom(view);
    EXPECT_EQ(columnBelow(view), 12) << "the bottom padding stays out of view";
    EXPECT_TRUE(testing::waitUntil([&] { return !view.jumpButton()->isVisible(); }, 30s)) << "it fades out";
}


// Where a message stands in each surface: a question hugs the trailing edge with 20 points clear
// before it; a reply in the palette keeps 20 clear after it and pads its bubble and footer by 6,
// in the window it takes the whole column unpadded.
TEST(ChatTranscriptView, MessagesTakeTheirPlacesAndPaddingsPerSurface)
{
    for (const ChatSurface surface : {ChatSurface::window, ChatSurface::palette}) {
        const bool palette = surface == ChatSurface::palette;
        kit::KitEnvironment kit;
        ChatTranscriptView view(surface, [](const QString&) { return true; }, kit);
        view.resize(700, 500);
        view.show();
        view.setMessages({message(ChatMessage::Role::user, QStringLiteral("short")),
                          message(ChatMessage::Role::assistant, QString(300, u'w').replace(QStringLiteral("wwwww"), QStringLiteral("word ")))},
                         std::nullopt, std::nullopt, std::nullopt, true);
        ChatMessageRow* question = view.rows()[0];
        ChatMessageRow* answer = view.rows()[1];
        ASSERT_TRUE(testing::waitUntil([&] { return question->isBuilt() && answer->isBuilt() && answer->bubble()->width() > 0; }, 30s));
        QCoreApplication::processEvents();

        QWidget* box = question->userText()->parentWidget();
        const QRect boxRect(box->mapTo(question, QPoint()), box->size());
        EXPECT_EQ(boxRect.right(), question->width() - 1) << "a question hugs the trailing edge";
        EXPECT_GE(boxRect.left(), 20);
        const QRect text(question->userText()->mapTo(box, QPoint()), question->userText()->size());
        EXPECT_EQ(text.left(), 12);
        EXPECT_EQ(text.top(), 8);

        const QRect bubble = answer->bubble()->geometry();
        EXPECT_EQ(bubble.left(), 0);
        EXPECT_EQ(answer->width() - 1 - bubble.right(), palette ? 20 : 0) << "free space after a reply";
        QWidget* segment = answer->segmentViews().front();
        EXPECT_EQ(segment->x(), palette ? 6 : 0);
        EXPECT_EQ(segment->y(), 8);
        EXPECT_EQ(answer->copyButton()->mapTo(answer->footer(), QPoint()).x(), palette ? 6 : 0);
        EXPECT_EQ(question->copyButton()->mapTo(question->footer(), QPoint()).x() + question->copyButton()->width(),
                  question->footer()->width() - 8)
            << "a question's footer ends 8 before the edge, the copy button last";
    }
}

// Open across an interface size change, the rows' own lengths take the new size as the reply's
// text does: the paddings and spacings, the image's edge and the regenerate button and arrow.
TEST(ChatTranscriptView, RowSizesFollowTheInterfaceSize)
{
    kit::KitEnvironment kit;
    kit.setInterfaceSize(InterfaceSize::standard);
    ChatTranscriptView view(ChatSurface::palette, [](const QString&) { return true; }, kit);
    view.resize(700, 500);
    view.show();
    ChatMessage question = message(ChatMessage::Role::user, QStringLiteral("short"));
    question.images.push_back(AIImage{QByteArray("not an image"), QStringLiteral("image/png")});
    view.setMessages({question, message(ChatMessage::Role::assistant, QStringLiteral("an answer"))}, std::nullopt,
                     std::nullopt, std::nullopt, true);
    ChatMessageRow* asked = view.rows()[0];
    ChatMessageRow* answer = view.rows()[1];
    ASSERT_TRUE(testing::waitUntil([&] { return asked->isBuilt() && answer->isBuilt(); }, 30s));
    kit.setInterfaceSize(InterfaceSize::larger);
    const kit::InterfaceMetrics metrics = kit.metrics();
    ASSERT_NE(metrics.scaledInt(96), 96);
    EXPECT_EQ(answer->regenerateButton()->iconSize(), QSize(metrics.scaledInt(12), metrics.scaledInt(12)));
    EXPECT_EQ(answer->regenerateButton()->size(), QSize(metrics.scaledInt(16), metrics.scaledInt(16)));
    EXPECT_EQ(answer->footer()->layout()->spacing(), metrics.scaledInt(6));
    EXPECT_EQ(answer->footer()->layout()->contentsMargins().left(), metrics.scaledInt(6));
    EXPECT_EQ(answer->bubble()->layout()->contentsMargins().top(), metrics.scaledInt(8));
    EXPECT_EQ(answer->layout()->contentsMargins().right(), metrics.scaledInt(20)) << "the room after a reply";
    EXPECT_EQ(asked->footer()->layout()->contentsMargins().right(), metrics.scaledInt(8));
    EXPECT_EQ(asked->userText()->parentWidget()->layout()->contentsMargins().left(), metrics.scaledInt(12));
    ASSERT_EQ(asked->thumbnails().size(), 1u);
    EXPECT_EQ(asked->thumbnails().front()->size(), QSize(metrics.scaledInt(96), metrics.scaledInt(96)));
    // Laid out again at the new size, the question's text sits inside the larger padding.
    QWidget* box = asked->userText()->parentWidget();
    EXPECT_TRUE(testing::waitUntil(
        [&] { return box->width() - 1 - asked->userText()->geometry().right() == metrics.scaledInt(12); }, 30s))
        << box->width() << " " << asked->userText()->geometry().right();
}

// A question's tinted bubble has the kit's continuous corners of radius 10: the tint painted in
// its top-left corner covers what a continuous outline covers, not what a circular one does.
TEST(ChatTranscriptView, AQuestionsBubbleHasContinuousCorners)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, [](const QString&) { return true; }, kit);
    view.resize(500, 300);
    view.show();
    view.setMessages({message(ChatMessage::Role::user, QStringLiteral("a question long enough for a wide bubble"))},
                     std::nullopt, std::nullopt, std::nullopt, true);
    ChatMessageRow* question = view.rows()[0];
    ASSERT_TRUE(testing::waitUntil([&] { return question->isBuilt() && question->userText()->width() > 0; }, 30s));
    QCoreApplication::processEvents();
    QWidget* box = question->userText()->parentWidget();
    const QRect boxRect(box->mapTo(question, QPoint()), box->size());
    QImage shown(question->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    question->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const kit::CornerMisses corner = kit::cornerMisses(shown, QRectF(boxRect), 10, 10);
    EXPECT_EQ(corner.continuous, 0);
    EXPECT_GT(corner.circular, 0);
}

TEST(ChatTranscriptView, TheWindowColumnStaysAtMost960WideAndCentred)
{
    for (const auto& [surface, viewWidth, expected] :
         {std::tuple{ChatSurface::window, 1400, 960}, std::tuple{ChatSurface::window, 700, 660}, std::tuple{ChatSurface::palette, 1400, 1360}}) {
        kit::KitEnvironment kit;
        ChatTranscriptView view(surface, {}, kit);
        view.resize(viewWidth, 400);
        view.show();
        view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("a reply"))}, std::nullopt, std::nullopt, std::nullopt,
                         false);
        ASSERT_TRUE(testing::waitUntil([&] { return view.rows().front()->width() > 0; }, 30s));
        QCoreApplication::processEvents();
        EXPECT_EQ(view.columnWidth(), expected) << viewWidth;
        ChatMessageRow* row = view.rows().front();
        EXPECT_EQ(row->x(), (view.viewport()->width() - expected) / 2) << "centred";
    }
}

// A reply that streams its suggested replies piece by piece never shows their block, however the
// word that opens it is cut between pieces; what shows is what the whole text would show, and a
// copy while it streams takes the text so far.
TEST(ChatTranscriptView, AStreamingReplyNeverShowsItsSuggestedRepliesBlock)
{
    kit::KitEnvironment kit;
    QString copied;
    ChatTranscriptView view(ChatSurface::window, [&](const QString& text) { copied = text; return true; }, kit);
    view.resize(600, 400);
    view.show();
    const QString reply = QStringLiteral("Pick one of these.\n```choices\n- Yes\n- No\n```");
    std::vector<ChatMessage> messages{message(ChatMessage::Role::user, QStringLiteral("question")),
                                      message(ChatMessage::Role::assistant, QString(), ChatMessage::State::streaming)};
    for (qsizetype at = 1; at <= reply.size(); ++at) {
        messages[1].text = reply.left(at);
        view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false, true);
        ChatMessageRow* answer = view.rows()[1];
        QString shown;
        for (ChatMarkdownText* text : answer->texts())
            for (const MarkdownBlock& block : text->pendingSource().blocks)
                shown += block.text + u'|';
        const QString expected = extractChoices(messages[1].text).text;
        QString wanted;
        for (const MarkdownBlock& block : MarkdownBlock::parse(expected, true))
            wanted += block.text + u'|';
        ASSERT_EQ(shown.toStdString(), wanted.toStdString()) << "at " << at;
        ASSERT_FALSE(shown.contains(QStringLiteral("Yes"))) << "at " << at;
    }
    ASSERT_TRUE(view.rows()[1]->copy());
    EXPECT_EQ(copied, QStringLiteral("Pick one of these."));
}

TEST(ChatTranscriptView, TheLastCompleteReplyOffersItsSuggestionsAndItsSources)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::palette, {}, kit);
    view.resize(600, 500);
    view.show();
    QStringList chosen;
    QObject::connect(&view, &ChatTranscriptView::choiceChosen, [&](const QString& choice) { chosen << choice; });
    const QString reply = QStringLiteral("Read [the guide](https://www.example.com/guide) first.\n```choices\n- Yes\n- No\n```");
    std::vector<ChatMessage> messages{message(ChatMessage::Role::assistant, reply),
                                      message(ChatMessage::Role::user, QStringLiteral("and?")),
                                      message(ChatMessage::Role::assistant, reply, ChatMessage::State::streaming)};
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false, true);
    ASSERT_TRUE(testing::waitUntil([&] { return view.rows()[0]->isBuilt() && view.rows()[2]->isBuilt(); }, 30s));
    ChatMessageRow* earlier = view.rows()[0];
    ChatMessageRow* last = view.rows()[2];
    EXPECT_FALSE(earlier->suggestions()->isVisibleTo(earlier)) << "only the last row is offered the choices";
    EXPECT_TRUE(earlier->sources()->isVisibleTo(earlier));
    ASSERT_TRUE(earlier->sources()->chip(0));
    EXPECT_EQ(earlier->sources()->chip(0)->shownHost(), QStringLiteral("example.com"));
    EXPECT_FALSE(last->suggestions()->isVisibleTo(last)) << "nothing to pick while it streams";
    EXPECT_FALSE(last->sources()->isVisibleTo(last));

    messages[2].state = ChatMessage::State::complete;
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false, true);
    ASSERT_TRUE(last->suggestions()->isVisibleTo(last));
    EXPECT_EQ(last->suggestions()->choices(), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_TRUE(last->sources()->isVisibleTo(last));
    EXPECT_EQ(last->copyButton()->text(), QStringLiteral("Read [the guide](https://www.example.com/guide) first."));
    last->suggestions()->chip(1)->click();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("No")});

    messages[2].state = ChatMessage::State::failed;
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false, true);
    EXPECT_FALSE(last->suggestions()->isVisibleTo(last)) << "a failed reply offers nothing to pick";
    EXPECT_TRUE(last->sources()->isVisibleTo(last)) << "but lists what it cited";
}

TEST(ChatTranscriptView, AQuestionColoursItsMatchesAndTheCurrentOneIsScrolledTo)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.resize(500, 200);
    view.show();
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 20; ++i)
        messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   i == 0 ? QStringLiteral("Café <b>and</b> cafe") : QStringLiteral("filler line %1").arg(i)));
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 30s));

    ChatFindHighlight find{QStringLiteral("cafe"), {messages[0].id}, ChatFindOccurrence{{0}, 1, messages[0].id}};
    view.setMessages(messages, std::nullopt, std::nullopt, find, false);
    EXPECT_FALSE(view.followsTail());
    ChatMessageRow* first = view.rows()[0];
    ASSERT_TRUE(testing::waitUntil([&] { return first->isBuilt() && bar->value() < bar->maximum() / 2; }, 30s))
        << "the list goes to the question holding the match";
    QLabel* text = first->userText();
    EXPECT_EQ(text->textFormat(), Qt::RichText);
    EXPECT_EQ(text->text().count(QStringLiteral("background-color")), 2);
    EXPECT_TRUE(text->text().contains(QStringLiteral("&lt;b&gt;"))) << "the question's own markup stays text";
    EXPECT_TRUE(text->text().contains(QStringLiteral("color:#000000"))) << "the current match in black";

    // No highlight: plain text again; a message added brings the list back to its end.
    messages.push_back(message(ChatMessage::Role::user, QStringLiteral("new")));
    view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(view.followsTail());
    EXPECT_TRUE(testing::waitUntil([&] { return tailOnBottomEdge(view) && columnBelow(view) == 12; }, 30s)) << tailBottom(view);
}

TEST(ChatTranscriptView, TokenLineAndJumpButtonLook)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
    view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("a"))}, std::nullopt, AIUsage{1200, 34, {}, {}, {}, {}},
                     std::nullopt, false);
    EXPECT_EQ(view.tokenLine()->text(), QLocale().toString(1234) + QStringLiteral(" tokens"));
    EXPECT_EQ(view.tokenLine()->font(), kit.font(kit::FontToken{kit::TextStyle::callout}));
    view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("a"))}, std::nullopt, AIUsage{1200, {}, {}, {}, {}, {}},
                     std::nullopt, false);
    EXPECT_FALSE(view.tokenLine()->isVisibleTo(&view)) << "no line without both counts";
    EXPECT_EQ(view.jumpButton()->size(), QSize(30, 30));
    EXPECT_EQ(view.jumpButton()->toolTip(), QStringLiteral("Jump to Latest"));
    EXPECT_EQ(view.jumpButton()->accessibleName(), QStringLiteral("Jump to Latest"));
    EXPECT_TRUE(view.jumpButton()->text().isEmpty()) << "an arrow, no words";

    // Open while the appearance and the interface size change: the line takes the other ink and
    // the scaled font, the button its scaled side.
    view.setMessages({message(ChatMessage::Role::assistant, QStringLiteral("a"))}, std::nullopt, AIUsage{1200, 34, {}, {}, {}, {}},
                     std::nullopt, false);
    const int lightInk = view.tokenLine()->palette().color(QPalette::WindowText).lightness();
    kit.setAppearance(kit::Appearance::dark);
    EXPECT_GT(view.tokenLine()->palette().color(QPalette::WindowText).lightness() - lightInk, 100);
    kit.setInterfaceSize(InterfaceSize::larger);
    EXPECT_EQ(view.tokenLine()->font(), kit.font(kit::FontToken{kit::TextStyle::callout}));
    EXPECT_EQ(view.jumpButton()->size(), QSize(36, 36));
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A chat of a thousand messages builds a screenful of rows, whichever end is in view; the rows
// out of view are bare placeholders, and scrolling builds those that come in.
TEST(ChatTranscriptView, ALongChatBuildsOnlyTheRowsInView)
{
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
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
    // A pass over the rows builds some, their layout moves the list, and that asks for another
    // pass: the view has settled once a few rounds of the event loop in a row change nothing,
    // however long a round takes on a loaded machine.
    const auto settled = [&] {
        const auto state = [&] {
            std::vector<int> seen{bar->value(), bar->maximum(), view.builtRowCount()};
            for (ChatMessageRow* row : view.rows())
                if (row->isBuilt())
                    seen.push_back(row->y());
            return seen;
        };
        int quiet = 0;
        auto last = state();
        return testing::waitUntil([&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            auto now = state();
            quiet = now == last ? quiet + 1 : 0;
            last = std::move(now);
            return quiet >= 5;
        }, 30s);
    };
    ASSERT_TRUE(settled());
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
    ASSERT_TRUE(settled());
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
        ASSERT_TRUE(settled()) << "step " << step;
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
        ASSERT_TRUE(settled()) << "step " << step;
        // Once settled the row stands where the step put it (a point of slack for rounding); an
        // estimate replaced by a measured height would have moved it by that difference, some
        // ten points and more.
        EXPECT_NEAR(row->mapTo(view.viewport(), QPoint()).y(), before + 120, 2) << "step " << step;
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
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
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
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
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
    kit::KitEnvironment kit;
    ChatTranscriptView view(ChatSurface::window, {}, kit);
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

namespace kv {
namespace {

// The list opens at its content's end; once a reply streams, following keeps the tail marker's
// bottom on the view's bottom edge with the column's bottom padding (12 in the window, 28 in the
// palette, scaled) just out of view below it, and the list still counts as at its end. The same
// after the reply's token line comes in above the marker and after the view is resized.
TEST(ChatTranscriptView, FollowingKeepsTheTailMarkerOnTheBottomEdgeWithThePaddingBelowIt)
{
    for (const ChatSurface surface : {ChatSurface::window, ChatSurface::palette})
        for (const InterfaceSize size : {InterfaceSize::standard, InterfaceSize::larger}) {
            const std::string label = std::string(surface == ChatSurface::window ? "window" : "palette") + " "
                + (size == InterfaceSize::standard ? "standard" : "larger");
            kit::KitEnvironment kit;
            kit.setInterfaceSize(size);
            const kit::InterfaceMetrics metrics = kit.metrics();
            const int padding = metrics.scaledInt(surface == ChatSurface::window ? 12 : 28);
            ChatTranscriptView view(surface, {}, kit);
            view.resize(520, 320);
            view.show();
            std::vector<ChatMessage> messages;
            for (int i = 0; i < 20; ++i)
                messages.push_back(message(i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                           QStringLiteral("message %1 with a few words to fill the line").arg(i)));
            messages.push_back(message(ChatMessage::Role::assistant, QString(), ChatMessage::State::streaming));
            view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
            QScrollBar* bar = view.verticalScrollBar();
            ASSERT_TRUE(testing::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 30s))
                << label << ": it opens at the bottom of its content";

            QWidget* tail = view.widget()->findChild<QWidget*>(QStringLiteral("ai-transcript-tail"));
            ASSERT_EQ(tail, view.tailMarker()) << label;
            for (int piece = 0; piece < 6; ++piece) {
                messages.back().text += QStringLiteral("A streamed sentence of the reply, piece %1. ").arg(piece);
                view.setMessages(messages, std::nullopt, std::nullopt, std::nullopt, false);
                QCoreApplication::processEvents();
            }
            ASSERT_TRUE(testing::waitUntil([&] { return tailOnBottomEdge(view) && columnBelow(view) == padding; }, 30s))
                << label << ": the marker ends at " << tailBottom(view) << " of " << view.viewport()->height() << ", "
                << columnBelow(view) << " below";
            EXPECT_TRUE(view.followsTail()) << label;
            EXPECT_FALSE(view.jumpButton()->isVisible()) << label;
            EXPECT_EQ(tail->height(), metrics.scaledInt(2)) << label;
            EXPECT_EQ(tail->width(), view.columnWidth()) << label;
            EXPECT_FALSE(tail->autoFillBackground()) << label << ": transparent";
            ChatMessageRow* reply = view.rows().back();
            EXPECT_EQ(tail->y(), reply->geometry().bottom() + 1 + metrics.scaledInt(12)) << label << ": right after the last row";

            // The finished reply's token line stands between the last row and the marker.
            messages.back().state = ChatMessage::State::complete;
            view.setMessages(messages, std::nullopt, AIUsage{1200, 34, {}, {}, {}, {}}, std::nullopt, false);
            ASSERT_TRUE(testing::waitUntil(
                [&] {
                    return view.tokenLine()->isVisible() && tail->y() == view.tokenLine()->geometry().bottom() + 1 + metrics.scaledInt(12)
                        && tailOnBottomEdge(view) && columnBelow(view) == padding;
                },
                30s))
                << label << ": the marker ends at " << tailBottom(view) << ", " << columnBelow(view) << " below";

            // A shorter view while following: the marker stays on the bottom edge.
            const int before = view.viewport()->height();
            view.resize(520, 260);
            EXPECT_TRUE(testing::waitUntil(
                [&] { return view.viewport()->height() < before && tailOnBottomEdge(view) && columnBelow(view) == padding; }, 30s))
                << label << ": the marker ends at " << tailBottom(view) << " of " << view.viewport()->height();
            EXPECT_TRUE(view.followsTail()) << label;

            // A new interface size while open: the marker keeps the edge, the new padding below it.
            if (size == InterfaceSize::standard) {
                kit.setInterfaceSize(InterfaceSize::larger);
                const int larger = kit.metrics().scaledInt(surface == ChatSurface::window ? 12 : 28);
                EXPECT_TRUE(testing::waitUntil([&] { return tailOnBottomEdge(view) && columnBelow(view) == larger; }, 30s))
                    << label << ": the marker ends at " << tailBottom(view) << ", " << columnBelow(view) << " below";
                EXPECT_TRUE(view.followsTail()) << label;
            }
        }
}

// A list without messages holds only its tail marker under the top padding, and the token line
// above it when the usage has both counts.
TEST(ChatTranscriptView, AnEmptyListShowsOnlyTheTailMarker)
{
    for (const ChatSurface surface : {ChatSurface::window, ChatSurface::palette})
        for (const bool withUsage : {false, true}) {
            kit::KitEnvironment kit;
            ChatTranscriptView view(surface, {}, kit);
            view.resize(400, 300);
            view.show();
            view.setMessages({}, std::nullopt, withUsage ? std::optional(AIUsage{1200, 34, {}, {}, {}, {}}) : std::nullopt, std::nullopt,
                             false);
            QWidget* tail = view.tailMarker();
            ASSERT_TRUE(testing::waitUntil([&] { return tail->isVisible() && tail->width() > 0; }, 30s));
            QCoreApplication::processEvents();
            std::vector<QWidget*> shown;
            for (QWidget* child : view.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(view.widget()))
                    shown.push_back(child);
            const std::vector<QWidget*> expected =
                withUsage ? std::vector<QWidget*>{view.tokenLine(), tail} : std::vector<QWidget*>{tail};
            EXPECT_EQ(shown, expected) << "usage " << withUsage;
            EXPECT_TRUE(view.rows().empty());
            EXPECT_EQ(tail->y(), withUsage ? view.tokenLine()->geometry().bottom() + 1 + 12 : 12);
            EXPECT_EQ(tail->height(), 2);
            EXPECT_EQ(view.verticalScrollBar()->value(), 0);
        }
}

} // namespace
} // namespace kv

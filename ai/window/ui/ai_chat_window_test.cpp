// The chat window's content offscreen, over a real chat database and a scripted provider: the
// key table on the window's own keys, sending and streaming, find, copy, the sidebar, and the
// screenshots of the window light and dark.

#include "ai/providers/ai_request.h"
#include "ai/window/ui/ai_chat_window.h"
#include "ai/window/ui/context_card_surface.h"
#include "ai/window/ui/ai_empty_state.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "ai/window/ui/find_counter.h"
#include "ai/window/ui/ai_palette_screen.h"
#include "palette/core/palette_state.h"
#include "palette/kit/ui/bar_buttons.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include "ai/chat/ai_chat_coordinator.h"
#include "ai/transcript/ui/chat_composer_text_view.h"
#include "ai/transcript/ui/chat_suggestion_chips.h"
#include "ai/transcript/ui/chat_transcript_view.h"
#include "ai/transcript/ui/composer_chips.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/accessibility_events.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/screenshots.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSplitter>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QStackedWidget>
#include <optional>
#include <QPainter>
#include <QTranslator>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/testing/chat_test_support.h"
#include "snippets/injection/injection_target.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedProvider;


const QString kReply = QStringLiteral("# Squares\n\nThe area under $x^2$ is\n\n$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$\n\n"
                                      "```cpp\nint square(int x) { return x * x; }\n```\n\nSo the answer is one third.");

// The composer as a dictation would see it; only its identity matters here.
struct ComposerView final : InjectableTextView {
    QString text() const override { return {}; }
    qsizetype selectionStart() const override { return 0; }
    qsizetype selectionLength() const override { return 0; }
    bool isEditable() const override { return true; }
    void replace(qsizetype, qsizetype, const QString&, qsizetype) override {}
};

struct WindowFixture {
    QTemporaryDir dir;
    ChatHistoryStore history{dir.filePath(QStringLiteral("ai-chats.sqlite3"))};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    AIChatSurfacesState chats{history, clock, scheduler};
    MemoryPasteboard pasteboard;
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    QStringList hud;
    QStringList clipboardFiles;
    QStringList written;
    bool writes = true;
    int settingsOpened = 0;
    bool checkingAgents = false;
    std::vector<QUuid> deleteAsked;
    std::vector<AIToolServerEntry> toolServers;
    std::vector<ChatPreset> presets;
    int presetSettingsOpened = 0;
    // The dictation coordinator as the composer sees it.
    bool dictationOn = true;
    bool dictationInstalled = false;
    ChatComposerDictation::State dictationState = ChatComposerDictation::State::idle;
    std::vector<const InjectableTextView*> dictationToggled;
    std::vector<const InjectableTextView*> dictationCancelled;
    int dictationSettingsOpened = 0;
    kit::KitEnvironment kit;
    AIChatCoordinator coordinator{{chats, settings, clock, [] { return true; },
                                   [this](const AIModelSelection&, const std::optional<ChatAgentToolServers>&) -> std::expected<std::shared_ptr<AIProvider>, AIProviderError> {
                                       return provider;
                                   },
                                   [this](const QString& m) { hud << m; }, {}, nullptr, &pasteboard,
                                   [this](const QString& m) { hud << "success " + m; }, [] { return QStringList(); },
                                   [](const QString&) -> std::optional<QString> { return std::nullopt; }, {}, {},
                                   [this](InstalledAIKind) { return checkingAgents; }}};
    std::unique_ptr<QWidget> window;
    AIChatWindowContent* content = nullptr;

    // `storeFails`: the chat database cannot be opened (its path is a folder), so no chat is stored.
    explicit WindowFixture(kit::Appearance appearance = kit::Appearance::light, bool storeFails = false,
                           kit::InterfaceSize size = kit::InterfaceSize::standard)
        : history(storeFails ? dir.path() : dir.filePath(QStringLiteral("ai-chats.sqlite3")))
    {
        kit.setAppearance(appearance);
        kit.setInterfaceSize(size);
        AIConnection connection = AIConnection::make(AIProviderKind::openAI);
        connection.name = QStringLiteral("Studio");
        connection.models = {QStringLiteral("gpt-test")};
        settings.saveConnection(connection);
        settings.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-test")));
        chats.setReplyFinishedHandler([this](AIChatState& s) { coordinator.replyFinished(s); });
        scheduler.advance(1s);
        AIChatWindowEnvironment env{coordinator, settings, kit,
                                    [this](const QString& text) {
                                        if (writes)
                                            written << text;
                                        return writes;
                                    },
                                    [this](auto answer) {
                                        if (clipboardFiles.isEmpty())
                                            answer({}, QStringLiteral("pasted words"));
                                        else
                                            answer(clipboardFiles, std::nullopt);
                                    },
                                    [this] { ++settingsOpened; },
                                    [this](const QUuid& id) { deleteAsked.push_back(id); }, [] {},
                                    [this](const QString& m) { hud << m; }, [this](const QString& m) { hud << m; }, [] {},
                                    {}, {}, [this] {
                                        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                                  clock.now().time_since_epoch())
                                                                                  .count(),
                                                                              Qt::UTC);
                                    }};
        window = std::make_unique<QWidget>();
        window->resize(960, 660);
        QPalette palette = window->palette();
        if (appearance == kit::Appearance::dark) {
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
            palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Base, QColor(0x26, 0x26, 0x28));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x33));
            palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        }
        window->setPalette(palette);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        env.toolServers = [this] { return toolServers; };
        env.presets = [this] { return presets; };
        env.openPresetSettings = [this] { ++presetSettingsOpened; };
        ChatComposerDictation dictation;
        dictation.enabled = [this] { return dictationOn; };
        dictation.modelInstalled = [this] { return dictationInstalled; };
        dictation.state = [this](const InjectableTextView& view) {
            return !dictationToggled.empty() && dictationToggled.back() == &view ? dictationState : ChatComposerDictation::State::idle;
        };
        dictation.toggle = [this](InjectableTextView& view) { dictationToggled.push_back(&view); };
        dictation.cancelInto = [this](const InjectableTextView& view) { dictationCancelled.push_back(&view); };
        dictation.openSettings = [this] { ++dictationSettingsOpened; };
        dictation.viewFor = [](QPlainTextEdit&) { return std::make_shared<ComposerView>(); };
        env.dictation = std::move(dictation);
        content = new AIChatWindowContent(std::move(env));
        layout->addWidget(content);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }

    AIChatState& chat() const { return chats.window(); }
    // Stores chats "chat 0", "chat 1", … a minute apart, the first the newest; their identifiers.
    std::vector<QUuid> storeChats(int count)
    {
        std::vector<QUuid> ids;
        for (int i = 0; i < count; ++i) {
            const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1));
            ChatSession session = ChatSession::make(when);
            ChatMessage question;
            question.id = QUuid::createUuid();
            question.role = ChatMessage::Role::user;
            question.text = QStringLiteral("chat %1").arg(i);
            question.state = ChatMessage::State::complete;
            question.sentAt = when;
            session.messages.push_back(question);
            session.updatedAt = when;
            if (!history.save(session))
                break;
            ids.push_back(session.id);
        }
        return ids;
    }
    // Types a question and sends it with Return in the composer.
    void ask(const QString& question)
    {
        ChatComposerTextView* text = content->detail()->composer();
        text->setFocus();
        QTest::keyClicks(text, question);
        QTest::keyClick(text, Qt::Key_Return);
    }
    void stream(const QString& text, bool end = true)
    {
        for (const QString& piece : text.split(u' ')) {
            provider->streams.front()->post(AIStreamEvent::makeText(piece + u' '));
            QCoreApplication::processEvents();
            scheduler.advance(50ms);
        }
        if (end) {
            provider->streams.front()->post(AIStreamEvent::makeFinished());
            provider->streams.front()->postEnd();
        }
        QCoreApplication::processEvents();
        scheduler.advance(50ms);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : content;
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeat);
        QApplication::sendEvent(target, &event);
    }
    // Runs the window's motions (the input area's spring, the card's fade) to their end.
    void settle()
    {
        for (QVariantAnimation* motion : content->findChildren<QVariantAnimation*>())
            if (motion->state() == QAbstractAnimation::Running)
                motion->setCurrentTime(motion->duration());
    }
    void shot(const QString& name)
    {
        settle();
        testing::spinFor(100ms);
        window->grab().save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + u'/' + name + QStringLiteral(".png"));
    }
};

TEST(AIChatWindow, AQuestionStreamsItsReplyAndTheTitleFollows)
{
    WindowFixture f;
    EXPECT_EQ(f.content->title(), QStringLiteral("New Chat"));
    f.ask(QStringLiteral("What is the integral of x squared?"));
    ASSERT_EQ(f.provider->requests.size(), 2u) << "the reply and the naming request";
    EXPECT_TRUE(f.chat().draft().isEmpty()) << "an accepted send empties the draft";
    EXPECT_TRUE(f.chat().isStreaming());
    EXPECT_EQ(f.content->detail()->sendButton()->accessibleName(), QStringLiteral("Stop Response"));
    f.stream(kReply, false);
    ChatTranscriptView* transcript = f.content->detail()->transcript();
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->rows().size(), 2u);
    f.shot(QStringLiteral("streaming-light"));
    f.stream(QStringLiteral("Done."));
    EXPECT_FALSE(f.chat().isStreaming());
    EXPECT_EQ(f.chat().session().messages.back().state, ChatMessage::State::complete);
    testing::spinFor(20ms);
    EXPECT_EQ(f.content->title(), QStringLiteral("What is the integral of x squared?"));
    EXPECT_EQ(f.window->windowTitle(), f.content->title());
    ASSERT_EQ(f.content->sidebar()->sections().size(), 1u) << "the stored chat is listed";
    EXPECT_EQ(f.content->sidebar()->sections().front().title, QStringLiteral("Today"));

    // Ctrl+Shift+C copies the reply's Markdown with its TeX.
    f.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(f.written.size(), 1);
    EXPECT_TRUE(f.written.front().contains(QStringLiteral("$$\\int_0^1 x^2\\,dx")));
    EXPECT_TRUE(f.written.front().contains(QStringLiteral("```cpp")));
}

// A notice shows above the composer only once the chat has a message: the kit's warning symbol
// beside the notice's own text, in the secondary colour.
TEST(AIChatWindow, TheNoticeLineShowsTheWarningSymbolBesideTheNotice)
{
    WindowFixture f;
    AIChatDetailView* detail = f.content->detail();
    f.chat().setNotice(QStringLiteral("The model could not be reached."));
    QCoreApplication::processEvents();
    EXPECT_FALSE(detail->noticeLine()->isVisibleTo(f.window.get())) << "not while the chat is empty";
    f.ask(QStringLiteral("Hello"));
    f.stream(QStringLiteral("Hi."));
    f.chat().setNotice(QStringLiteral("The model could not be reached."));
    ASSERT_TRUE(testing::waitUntil([&] { return detail->noticeLine()->isVisibleTo(f.window.get()); }));
    EXPECT_EQ(detail->noticeLine()->text(), QStringLiteral("The model could not be reached."));
    EXPECT_TRUE(detail->noticeSymbol()->isVisibleTo(f.window.get()));
    EXPECT_FALSE(detail->noticeSymbol()->pixmap().isNull());
}

// A chat that is not stored (here the database cannot be opened) still takes its first
// question as the window's title.
TEST(AIChatWindow, TheTitleFollowsTheQuestionOfAChatThatIsNotStored)
{
    WindowFixture f(kit::Appearance::light, true);
    testing::spinFor(20ms);
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("New Chat"));
    f.ask(QStringLiteral("Why is the sky blue?"));
    ASSERT_TRUE(f.chat().isStreaming());
    EXPECT_FALSE(f.coordinator.isStored(f.chat()));
    EXPECT_TRUE(testing::waitUntil([&] { return f.window->windowTitle() == QStringLiteral("Why is the sky blue?"); }, 5s))
        << f.window->windowTitle().toStdString();
}

TEST(AIChatWindow, KeysActOnlyOnceAndOnlyInTheirWindow)
{
    WindowFixture f;
    f.ask(QStringLiteral("first"));
    f.stream(QStringLiteral("answer"));
    const QUuid first = f.chat().session().id;

    // A held key repeats: only the first press runs.
    f.key(Qt::Key_N, Qt::ControlModifier, true);
    EXPECT_EQ(f.chat().session().id, first);
    f.key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_NE(f.chat().session().id, first) << "Ctrl+N starts a new chat";
    EXPECT_EQ(f.content->title(), QStringLiteral("New Chat"));

    // Another window's keys pass by.
    QLineEdit other;
    other.show();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    QApplication::sendEvent(&other, &event);
    EXPECT_TRUE(f.content->sidebar()->isVisibleTo(f.window.get()));
    QApplication::setActiveWindow(f.window.get());
    f.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(f.content->sidebar()->isVisibleTo(f.window.get())) << "Ctrl+B hides the sidebar";
    f.key(Qt::Key_B, Qt::ControlModifier);

    // Super+Tab goes to the adjacent stored chat; Ctrl+Alt+, opens the settings.
    f.key(Qt::Key_Tab, Qt::MetaModifier);
    EXPECT_EQ(f.chat().session().id, first);
    f.key(Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(f.settingsOpened, 1);

    // Ctrl+R and Ctrl+. pass on when there is nothing to do; Ctrl+R regenerates the reply here.
    const auto before = f.provider->requests.size();
    f.key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f.provider->requests.size(), before + 1);
}

TEST(AIChatWindow, TheActionsMenuOfANewChatShowsItsTwoSeparators)
{
    // An unsaved chat with no reply and no attachment: the menu's second separator follows the
    // first, and both are drawn, as the entries list them.
    WindowFixture f;
    f.key(Qt::Key_K, Qt::ControlModifier);
    QMenu* menu = f.content->findChild<QMenu*>(QStringLiteral("AIChatActionsMenu"));
    ASSERT_NE(menu, nullptr);
    testing::spinFor(20ms);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_GT(menu->actionGeometry(actions[1]).height(), 0);
    EXPECT_GT(menu->actionGeometry(actions[2]).height(), 0) << "the second separator is drawn too";
    menu->close();
}

// The send button swaps "arrow.up" and "stop.fill" with the replace effect: the old symbol
// shrinks away and the new one grows in, unless animations are off.
TEST(AIChatWindow, TheSendSymbolIsReplacedWithAnEffect)
{
    WindowFixture f;
    auto* replace = f.content->findChild<QVariantAnimation*>(QStringLiteral("ChatSendSymbolReplace"));
    ASSERT_NE(replace, nullptr);
    EXPECT_NE(replace->state(), QAbstractAnimation::Running);
    f.ask(QStringLiteral("first"));
    ASSERT_TRUE(f.chat().isStreaming());
    EXPECT_EQ(replace->state(), QAbstractAnimation::Running) << "arrow.up gives way to stop.fill";
    const QImage halfway = [&] {
        replace->setCurrentTime(replace->duration() / 4);
        return f.content->detail()->sendButton()->icon().pixmap(QSize(13, 13), 2.0).toImage();
    }();
    replace->setCurrentTime(replace->duration());
    const QImage settled = f.content->detail()->sendButton()->icon().pixmap(QSize(13, 13), 2.0).toImage();
    EXPECT_NE(halfway, settled) << "the symbol changes in steps";
    f.stream(QStringLiteral("answer"));
    EXPECT_FALSE(f.chat().isStreaming());
    EXPECT_EQ(replace->state(), QAbstractAnimation::Running) << "and back";
    replace->setCurrentTime(replace->duration());

    kit::Motion::setAnimationsEnabled(false);
    f.ask(QStringLiteral("second"));
    EXPECT_NE(replace->state(), QAbstractAnimation::Running) << "without animations the symbol swaps at once";
    kit::Motion::setAnimationsEnabled(true);
}

TEST(AIChatWindow, CtrlVStagesFilesOnlyWhenTheClipboardHoldsThem)
{
    WindowFixture f;
    QTemporaryDir files;
    const QString note = files.filePath(QStringLiteral("note.txt"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a note");
    file.close();

    // Plain text: the composer pastes it.
    f.content->detail()->composer()->setFocus();
    f.key(Qt::Key_V, Qt::ControlModifier);
    testing::spinFor(50ms);
    EXPECT_TRUE(f.chat().pendingAttachments().empty());
    EXPECT_EQ(f.chat().draft(), QStringLiteral("pasted words"));
    f.chat().setDraft(QString());

    // Files: they are staged, and the find field keeps its own paste.
    f.clipboardFiles = {note};
    f.content->findField()->setFocus();
    f.key(Qt::Key_V, Qt::ControlModifier);
    testing::spinFor(50ms);
    EXPECT_TRUE(f.chat().pendingAttachments().empty());
    f.content->detail()->composer()->setFocus();
    f.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testing::waitUntil([&] { return f.chat().pendingAttachments().size() == 1; }, 10s)) << f.hud.join(u'\n').toStdString();
    EXPECT_EQ(f.chat().pendingAttachments().front().name, QStringLiteral("note.txt"));
    EXPECT_TRUE(f.content->detail()->sendButton()->isEnabled());
    f.content->runCommand(ChatMenuAction::removeAttachments);
    EXPECT_TRUE(f.chat().pendingAttachments().empty());
}

TEST(AIChatWindow, FindStepsThroughMatchesAndWraps)
{
    WindowFixture f;
    f.ask(QStringLiteral("alpha beta"));
    f.stream(QStringLiteral("alpha gamma alpha"));
    f.content->findField()->setFocus();
    QTest::keyClicks(f.content->findField(), QStringLiteral("ALPHA"));
    EXPECT_EQ(f.content->find().query(), QStringLiteral("ALPHA"));
    EXPECT_EQ(f.content->detail()->findCounter()->text(), QStringLiteral("1 of 3"));
    // A screen reader names the field, not only its placeholder, and the cross that clears it.
    const auto accessibleName = [](QWidget* w) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
        return node ? node->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(accessibleName(f.content->findField()), QStringLiteral("Find in Chat"));
    const auto fieldButtons = f.content->findField()->findChildren<QToolButton*>();
    EXPECT_TRUE(std::any_of(fieldButtons.begin(), fieldButtons.end(), [&](QToolButton* b) {
        return b->isVisibleTo(f.content->findField()) && accessibleName(b) == QStringLiteral("Clear search");
    }));
    QTest::keyClick(f.content->findField(), Qt::Key_Return);
    EXPECT_EQ(f.content->detail()->findCounter()->text(), QStringLiteral("2 of 3"));
    QTest::keyClick(f.content->findField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(f.content->findField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(f.content->detail()->findCounter()->text(), QStringLiteral("3 of 3")) << "back from the first wraps to the last";
    f.key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(f.content->detail()->findCounter()->text(), QStringLiteral("1 of 3"));
    f.shot(QStringLiteral("find-light"));
    // Without a match there is nothing to step to; one match still steps (onto itself).
    FindCounter* counter = f.content->detail()->findCounter();
    for (const auto& [query, text, enabled] : {std::tuple{"omega", "No matches", false}, std::tuple{"gamma", "1 of 1", true}}) {
        f.content->findField()->selectAll();
        QTest::keyClicks(f.content->findField(), QString::fromLatin1(query));
        EXPECT_EQ(counter->text(), QString::fromLatin1(text)) << query;
        // The painted count is read out by a screen reader.
        const auto labels = counter->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QWidget* w) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
            return node && node->text(QAccessible::Name) == QString::fromLatin1(text);
        })) << query;
        EXPECT_EQ(counter->previousButton()->isEnabled(), enabled) << query;
        EXPECT_EQ(counter->nextButton()->isEnabled(), enabled) << query;
    }
    f.content->findField()->clear();
    EXPECT_FALSE(f.content->find().isActive());
    EXPECT_FALSE(f.content->detail()->findCounter()->isVisibleTo(f.content));

    // Escape cancels a search instead of reaching the window (which closes on Escape): the query
    // goes and the composer has the keyboard; in an empty field Escape goes on to the window.
    struct EscapeSpy : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                ++seen;
            return false;
        }
    } spy;
    f.window->installEventFilter(&spy);
    f.content->findField()->setFocus();
    QTest::keyClicks(f.content->findField(), QStringLiteral("alpha"));
    ASSERT_TRUE(f.content->find().isActive());
    QTest::keyClick(f.content->findField(), Qt::Key_Escape);
    EXPECT_EQ(spy.seen, 0);
    EXPECT_FALSE(f.content->find().isActive());
    EXPECT_TRUE(f.content->findField()->text().isEmpty());
    EXPECT_TRUE(f.content->detail()->composer()->hasFocus());
    f.content->findField()->setFocus();
    QTest::keyClick(f.content->findField(), Qt::Key_Escape);
    EXPECT_EQ(spy.seen, 1);
    f.window->removeEventFilter(&spy);
}

// Before the first message the chat invites a question with its Return key; when the AI cannot
// answer yet it says why instead, with a way into the AI settings.
TEST(AIChatWindow, TheEmptyChatInvitesAQuestionOrSaysWhyItCannotAnswer)
{
    WindowFixture f;
    AIEmptyState* empty = f.content->detail()->emptyState();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisibleTo(f.content));
    EXPECT_FALSE(empty->message());
    EXPECT_TRUE(empty->hint()->isVisibleTo(empty));
    EXPECT_FALSE(empty->configureButton()->isVisibleTo(empty));

    const auto chosen = f.settings.defaultModel();
    ASSERT_TRUE(chosen);
    f.settings.setDefaultModel(std::nullopt);
    EXPECT_EQ(empty->message(), QStringLiteral("Choose a default AI model in Settings."));
    EXPECT_EQ(empty->messageLabel()->text(), *empty->message());
    EXPECT_FALSE(empty->hint()->isVisibleTo(empty));
    ASSERT_TRUE(empty->configureButton()->isVisibleTo(empty));
    EXPECT_EQ(empty->configureButton()->text(), QStringLiteral("Configure AI"));
    empty->configureButton()->click();
    EXPECT_EQ(f.settingsOpened, 1);
    // The message in the muted colour (black at 42 % in a light appearance).
    const QColor muted = empty->messageLabel()->palette().color(QPalette::WindowText);
    EXPECT_EQ(muted.rgb() & 0xffffff, 0u);
    EXPECT_NEAR(muted.alphaF(), 0.42, 0.005);

    // A send without a model leaves that notice; a model chosen in Settings takes it away at once.
    // The press is answered on the page: the reason stands out with a warning symbol, "Configure
    // AI" takes the default look, and the typed text stays for later; so does the send button's.
    EXPECT_FALSE(empty->isRefused());
    QTest::keyClicks(f.content->detail()->composer(), QStringLiteral("hello"));
    QTest::keyClick(f.content->detail()->composer(), Qt::Key_Return);
    EXPECT_TRUE(f.coordinator.chats().window().notice());
    EXPECT_TRUE(f.coordinator.chats().window().session().messages.empty());
    EXPECT_TRUE(empty->isRefused());
    EXPECT_EQ(empty->message(), QStringLiteral("Choose a default AI model in Settings."));
    EXPECT_TRUE(empty->findChild<QLabel*>(QStringLiteral("AIEmptyStateRefusedSymbol"))->isVisibleTo(empty));
    EXPECT_GT(empty->messageLabel()->palette().color(QPalette::WindowText).alphaF(), 0.8);
    EXPECT_TRUE(empty->configureButton()->isDefault());
    EXPECT_EQ(f.coordinator.chats().window().draft(), QStringLiteral("hello"));
    f.settings.setDefaultModel(chosen);
    EXPECT_FALSE(f.coordinator.chats().window().notice());
    EXPECT_FALSE(empty->message());
    EXPECT_FALSE(empty->isRefused());
    f.settings.setDefaultModel(std::nullopt);
    EXPECT_FALSE(empty->isRefused()) << "a refusal of before shows again with no press";
    QToolButton* send = f.content->detail()->sendButton();
    ASSERT_TRUE(send->isEnabled());
    send->click();
    EXPECT_TRUE(empty->isRefused());
    EXPECT_EQ(f.coordinator.chats().window().draft(), QStringLiteral("hello"));
    f.settings.setDefaultModel(chosen);
    EXPECT_FALSE(empty->configureButton()->isVisibleTo(empty));
}

// The sparkles are painted above "Ask anything", not a picture of their own: a screen reader
// meets the sentences with no nameless image read first.
TEST(AIEmptyState, PaintsItsSparklesWithNoPictureForAScreenReader)
{
    AIEmptyState empty;
    empty.setColors(Qt::black, Qt::black, Qt::black, false);
    empty.resize(400, 300);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    for (QLabel* label : empty.findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull()) << "a picture in the empty state";
    QImage shot(empty.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    empty.render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const QRect at = empty.symbolRect();
    QLabel* title = nullptr;
    for (QLabel* label : empty.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Ask anything"))
            title = label;
    ASSERT_TRUE(title);
    EXPECT_LE(at.bottom(), title->y()) << "above the title";
    EXPECT_NEAR(at.center().x(), title->geometry().center().x(), 1);
    int inked = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            inked += qAlpha(shot.pixel(x, y)) > 40 && qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(inked, 30) << "the sparkles are drawn there";
}

// The empty state's spacing, side insets and callout font follow the interface size.
TEST(AIEmptyState, GrowsWithTheInterfaceScale)
{
    AIEmptyState empty;
    const QFont standard = empty.hint()->findChild<QLabel*>()->font();
    auto* cap = empty.hint()->findChild<KeyCapChip*>();
    ASSERT_TRUE(cap);
    empty.setMetrics(kit::InterfaceMetrics{1.0});
    const QSize standardCap = cap->sizeHint();
    empty.setMetrics(kit::InterfaceMetrics{1.5});
    // The Return key cap grows with the row it stands in.
    EXPECT_GT(cap->sizeHint().height(), standardCap.height());
    EXPECT_GT(cap->sizeHint().width(), standardCap.width());
    EXPECT_EQ(empty.layout()->spacing(), 12);
    EXPECT_EQ(empty.layout()->contentsMargins(), QMargins(30, 0, 30, 0));
    EXPECT_EQ(empty.hint()->layout()->spacing(), 9);
    empty.resize(400, 300);
    empty.layout()->activate();
    EXPECT_EQ(empty.symbolRect().size(), QSize(51, 51)) << "the large-title symbol grows too";
    EXPECT_GT(empty.messageLabel()->font().pixelSize() > 0 ? empty.messageLabel()->font().pixelSize()
                                                           : empty.messageLabel()->font().pointSizeF(),
              standard.pixelSize() > 0 ? standard.pixelSize() : standard.pointSizeF());
}

// The sidebar's search field is a plain field on a 28-high capsule: filled across, with round
// ends that leave the corners of its rectangle empty.
TEST(AIChatWindow, TheSidebarSearchSitsOnACapsule)
{
    WindowFixture f;
    AIChatSidebar* sidebar = f.content->sidebar();
    QLineEdit* search = sidebar->searchField();
    EXPECT_EQ(search->height(), 28);
    EXPECT_FALSE(search->hasFrame());
    QImage image(sidebar->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    sidebar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRect field = search->geometry();
    const int middle = field.center().y();
    EXPECT_GT(qAlpha(image.pixel(field.center().x(), middle)), 0) << "filled across";
    EXPECT_GT(qAlpha(image.pixel(field.left() + 2, middle)), 0);
    EXPECT_EQ(qAlpha(image.pixel(field.left() + 1, field.top() + 1)), 0) << "a round end, not a square corner";
    EXPECT_EQ(qAlpha(image.pixel(field.right() - 1, field.bottom() - 1)), 0);
}

// A pinned row draws its pin at its trailing edge, a hovered row that is not selected gets the
// light fill and the selected one the selection, both inset 10 at each side with the title
// inside them, and each placeholder stands under its symbol.
TEST(AIChatWindow, SidebarRowsDrawTheirAccessoryTrailingAndTheHoverFillInset)
{
    WindowFixture f;
    AIChatSidebar* sidebar = f.content->sidebar();
    auto* symbol = sidebar->findChild<QWidget*>(QStringLiteral("AIChatSidebarPlaceholderSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("symbolName").toString(), QStringLiteral("bubble.left.and.bubble.right"));
    {
        // Painted ink, and no nameless picture for a screen reader before the placeholder's words.
        const QImage drawn = symbol->grab().toImage();
        int ink = 0;
        const QColor background = drawn.pixelColor(0, 0);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                ink += drawn.pixelColor(x, y) != background;
        EXPECT_GT(ink, 20);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(symbol);
        ASSERT_TRUE(iface);
        EXPECT_NE(iface->role(), QAccessible::Graphic);
    }

    f.ask(QStringLiteral("pin me"));
    f.stream(QStringLiteral("ok"));
    f.content->runCommand(ChatMenuAction::togglePin);
    testing::spinFor(20ms);
    QListWidget* list = sidebar->list();
    QListWidgetItem* row = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->flags() & Qt::ItemIsSelectable)
            row = list->item(i);
    ASSERT_TRUE(row);
    const auto draw = [&](QStyle::State state) {
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        option.rect = QRect(0, 0, 240, list->visualItemRect(row).height());
        option.state = QStyle::State_Enabled | state;
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        list->itemDelegate()->paint(&painter, option, list->indexFromItem(row));
        return image;
    };
    const auto inkIn = [](const QImage& image, int from, int to) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = from; x < to; ++x)
                count += qAlpha(image.pixel(x, y)) > 60;
        return count;
    };
    const QImage plain = draw(QStyle::State_None);
    EXPECT_GT(inkIn(plain, 240 - 30, 240), 0) << "the pin stands at the trailing edge";
    EXPECT_EQ(inkIn(plain, 0, 17), 0) << "the title starts inside the row's inset shape, not flush with the list";
    EXPECT_GT(inkIn(plain, 17, 60), 0) << "the title";
    // The selection is the same inset shape, with the title and the pin inside it.
    const QImage chosen = draw(QStyle::State_Selected | QStyle::State_Active);
    const auto opaqueIn = [&](int from, int to) {
        int count = 0;
        for (int x = from; x < to; ++x)
            count += qAlpha(chosen.pixel(x, chosen.height() / 2)) > 0;
        return count;
    };
    EXPECT_EQ(opaqueIn(0, 10), 0) << "the selection is inset 10";
    EXPECT_EQ(opaqueIn(230, 240), 0);
    EXPECT_EQ(opaqueIn(12, 228), 216) << "filled between its insets";
    // Where the hovered row differs from the plain one, the fill lies: 10 in from each side.
    const QImage hovered = draw(QStyle::State_MouseOver);
    const auto filled = [&](int from, int to) {
        int count = 0;
        for (int y = 0; y < hovered.height(); ++y)
            for (int x = from; x < to; ++x)
                count += hovered.pixel(x, y) != plain.pixel(x, y);
        return count;
    };
    EXPECT_EQ(filled(0, 10), 0) << "the fill is inset 10";
    EXPECT_GT(filled(10, 30), 0);
    EXPECT_EQ(filled(230, 240), 0);
}

// A screen reader meets the sidebar's section titles as headings and the chats under them as
// list items it can pick, told of each move on the list, with the rename field inside its row.
// The reader runs from the start, as when the window opens under one.
TEST(AIChatWindow, TheSidebarReadsTitlesAsHeadingsAndChatsAsItems)
{
    testing::AccessibilityEventLog log;
    WindowFixture f;
    const std::vector<QUuid> ids = f.storeChats(3); // newest first
    ASSERT_EQ(ids.size(), 3u);
    f.history.setPinned(true, ids[1]);
    f.coordinator.openConversation(ids[0]);
    AIChatSidebar* sidebar = f.content->sidebar();
    QListWidget* list = sidebar->list();
    ASSERT_TRUE(testing::waitUntil([&] { return list->count() == 5; }, 20s));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::List);

    const struct {
        QAccessible::Role role;
        QString name, description;
        bool selected;
    } rows[] = {{QAccessible::Heading, "Pinned", "", false},
                {QAccessible::ListItem, "chat 1", "Pinned", false},
                {QAccessible::Heading, sidebar->sections().back().title, "", false},
                {QAccessible::ListItem, "chat 0", "", true},
                {QAccessible::ListItem, "chat 2", "", false}};
    ASSERT_EQ(node->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* row = node->child(i);
        ASSERT_TRUE(row && row->isValid());
        EXPECT_EQ(row->role(), rows[i].role);
        EXPECT_EQ(row->text(QAccessible::Name), rows[i].name);
        EXPECT_EQ(row->text(QAccessible::Description), rows[i].description);
        EXPECT_EQ(row->parent(), node);
        EXPECT_EQ(node->indexOfChild(row), i);
        EXPECT_EQ(node->child(i), row) << "the same reading each time";
        const QRect shown = list->visualItemRect(list->item(i));
        EXPECT_EQ(row->rect(), QRect(list->viewport()->mapToGlobal(shown.topLeft()), shown.size()));
        EXPECT_EQ(node->childAt(row->rect().center().x(), row->rect().center().y()), row);
        const QAccessible::State state = row->state();
        EXPECT_FALSE(state.disabled) << "a title is not a control that is off";
        EXPECT_EQ(bool(state.selectable), rows[i].role == QAccessible::ListItem);
        EXPECT_EQ(bool(state.selected), rows[i].selected);
    }

    // The keys move the selection from chat to chat; the reader hears the move on the list.
    list->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return list->hasFocus(); }, 20s));
    EXPECT_EQ(node->focusChild(), node->child(3));
    EXPECT_TRUE(node->child(3)->state().focused);
    log.clear();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(f.chat().session().id, ids[2]) << "the move opens the chat";
    const auto toldOf = [&](QAccessible::Event type) {
        QStringList names;
        for (const auto& event : log.of(type))
            if (event.object == list)
                names << event.name;
        return names;
    };
    EXPECT_TRUE(toldOf(QAccessible::Focus).contains(QStringLiteral("chat 2"))) << toldOf(QAccessible::Focus).join(u',').toStdString();
    EXPECT_TRUE((toldOf(QAccessible::SelectionAdd) + toldOf(QAccessible::Selection)).contains(QStringLiteral("chat 2")));
    EXPECT_TRUE(node->child(4)->state().selected);
    EXPECT_FALSE(node->child(3)->state().selected);

    // Pressing a chat through the reader opens it, as a click does.
    QAccessibleActionInterface* press = node->child(1)->actionInterface();
    ASSERT_TRUE(press);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.chat().session().id, ids[1]);
    EXPECT_FALSE(node->child(0)->actionInterface()) << "a title is not pressed";

    // The rename field stands inside its row, named, and the row keeps its name meanwhile.
    sidebar->startRename(ids[2]);
    auto* field = list->findChild<QLineEdit*>(QStringLiteral("ChatRenameField"));
    ASSERT_TRUE(field);
    QAccessibleInterface* renamed = node->child(4);
    ASSERT_EQ(renamed->childCount(), 1);
    QAccessibleInterface* fieldNode = renamed->child(0);
    ASSERT_TRUE(fieldNode);
    EXPECT_EQ(fieldNode->object(), field);
    EXPECT_EQ(fieldNode->role(), QAccessible::EditableText);
    EXPECT_EQ(fieldNode->text(QAccessible::Name), QStringLiteral("Chat name"));
    EXPECT_EQ(renamed->indexOfChild(fieldNode), 0);
    EXPECT_EQ(renamed->text(QAccessible::Name), QStringLiteral("chat 2"));
    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return field->hasFocus(); }, 20s));
    EXPECT_EQ(node->focusChild(), fieldNode);
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(testing::waitUntil([&] { return renamed->childCount() == 0; }, 20s));

    // The rows are built again when a chat moves under another title: what a reader held reads
    // as gone, never as another chat, and the list reads afresh.
    const QAccessible::Id before = QAccessible::uniqueId(node->child(1));
    f.history.setPinned(false, ids[1]);
    ASSERT_TRUE(testing::waitUntil([&] { return list->count() == 4; }, 20s));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list), node);
    ASSERT_EQ(node->childCount(), 4);
    EXPECT_EQ(node->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(node->child(0)->text(QAccessible::Name), sidebar->sections().front().title);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(node->child(i)->role(), QAccessible::ListItem) << i;
    QAccessibleInterface* held = QAccessible::accessibleInterface(before);
    EXPECT_TRUE(!held || !held->isValid());
}

// Picking a chat that can no longer be opened (another process deleted it) says so and leaves
// the highlight on the chat the window shows.
TEST(AIChatWindow, AChatThatCannotOpenLeavesTheHighlightOnTheOpenChat)
{
    WindowFixture f;
    const std::vector<QUuid> ids = f.storeChats(2); // newest first
    ASSERT_EQ(ids.size(), 2u);
    f.coordinator.openConversation(ids[0]);
    QListWidget* list = f.content->sidebar()->list();
    const auto row = [&](const QString& title) -> QListWidgetItem* {
        const auto found = list->findItems(title, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return list->count() == 3; }, 20s));
    ASSERT_TRUE(row(QStringLiteral("chat 0")) && row(QStringLiteral("chat 0")) == list->currentItem());
    {
        ChatHistoryStore elsewhere(f.dir.filePath(QStringLiteral("ai-chats.sqlite3")));
        elsewhere.reload();
        ASSERT_TRUE(elsewhere.remove(ids[1]));
    }
    ASSERT_TRUE(f.history.conversation(ids[1])) << "the window's store still lists it";
    list->setCurrentItem(row(QStringLiteral("chat 1")));
    EXPECT_EQ(f.chat().session().id, ids[0]);
    EXPECT_TRUE(f.hud.contains(QStringLiteral("That chat could not be opened.")));
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return list->currentItem() && list->currentItem() == row(QStringLiteral("chat 0")) && list->selectedItems() == QList{list->currentItem()};
    }, 20s)) << "the highlight stays on the open chat";
}

// Starting to rename another chat drops the first rename unsaved: its row shows its title again.
TEST(AIChatWindow, RenamingAnotherChatGivesTheFirstRowItsTitleBack)
{
    WindowFixture f;
    const std::vector<QUuid> ids = f.storeChats(2); // newest first
    ASSERT_EQ(ids.size(), 2u);
    AIChatSidebar* sidebar = f.content->sidebar();
    QListWidget* list = sidebar->list();
    ASSERT_TRUE(testing::waitUntil([&] { return list->count() == 3; }, 20s));
    sidebar->startRename(ids[0]);
    auto* first = list->findChild<QLineEdit*>(QStringLiteral("ChatRenameField"));
    ASSERT_TRUE(first);
    first->setFocus();
    QTest::keyClicks(first, QStringLiteral("typed"));
    // The menu opened over the field leaves it the keyboard, so it is still open when the other
    // chat's "Rename…" is chosen.
    std::unique_ptr<QMenu> menu(sidebar->contextMenu(ids[1]));
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Rename…"))
            action->trigger();
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return list->item(1)->text() == QStringLiteral("chat 0");
    }, 20s)) << list->item(1)->text().toStdString();
    EXPECT_FALSE(f.history.conversation(ids[0])->customTitle);
    QLineEdit* second = nullptr;
    for (auto* field : list->findChildren<QLineEdit*>(QStringLiteral("ChatRenameField")))
        if (!field->isHidden())
            second = field;
    ASSERT_TRUE(second) << "the second rename opens";
    EXPECT_TRUE(second->text().isEmpty()) << "it starts from the chat's own custom name";
    second->setText(QStringLiteral("kept"));
    QTest::keyClick(second, Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return f.history.conversation(ids[1])->customTitle == QStringLiteral("kept"); }, 20s));
    EXPECT_FALSE(f.history.conversation(ids[0])->customTitle);
}

// The sidebar's keys: Delete asks to delete the chat the window shows (not the highlighted row,
// and nothing for a new chat not stored yet); Escape clears a search, except in the rename field,
// where it only cancels the rename.
TEST(AIChatWindow, TheSidebarsDeleteAndEscapeKeys)
{
    WindowFixture f;
    const std::vector<QUuid> ids = f.storeChats(2); // newest first
    ASSERT_EQ(ids.size(), 2u);
    AIChatSidebar* sidebar = f.content->sidebar();
    QListWidget* list = sidebar->list();
    ASSERT_TRUE(testing::waitUntil([&] { return list->count() == 3; }, 20s));
    const auto pressInList = [&](int key) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key(key));
        testing::spinFor(20ms);
    };

    f.chats.newChat();
    pressInList(Qt::Key_Delete);
    EXPECT_TRUE(f.deleteAsked.empty()) << "a new chat is not stored";

    f.coordinator.openConversation(ids[1]);
    pressInList(Qt::Key_Delete);
    EXPECT_EQ(f.deleteAsked, std::vector<QUuid>{ids[1]});

    QTest::keyClicks(sidebar->searchField(), QStringLiteral("chat"));
    sidebar->startRename(ids[0]);
    QLineEdit* field = nullptr;
    for (auto* open : list->findChildren<QLineEdit*>(QStringLiteral("ChatRenameField")))
        if (!open->isHidden())
            field = open;
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Escape);
    testing::spinFor(20ms);
    EXPECT_EQ(sidebar->searchField()->text(), QStringLiteral("chat")) << "Escape in the rename field keeps the search";
    EXPECT_TRUE(f.window->isVisible());
    pressInList(Qt::Key_Escape);
    EXPECT_TRUE(sidebar->searchField()->text().isEmpty());
    EXPECT_TRUE(f.window->isVisible()) << "the first Escape only clears the search";
}

// A chat still answering shows a turning spinner at its row's trailing edge, read as
// "Answering"; it stops once the reply is done.
TEST(AIChatWindow, AnAnsweringRowTurnsASpinner)
{
    WindowFixture f;
    AIChatSidebar* sidebar = f.content->sidebar();
    f.ask(QStringLiteral("spin for me"));
    f.stream(QStringLiteral("Hel"), false);
    QListWidget* list = sidebar->list();
    const auto answeringRow = [&]() -> QListWidgetItem* {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::AccessibleDescriptionRole).toString() == QStringLiteral("Answering"))
                return list->item(i);
        return nullptr;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return answeringRow() != nullptr; }, 20s));
    EXPECT_TRUE(sidebar->spinnerTurns());
    const auto draw = [&](double phase) {
        list->setProperty("spinnerPhase", phase);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.widget = list;
        option.rect = QRect(0, 0, 240, list->visualItemRect(answeringRow()).height());
        option.state = QStyle::State_Enabled;
        QImage image(30, option.rect.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(-210, 0);
        list->itemDelegate()->paint(&painter, option, list->indexFromItem(answeringRow()));
        return image;
    };
    const QImage start = draw(0), quarter = draw(0.25);
    int ink = 0;
    for (int y = 0; y < start.height(); ++y)
        for (int x = 0; x < start.width(); ++x)
            ink += qAlpha(start.pixel(x, y)) > 60;
    EXPECT_GT(ink, 0) << "the spinner stands at the trailing edge";
    EXPECT_NE(start, quarter) << "the spinner turns with its phase";

    f.provider->streams.front()->post(AIStreamEvent::makeFinished());
    f.provider->streams.front()->postEnd();
    EXPECT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        f.scheduler.advance(50ms);
        return !answeringRow() && !sidebar->spinnerTurns();
    }, 20s));
}

TEST(AIChatWindow, SidebarRenamesPinsAndTheMenuFollowsTheChat)
{
    WindowFixture f;
    auto has = [&](ChatMenuAction action) {
        for (const ChatMenuEntry& e : f.content->actionsMenuEntries())
            if (e.action == action)
                return true;
        return false;
    };
    EXPECT_FALSE(has(ChatMenuAction::copyChat));
    QListWidget* list = f.content->sidebar()->list();
    // What a row's trailing accessory says to assistive technology.
    const auto accessory = [&] {
        testing::spinFor(20ms);
        return list->currentItem() ? list->currentItem()->data(Qt::AccessibleDescriptionRole).toString() : QStringLiteral("no row");
    };
    f.ask(QStringLiteral("name me"));
    EXPECT_TRUE(has(ChatMenuAction::stopResponse));
    EXPECT_FALSE(has(ChatMenuAction::regenerate));
    EXPECT_EQ(accessory(), QStringLiteral("Answering"));
    f.stream(QStringLiteral("ok"));
    EXPECT_TRUE(has(ChatMenuAction::regenerate));
    EXPECT_TRUE(has(ChatMenuAction::copyChat));
    EXPECT_EQ(accessory(), QString());
    const QUuid id = f.chat().session().id;

    f.content->runCommand(ChatMenuAction::togglePin);
    EXPECT_TRUE(f.history.conversation(id)->isPinned);
    EXPECT_EQ(f.content->sidebar()->sections().front().title, QStringLiteral("Pinned"));
    EXPECT_EQ(accessory(), QStringLiteral("Pinned"));

    // The rename field is named, shows the stored title it falls back to, and Escape leaves
    // the chat's name and the row's title as they were.
    f.content->sidebar()->startRename(id);
    auto* field = list->findChild<QLineEdit*>(QStringLiteral("ChatRenameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Chat name"));
    EXPECT_EQ(field->placeholderText(), f.history.conversation(id)->title);
    const QString shown = f.history.conversation(id)->shownTitle();
    field->setText(QStringLiteral("dropped"));
    QTest::keyClick(field, Qt::Key_Escape);
    testing::spinFor(20ms);
    EXPECT_FALSE(f.history.conversation(id)->customTitle);
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->text(), shown);

    f.content->sidebar()->startRename(id);
    QListWidgetItem* item = list->currentItem();
    ASSERT_TRUE(item);
    item->setText(QStringLiteral("  My renamed chat  "));
    testing::spinFor(20ms);
    EXPECT_EQ(f.history.conversation(id)->customTitle, QStringLiteral("My renamed chat"));
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("My renamed chat"));

    f.content->runCommand(ChatMenuAction::copyDeeplink);
    EXPECT_TRUE(f.hud.contains(QStringLiteral("success Deeplink copied")));
    f.content->runCommand(ChatMenuAction::deleteChat);
    testing::spinFor(20ms);
    EXPECT_EQ(f.deleteAsked, std::vector<QUuid>{id});

    // The search filters, and finding nothing says so.
    QTest::keyClicks(f.content->sidebar()->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(f.content->sidebar()->sections().empty());
    EXPECT_TRUE(f.content->sidebar()->placeholder()->text().contains(QStringLiteral("zzz")));
    // Only a search has its clear button.
    QAction* clear = f.content->sidebar()->clearSearchAction();
    ASSERT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->text(), QStringLiteral("Clear search"));
    clear->trigger();
    EXPECT_TRUE(f.content->sidebar()->searchField()->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_FALSE(f.content->sidebar()->sections().empty());
}

// Super+Tab and Super+Shift+Tab step through the chats in the sidebar's order, pinned first.
TEST(AIChatWindow, TheNextChatIsTheNextRowOfTheSidebar)
{
    WindowFixture f;
    const std::vector<QUuid> ids = f.storeChats(3); // newest first
    ASSERT_EQ(ids.size(), 3u);
    f.history.setPinned(true, ids[1]);
    testing::spinFor(20ms);
    QStringList rows;
    for (const ChatSection& section : f.content->sidebar()->sections())
        for (const ChatConversation& conversation : section.conversations)
            rows << conversation.shownTitle();
    ASSERT_EQ(rows, (QStringList{"chat 1", "chat 0", "chat 2"}));

    f.coordinator.openConversation(ids[0]);
    ASSERT_EQ(f.chat().session().id, ids[0]);
    const struct {
        Qt::KeyboardModifiers modifiers;
        QUuid opened;
    } steps[] = {{Qt::MetaModifier, ids[2]}, {Qt::MetaModifier, ids[1]}, {Qt::MetaModifier | Qt::ShiftModifier, ids[2]},
                 {Qt::MetaModifier | Qt::ShiftModifier, ids[0]}};
    for (const auto& step : steps) {
        f.key(step.modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, step.modifiers);
        EXPECT_EQ(f.chat().session().id, step.opened);
    }
}

// Opening another conversation hands the keyboard back to the composer, where Tab is text.
TEST(AIChatWindow, AnotherConversationFocusesTheComposerWhereTabIsText)
{
    WindowFixture f;
    std::vector<QUuid> ids;
    for (int i = 0; i < 2; ++i) {
        const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1));
        ChatSession session = ChatSession::make(when);
        ChatMessage question;
        question.id = QUuid::createUuid();
        question.role = ChatMessage::Role::user;
        question.text = QStringLiteral("chat %1").arg(i);
        question.state = ChatMessage::State::complete;
        question.sentAt = when;
        session.messages.push_back(question);
        session.updatedAt = when;
        ASSERT_TRUE(f.history.save(session));
        ids.push_back(session.id);
    }
    ChatComposerTextView* composer = f.content->detail()->composer();
    f.coordinator.openConversation(ids[0]);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->hasFocus(); }, 10s));
    composer->clearFocus();
    ASSERT_FALSE(composer->hasFocus());
    f.coordinator.openConversation(ids[1]);
    EXPECT_TRUE(testing::waitUntil([&] { return composer->hasFocus(); }, 10s));

    QTest::keyClick(composer, Qt::Key_Tab);
    EXPECT_TRUE(composer->hasFocus());
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("\t"));
    // Shift+Tab leaves the text for the nearest of the composer's controls.
    QTest::keyClick(composer, Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_NE(focused, composer);
    EXPECT_TRUE(qobject_cast<QToolButton*>(focused)) << focused->metaObject()->className();
    EXPECT_TRUE(f.content->detail()->isAncestorOf(focused));
}

// The composer writes in the desktop's body font at every interface size, while the transcript
// follows the size; its placeholder and its line height go with its font.
TEST(AIChatWindow, TheComposerKeepsTheBodyFontAtLargerInterfaceSizes)
{
    const QFont body = kit::InterfaceMetrics::scaledFont(kit::TextStyle::body, 1.0);
    for (const kit::InterfaceSize size : {kit::InterfaceSize::standard, kit::InterfaceSize::larger}) {
        SCOPED_TRACE(int(size));
        WindowFixture f(kit::Appearance::light, false, size);
        ChatComposerTextView* composer = f.content->detail()->composer();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->font().pointSizeF(), body.pointSizeF());
        EXPECT_EQ(composer->font().pixelSize(), body.pixelSize());
        const QFontMetricsF metrics(body);
        EXPECT_EQ(composer->lineHeight(), int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())));
    }
}

TEST(AIChatWindow, AFailedReplyShowsTheServicesSentenceNeverAnEmptyReply)
{
    WindowFixture f;
    f.ask(QStringLiteral("hello"));
    f.provider->streams.front()->postEnd(AIProviderError::responseFailed(QStringLiteral("Too many requests. Try again in 7 seconds.")));
    QCoreApplication::processEvents();
    f.scheduler.advance(50ms);
    testing::spinFor(20ms);
    const ChatMessage& reply = f.chat().session().messages.back();
    EXPECT_EQ(reply.state, ChatMessage::State::failed);
    EXPECT_TRUE(reply.text.contains(QStringLiteral("Try again in 7 seconds")));
    ChatTranscriptView* transcript = f.content->detail()->transcript();
    ASSERT_TRUE(transcript && transcript->rows().size() == 2);
    ASSERT_EQ(transcript->rows().back()->texts().size(), 1u);
    transcript->rows().back()->texts().front()->flush();
    EXPECT_TRUE(transcript->rows().back()->texts().front()->textView()->toPlainText().contains(QStringLiteral("Try again in 7 seconds")));
    EXPECT_FALSE(f.chat().isStreaming());
    EXPECT_EQ(f.content->detail()->sendButton()->accessibleName(), QStringLiteral("Send"));
}

// The composer's model menu as it is when opened: the loading line while an agent is checked,
// one section per source with the chat's model ticked, the configure entry without models.
TEST(AIChatWindow, ModelMenuListsSourcesTicksTheChatsModelAndOffersSettingsWithoutModels)
{
    WindowFixture f;
    AIConnection second = AIConnection::make(AIProviderKind::anthropic);
    second.name = QStringLiteral("Lab");
    second.models = {QStringLiteral("claude-test"), QStringLiteral("claude-other")};
    f.settings.saveConnection(second);
    auto* picker = f.content->findChild<QToolButton*>(QStringLiteral("AIModelPicker"));
    ASSERT_TRUE(picker && picker->menu());
    EXPECT_EQ(picker->toolTip(), QStringLiteral("Switch this chat's model"));
    QMenu* menu = picker->menu();
    const auto open = [&] {
        Q_EMIT menu->aboutToShow();
        QStringList rows;
        for (QAction* action : menu->actions())
            rows << (action->isSeparator() ? "§ " + action->text()
                                           : (action->isChecked() ? "✓ " : "  ") + action->text() +
                                                 (action->isEnabled() ? "" : " (off)"));
        return rows;
    };
    EXPECT_EQ(open(), (QStringList{"§ Studio", "✓ gpt-test", "§ Lab", "  claude-test", "  claude-other"}));

    // Unticking the chat's model keeps it; another row becomes the chat's model and is ticked.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(f.coordinator.currentModel(f.chat())->model, QStringLiteral("gpt-test"));
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    menu->actions().at(4)->trigger();
    EXPECT_EQ(f.coordinator.currentModel(f.chat())->model, QStringLiteral("claude-other"));
    EXPECT_EQ(picker->text(), QStringLiteral("claude-other"));
    EXPECT_EQ(open(), (QStringList{"§ Studio", "  gpt-test", "§ Lab", "  claude-test", "✓ claude-other"}));

    // While an enabled agent is being checked, the line heads the models already known.
    f.settings.setEnabledInstalledProviders({InstalledAIKind::claude});
    f.checkingAgents = true;
    EXPECT_EQ(open().first(), QStringLiteral("  Loading models… (off)"));

    const std::vector<AIConnection> connections = f.settings.connections();
    for (const AIConnection& connection : connections)
        f.settings.removeConnection(connection.id);
    EXPECT_EQ(open(), (QStringList{"  Loading models… (off)"}));
    f.checkingAgents = false;
    EXPECT_EQ(open(), (QStringList{"  Configure AI…"}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(f.settingsOpened, 1);
}

// The context card's texts take the kit's styles at the interface size: the header in the
// headline style, the warning in the caption style, the rows in the callout style and the
// section titles in semibold caption 2.
TEST(AIChatWindow, TheContextCardsTextsFollowTheInterfaceSize)
{
    WindowFixture f(kit::Appearance::light, false, kit::InterfaceSize::larger);
    ASSERT_TRUE(f.coordinator.send(QString(125000, u'x'), f.chat()));
    f.stream(QStringLiteral("ok"));
    f.content->detail()->setContextCardShown(true);
    QWidget* card = f.content->detail()->contextCard();
    const auto font = [&](const QString& text) -> std::optional<QFont> {
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text() == text)
                return label->font();
        return std::nullopt;
    };
    const kit::InterfaceMetrics& metrics = f.kit.metrics();
    const auto expect = [&](const QString& text, QFont wanted) {
        const auto shown = font(text);
        ASSERT_TRUE(shown) << text.toStdString();
        EXPECT_EQ(shown->pointSizeF(), wanted.pointSizeF()) << text.toStdString();
        EXPECT_EQ(shown->weight(), wanted.weight()) << text.toStdString();
    };
    expect(QStringLiteral("Context"), metrics.font(kit::DesignTokens::headlineFont));
    expect(QStringLiteral("The oldest messages are no longer sent to the model."), metrics.font(kit::DesignTokens::captionFont));
    expect(QStringLiteral("Model"), metrics.font(kit::DesignTokens::calloutFont));
    QFont section = metrics.font(kit::DesignTokens::caption2Font);
    section.setWeight(QFont::DemiBold);
    expect(QStringLiteral("NEXT MESSAGE"), section);
}

// At the larger interface size the card's values still lose their middle inside the card: a
// long model title is cut to the room beside the widest label, not run past the card's edge.
TEST(AIChatWindow, TheContextCardsValuesStayInsideTheCardAtTheLargerSize)
{
    WindowFixture f(kit::Appearance::light, false, kit::InterfaceSize::larger);
    const QString model = QStringLiteral("an-extremely-long-model-name-for-the-context-card-preview-2026");
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.name = QStringLiteral("Studio");
    connection.models = {model};
    f.settings.saveConnection(connection);
    f.settings.setDefaultModel(AIModelSelection::api(connection.id, model));
    f.content->detail()->setContextCardShown(true);
    QWidget* card = f.content->detail()->contextCard();
    QCoreApplication::processEvents();
    const int contentRight = card->width() - ContextCardSurface::shadowMargin - 12;
    bool cut = false;
    int values = 0;
    for (QLabel* label : card->findChildren<QLabel*>(QStringLiteral("ContextValue"))) {
        ++values;
        EXPECT_LE(label->mapTo(card, QPoint(0, 0)).x() + label->sizeHint().width(), contentRight + 1) << label->text().toStdString();
        cut = cut || (label->text() != label->toolTip() && label->text().contains(QChar(0x2026)));
    }
    EXPECT_GE(values, 5);
    EXPECT_TRUE(cut) << "the model's title loses its middle";
}

// The composer is a centred row at most 960 wide inside 20 at each side, and the context card
// stands at that row's trailing end 6 above the chat area's bottom, in a narrow window and a
// wide one.
TEST(AIChatWindow, TheContextCardStandsAtTheEndOfTheCentredRow)
{
    WindowFixture f;
    for (const int width : {960, 1900}) {
        f.window->resize(width, 660);
        QCoreApplication::processEvents();
        f.content->detail()->setContextCardShown(true);
        f.settle();
        QWidget* card = f.content->detail()->contextCard();
        const QRect area = f.content->detail()->findChild<QStackedWidget*>()->geometry();
        const int row = std::min(960, area.width() - 40);
        const int shadow = ContextCardSurface::shadowMargin;
        // Edges as positions past the last pixel.
        EXPECT_EQ(card->geometry().right() + 1 - shadow, area.left() + (area.width() - row) / 2 + row) << width;
        EXPECT_EQ(card->geometry().bottom() + 1 - shadow, area.top() + area.height() - 6) << width;
        // The composer is the same row.
        const QRect composer = f.content->detail()->findChild<QWidget*>(QStringLiteral("AIChatComposer"))->geometry();
        EXPECT_EQ(composer.width(), row) << width;
        EXPECT_EQ(composer.left(), area.left() + (area.width() - row) / 2) << width;
        f.content->detail()->setContextCardShown(false);
        f.settle();
    }
}

// The desktop switching between light and dark while the window is open: the toolbar's and the
// composer's symbols and the placeholder are drawn again in the new appearance.
TEST(AIChatWindow, SymbolsFollowALightDarkSwitchWhileOpen)
{
    WindowFixture f;
    // The mean grey of a symbol's ink, weighed by its opacity.
    const auto ink = [](const QIcon& icon) {
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        double grey = 0;
        double weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double alpha = qAlpha(image.pixel(x, y));
                grey += alpha * qGray(image.pixel(x, y));
                weight += alpha;
            }
        return weight > 0 ? grey / weight : -1.0;
    };
    QAction* newChat = nullptr;
    for (QAction* action : f.content->toolBar()->actions())
        if (action->objectName() == QLatin1String("AIChatNewChat"))
            newChat = action;
    ASSERT_TRUE(newChat);
    auto* placeholder = f.content->detail()->findChild<QLabel*>();
    for (QLabel* label : f.content->detail()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Ask anything…"))
            placeholder = label;
    ASSERT_TRUE(placeholder && placeholder->text() == QStringLiteral("Ask anything…"));
    const double toolbarLight = ink(newChat->icon());
    const double addLight = ink(f.content->detail()->addMenu()->icon());
    const int placeholderLight = placeholder->palette().color(QPalette::WindowText).lightness();
    f.kit.setAppearance(kit::Appearance::dark);
    EXPECT_GT(ink(newChat->icon()) - toolbarLight, 100);
    EXPECT_GT(ink(f.content->detail()->addMenu()->icon()) - addLight, 100);
    EXPECT_GT(placeholder->palette().color(QPalette::WindowText).lightness() - placeholderLight, 100);
}

// The divider keeps the sidebar between 240 and 340 and the transcript at 400 or wider; dragged
// past the sidebar's narrowest width it folds the sidebar away, and the toggle brings it back.
TEST(AIChatWindow, TheDividerHoldsItsLimitsAndFoldsTheSidebarAway)
{
    WindowFixture f;
    auto* splitter = f.content->findChild<QSplitter*>(QStringLiteral("AIChatSplitView"));
    ASSERT_TRUE(splitter);
    QSplitterHandle* handle = splitter->handle(1);
    const auto drag = [&](int toX) {
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            const QPoint local = handle->mapFrom(splitter, at);
            QMouseEvent event(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        };
        const QPoint from = handle->geometry().center();
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(toX, from.y()), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(toX, from.y()), Qt::NoButton);
    };
    QWidget* sidebar = splitter->widget(0);
    QWidget* detail = splitter->widget(1);
    drag(900);
    EXPECT_EQ(sidebar->width(), 340);
    drag(250);
    EXPECT_NEAR(sidebar->width(), 250, 3);
    EXPECT_GE(detail->width(), 400);
    drag(40);
    EXPECT_EQ(splitter->sizes().value(0), 0) << "dragged past its narrowest width, the sidebar folds";
    EXPECT_GE(detail->width(), 400);
    f.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(splitter->sizes().value(0), 240) << "the toggle opens a folded sidebar again";
    f.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(sidebar->isHidden());
    f.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(sidebar->width(), 240);
}

// A tiling desktop gives the window its tile's width (636 beside a terminal on a 1280 screen),
// narrower than the sidebar and the transcript need together: the sidebar folds away rather than
// the composer and its send button being cut off at the window's edge, and comes back when the
// window is wide again, unless the user hid it.
TEST(AIChatWindow, ATileNarrowerThanBothPanesFoldsTheSidebarAndKeepsTheComposerWhole)
{
    WindowFixture f;
    QWidget* sidebar = f.content->sidebar();
    auto* composer = f.content->findChild<QWidget*>(QStringLiteral("AIChatComposer"));
    ASSERT_TRUE(composer);
    const auto fitsInside = [&] {
        QCoreApplication::processEvents();
        const QRect inWindow(composer->mapTo(f.window.get(), QPoint()), composer->size());
        return f.window->rect().contains(inWindow) && f.content->detail()->width() <= f.window->width();
    };
    // Beside a terminal, and one of three tiles on a 1280 screen, less its borders.
    for (const int tile : {636, 427, 423}) {
        f.window->resize(tile, 773);
        EXPECT_EQ(f.window->width(), tile);
        EXPECT_TRUE(sidebar->isHidden()) << tile;
        EXPECT_TRUE(fitsInside()) << tile << ": the transcript is " << f.content->detail()->width() << " wide";
        EXPECT_LE(composer->minimumSizeHint().width(), composer->width()) << tile;
    }
    f.window->resize(960, 660);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sidebar->isHidden());
    EXPECT_TRUE(fitsInside());

    f.key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(sidebar->isHidden());
    f.window->resize(636, 773);
    QCoreApplication::processEvents();
    f.window->resize(960, 660);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sidebar->isHidden()) << "the sidebar the user hid came back";
}

// A long model id keeps its two ends counted in characters as a reader sees them, so a
// character made of two code units is never cut in half.
TEST(AIChatWindow, ALongModelTitleKeepsWholeCharactersAtBothEnds)
{
    WindowFixture f;
    AIConnection connection = f.settings.connections().front();
    const QString id = QStringLiteral("model-abcdef\U0001F600ghijklmnopqrstuv\U0001F680wxyz0123");
    connection.models = {id};
    f.settings.saveConnection(connection);
    f.chat().setModel(AIModelSelection::api(connection.id, id));
    auto* picker = f.content->findChild<QToolButton*>(QStringLiteral("AIModelPicker"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->text(), QStringLiteral("model-abcdef\U0001F600\u2026stuv\U0001F680wxyz0123"));
    EXPECT_EQ(picker->text(), f.coordinator.modelTitle(f.coordinator.currentModel(f.chat()), f.coordinator.modelOptions()));
}

// The composer's reasoning picker follows the chat's model: disabled without efforts, a ticked
// effort per model, and a choice changes only the chat's effort.
TEST(AIChatWindow, ReasoningPickerFollowsTheModelAndChangesTheEffort)
{
    WindowFixture f;
    auto* picker = f.content->detail()->reasoningPicker();
    ASSERT_TRUE(picker && picker->menu());
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->text(), QStringLiteral("Reasoning"));
    EXPECT_EQ(picker->toolTip(), QStringLiteral("This model has no reasoning setting"));

    // Changes made elsewhere show at once: the connection's efforts, then the default's effort
    // (a new chat follows the default model).
    AIConnection connection = f.settings.connections().front();
    connection.setReasoningEfforts({QStringLiteral("low"), QStringLiteral("high")}, QStringLiteral("gpt-test"));
    f.settings.saveConnection(connection);
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->text(), QStringLiteral("Default")) << "the connection's default effort";
    f.settings.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-test"), QStringLiteral("low")));
    EXPECT_EQ(picker->text(), QStringLiteral("Low"));

    f.chat().setModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-test"), QStringLiteral("high")));
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->text(), QStringLiteral("High"));
    EXPECT_EQ(picker->toolTip(), QStringLiteral("Change reasoning effort"));
    QMenu* menu = picker->menu();
    const auto open = [&] {
        Q_EMIT menu->aboutToShow();
        QStringList rows;
        for (QAction* action : menu->actions())
            rows << (action->isChecked() ? "✓ " : "  ") + action->text();
        return rows;
    };
    EXPECT_EQ(open(), (QStringList{"  Default", "  Low", "✓ High"}));
    menu->actions().at(2)->trigger();
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    EXPECT_EQ(f.coordinator.currentModel(f.chat())->effort, QStringLiteral("high"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(*f.coordinator.currentModel(f.chat()), AIModelSelection::api(connection.id, "gpt-test", QStringLiteral("low")));
    EXPECT_EQ(picker->text(), QStringLiteral("Low"));
    EXPECT_EQ(open(), (QStringList{"  Default", "✓ Low", "  High"}));
}

// The composer's add menu: attach with help that follows the model, the program-wide web search
// switch, and the tools submenu that switches the chat's servers for its next message.
TEST(AIChatWindow, AddMenuAttachesSwitchesWebSearchAndChoosesTheChatsTools)
{
    WindowFixture f;
    QMenu* menu = f.content->detail()->addMenu()->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(f.content->detail()->addMenu()->toolTip(), QStringLiteral("Attach files, search the web, choose tools"));
    const auto open = [&] {
        Q_EMIT menu->aboutToShow();
        QStringList rows;
        for (QAction* action : menu->actions())
            rows << (action->isSeparator() ? QStringLiteral("—") : (action->isChecked() ? "✓ " : "") + action->text());
        return rows;
    };
    const auto tools = [&] {
        QMenu* submenu = menu->findChild<QMenu*>(QStringLiteral("AIToolsMenu"));
        QStringList rows;
        if (!submenu)
            return rows;
        Q_EMIT submenu->aboutToShow();
        for (QAction* action : submenu->actions())
            rows << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("—")
                     : action->isSeparator()                           ? action->text()
                                                                       : (action->isChecked() ? "✓ " : "") + action->text() + (action->isEnabled() ? "" : " (off)"));
        return rows;
    };
    const AIModelCapabilities capabilities = f.coordinator.capabilities(f.chat());
    ASSERT_TRUE(capabilities.offersWebSearch && capabilities.supportsTools && capabilities.acceptsPDFs);
    EXPECT_EQ(open(), (QStringList{"Attach Files…", "—", "Web Search", "Tools · Off"}));
    EXPECT_EQ(menu->actions().at(0)->toolTip(), QStringLiteral("Attach images, PDFs or text files"));
    EXPECT_EQ(tools(), (QStringList{"No MCP servers are connected (off)", "—", "MCP Settings…"}));
    menu->findChild<QMenu*>(QStringLiteral("AIToolsMenu"))->actions().back()->trigger();
    EXPECT_EQ(f.settingsOpened, 1);

    menu->actions().at(2)->trigger();
    EXPECT_TRUE(f.settings.webSearchEnabled()) << "the switch is the program's";

    f.toolServers = {{"files", "Files"}, {"web", ""}};
    EXPECT_EQ(open(), (QStringList{"Attach Files…", "—", "✓ Web Search", "Tools · 2 of 2"}));
    EXPECT_EQ(tools(), (QStringList{"✓ Use Tools", "Servers", "✓ Files", "✓ web", "—", "MCP Settings…"}));
    menu->findChild<QMenu*>(QStringLiteral("AIToolsMenu"))->actions().at(3)->trigger();
    EXPECT_EQ(f.chat().toolScope(), (ChatToolScope{true, {"web"}}));
    open();
    EXPECT_EQ(tools(), (QStringList{"✓ Use Tools", "Servers", "✓ Files", "web", "—", "MCP Settings…"}));
    menu->findChild<QMenu*>(QStringLiteral("AIToolsMenu"))->actions().at(0)->trigger();
    EXPECT_EQ(f.chat().toolScope(), (ChatToolScope{false, {"web"}}));
    EXPECT_EQ(open().back(), QStringLiteral("Tools · Off"));
    EXPECT_EQ(tools(), (QStringList{"Use Tools", "Servers", "Files (off)", "web (off)", "—", "MCP Settings…"}));
    EXPECT_TRUE(f.chats.quickAI().toolScope().isEnabled) << "the palette's chat keeps its own scope";
}

// Names the user gave (a connection, its model, a preset, a tool server) stand in the composer's
// menus as written: an ampersand in one is a character, not a menu's mnemonic mark.
TEST(AIChatWindow, MenuRowsShowTheUsersNamesAsWritten)
{
    WindowFixture f;
    AIConnection connection = f.settings.connections().front();
    connection.name = QStringLiteral("R&D Gateway");
    connection.models = {QStringLiteral("q&a-model")};
    f.settings.saveConnection(connection);
    ChatPreset helper;
    helper.id = QUuid::createUuid();
    helper.name = QStringLiteral("Q&A Helper");
    helper.instructions = QStringLiteral("Answer questions.");
    f.presets = {helper};
    f.toolServers = {{"rnd", "R&D Tools"}};
    // What the menu shows of a row, as its accessible reading gives it.
    const auto shown = [](QMenu* menu) {
        QStringList rows;
        Q_EMIT menu->aboutToShow();
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; reading && i < reading->childCount(); ++i)
            if (QAccessibleInterface* row = reading->child(i))
                rows << row->text(QAccessible::Name);
        return rows;
    };
    auto* model = f.content->findChild<QToolButton*>(QStringLiteral("AIModelPicker"));
    ASSERT_TRUE(model && model->menu());
    const QStringList models = shown(model->menu());
    EXPECT_TRUE(models.contains(QStringLiteral("R&D Gateway"))) << models.join(u'|').toStdString();
    EXPECT_TRUE(models.contains(QStringLiteral("q&a-model"))) << models.join(u'|').toStdString();
    const QStringList presets = shown(f.content->detail()->presetPicker()->menu());
    EXPECT_TRUE(presets.contains(QStringLiteral("Q&A Helper"))) << presets.join(u'|').toStdString();
    QMenu* add = f.content->detail()->addMenu()->menu();
    Q_EMIT add->aboutToShow();
    QMenu* tools = add->findChild<QMenu*>(QStringLiteral("AIToolsMenu"));
    ASSERT_TRUE(tools);
    const QStringList servers = shown(tools);
    EXPECT_TRUE(servers.contains(QStringLiteral("R&D Tools"))) << servers.join(u'|').toStdString();

    // The pickers titled with such a name read it whole and take no Alt shortcut from it.
    f.chat().applyPreset(helper);
    f.chat().setModel(AIModelSelection::api(connection.id, QStringLiteral("q&a-model")));
    QToolButton* preset = f.content->detail()->presetPicker();
    for (QToolButton* picker : {preset, model}) {
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(picker);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->text(QAccessible::Name), picker->text());
        EXPECT_TRUE(picker->shortcut().isEmpty()) << picker->text().toStdString();
    }
    EXPECT_EQ(preset->text(), QStringLiteral("Q&A Helper"));
    EXPECT_EQ(model->text(), QStringLiteral("q&a-model"));
}

// The composer's row: the preset picker starts an empty chat from a preset and is a plain label
// once the chat has begun; the web-search pill shows while the switch is on and turns it off;
// the dictation button sends the user to the settings until a model is installed, then
// dictates into the composer, and a new chat ends a dictation into it.
TEST(AIChatWindow, ComposerPresetPickerWebSearchPillAndDictationButton)
{
    WindowFixture f;
    AIChatDetailView* detail = f.content->detail();
    QToolButton* picker = detail->presetPicker();
    ASSERT_TRUE(picker && picker->menu());
    EXPECT_TRUE(picker->isVisibleTo(f.window.get()));
    EXPECT_EQ(picker->text(), QStringLiteral("Preset"));
    EXPECT_EQ(picker->toolTip(), QStringLiteral("Start this chat from a preset"));
    const auto open = [&] {
        QMenu* menu = picker->menu();
        Q_EMIT menu->aboutToShow();
        QStringList rows;
        for (QAction* action : menu->actions())
            rows << (action->isSeparator() ? QStringLiteral("—") : (action->isChecked() ? "✓ " : "") + action->text());
        return rows;
    };
    EXPECT_EQ(open(), QStringList{"Add Chat Preset…"});
    picker->menu()->actions().front()->trigger();
    EXPECT_EQ(f.presetSettingsOpened, 1);

    ChatPreset reviewer;
    reviewer.id = QUuid::createUuid();
    reviewer.name = QStringLiteral("Reviewer");
    reviewer.instructions = QStringLiteral("Review the code.");
    f.presets = {reviewer};
    EXPECT_EQ(open(), (QStringList{"✓ No Preset", "—", "Reviewer", "—", "Manage Presets…"}));
    picker->menu()->actions().at(2)->trigger();
    ASSERT_TRUE(f.chat().session().preset);
    EXPECT_EQ(f.chat().session().preset->presetID, reviewer.id);
    EXPECT_EQ(picker->text(), QStringLiteral("Reviewer"));
    EXPECT_EQ(open(), (QStringList{"No Preset", "—", "✓ Reviewer", "—", "Manage Presets…"}));

    // Web search: no pill while the switch is off; the pill turns it off.
    QToolButton* pill = detail->webSearchPill();
    ASSERT_TRUE(f.coordinator.capabilities(f.chat()).offersWebSearch);
    EXPECT_FALSE(pill->isVisibleTo(f.window.get()));
    f.settings.setWebSearchEnabled(true);
    ASSERT_TRUE(pill->isVisibleTo(f.window.get()));
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Web search is on; click to turn it off"));
    // It enters on the input area's spring, overshooting a little: at its whole width from the
    // start, fading in while it grows from 0.9 of its size about its centre.
    auto* spring = detail->findChild<QVariantAnimation*>(QStringLiteral("WebSearchSpring"));
    ASSERT_TRUE(spring);
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    spring->pause();
    f.settle();
    const auto ink = [&] {
        QImage image(pill->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        pill->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int strongest = 0, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const int alpha = qAlpha(image.pixel(x, y)); alpha > 0) {
                    strongest = std::max(strongest, alpha);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::tuple{strongest, right - left};
    };
    const kit::Spring expected{0.5, 0.85};
    spring->setCurrentTime(spring->duration());
    const auto [settledInk, settledSpan] = ink();
    for (const double seconds : {0.02, 0.1, 0.3}) {
        spring->setCurrentTime(int(seconds * 1000));
        EXPECT_NEAR(detail->webSearchPresence(), expected.value(seconds), 1e-3) << seconds;
        EXPECT_EQ(pill->width(), pill->sizeHint().width()) << seconds << ": its frame does not grow";
    }
    spring->setCurrentTime(20);
    const auto [earlyInk, earlySpan] = ink();
    EXPECT_LT(earlyInk, settledInk / 2) << "faint at first";
    EXPECT_LT(earlySpan, settledSpan) << "and a little smaller";
    EXPECT_GE(earlySpan, int(settledSpan * 0.88));
    spring->setCurrentTime(spring->duration());
    EXPECT_NEAR(detail->webSearchPresence(), 1.0, 0.01);
    pill->click();
    EXPECT_FALSE(f.settings.webSearchEnabled());
    // And leaves the same way: gone once the spring has settled.
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(pill->isVisibleTo(f.window.get()));
    spring->setCurrentTime(spring->duration());
    EXPECT_FALSE(pill->isVisibleTo(f.window.get()));

    // Dictation: without a model the click opens the settings and nothing records.
    QToolButton* dictate = detail->dictationButton();
    ASSERT_TRUE(dictate->isVisibleTo(f.window.get()));
    EXPECT_EQ(dictate->toolTip(), QStringLiteral("Download a dictation model in Settings"));
    dictate->click();
    EXPECT_EQ(f.dictationSettingsOpened, 1);
    EXPECT_TRUE(f.dictationToggled.empty());
    f.dictationInstalled = true;
    f.dictationState = ChatComposerDictation::State::listening;
    dictate->click();
    ASSERT_EQ(f.dictationToggled.size(), 1u);
    EXPECT_EQ(dictate->accessibleName(), QStringLiteral("Stop Dictating"));
    EXPECT_EQ(dictate->toolTip(), QStringLiteral("Stop and insert the text  ↵"));
    {
        // While it listens its waveform lights band by band, from the leading edge on.
        auto* cycle = dictate->findChild<QTimer*>(QStringLiteral("ComposerSymbolCycle"));
        ASSERT_TRUE(cycle);
        EXPECT_TRUE(cycle->isActive());
        const auto shot = [&] {
            QImage image(dictate->size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            dictate->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
            return image;
        };
        // The column of the strongest ink: inside the lit band.
        const auto brightest = [](const QImage& image) {
            int best = 0, column = -1;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (qAlpha(image.pixel(x, y)) > best) {
                        best = qAlpha(image.pixel(x, y));
                        column = x;
                    }
            return column;
        };
        const int first = brightest(shot());
        EXPECT_TRUE(testing::waitUntil([&] { return brightest(shot()) > first + 4; }, 10s)) << "the lit band moves on";
        // Transcribing, it is a small progress indicator that turns.
        f.dictationState = ChatComposerDictation::State::transcribing;
        detail->refresh();
        EXPECT_FALSE(dictate->isEnabled());
        EXPECT_TRUE(cycle->isActive());
        const QImage turning = shot();
        EXPECT_TRUE(testing::waitUntil([&] { return shot() != turning; }, 10s)) << "the indicator turns";
        f.dictationState = ChatComposerDictation::State::idle;
        detail->refresh();
        EXPECT_FALSE(cycle->isActive()) << "still once it stops listening";
        f.dictationState = ChatComposerDictation::State::listening;
        detail->refresh();
        EXPECT_TRUE(cycle->isActive());
    }

    // The chat begins: its preset is a label, and a new chat cancels the dictation into the composer.
    f.ask(QStringLiteral("Is this readable?"));
    ASSERT_TRUE(testing::waitUntil([&] { return !f.chat().session().messages.empty(); }));
    EXPECT_FALSE(picker->menu()) << "the chat's preset is shown, no longer chosen";
    EXPECT_EQ(picker->toolTip(), QStringLiteral("This chat's preset"));
    {
        // A label, not a control: the pointer lights nothing behind it.
        kit::Motion::setAnimationsEnabled(false);
        const QImage before = picker->grab().toImage();
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(picker, &enter);
        EXPECT_EQ(picker->grab().toImage(), before);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(picker, &leave);
        kit::Motion::setAnimationsEnabled(true);
    }
    f.stream(QStringLiteral("Yes."));
    f.content->findChild<QAction*>(QStringLiteral("AIChatNewChat"))->trigger();
    ASSERT_EQ(f.dictationCancelled.size(), 1u);
    EXPECT_EQ(f.dictationCancelled.front(), f.dictationToggled.front());

    f.dictationOn = false;
    f.content->detail()->refresh();
    EXPECT_FALSE(dictate->isVisibleTo(f.window.get())) << "no button while dictation is off";
}

TEST(AIChatWindow, ModelMenuScreenshots)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        WindowFixture f(appearance);
        AIConnection second = AIConnection::make(AIProviderKind::anthropic);
        second.name = QStringLiteral("Lab");
        second.models = {QStringLiteral("claude-test")};
        f.settings.saveConnection(second);
        auto* picker = f.content->findChild<QToolButton*>(QStringLiteral("AIModelPicker"));
        ASSERT_TRUE(picker && picker->menu());
        QMenu* menu = picker->menu();
        Q_EMIT menu->aboutToShow();
        QPalette palette = f.window->palette();
        menu->setPalette(palette);
        menu->adjustSize();
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        const QImage image = menu->grab().toImage();
        EXPECT_GT(image.width(), 0);
        image.save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + QStringLiteral("/model-menu") + suffix + QStringLiteral(".png"));
    }
}

// The gauge turns orange at 0.8 of the history budget and red past it; the card then says the
// oldest messages are dropped.
TEST(AIChatWindow, ContextGaugeTurnsOrangeThenRedAndTheCardWarns)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        WindowFixture f(appearance);
        ContextRing* gauge = f.content->detail()->contextGauge();
        ASSERT_TRUE(gauge);
        const QColor neutral = gauge->tint();
        EXPECT_EQ(gauge->fill(), 0.0);
        const auto turn = [&](int size) {
            ASSERT_TRUE(f.coordinator.send(QString(size, u'x'), f.chat()));
            f.stream(QStringLiteral("ok"));
            f.provider->streams.clear();
        };
        turn(85000);
        EXPECT_NEAR(gauge->fill(), 0.85, 0.01);
        const QColor orange = gauge->tint();
        EXPECT_NE(orange, neutral);
        f.content->detail()->setContextCardShown(true);
        EXPECT_FALSE(f.content->detail()->contextCard()->findChild<QLabel*>(QStringLiteral("ContextWarning")));

        turn(40000);
        EXPECT_EQ(gauge->fill(), 1.0);
        EXPECT_NE(gauge->tint(), orange);
        EXPECT_NE(gauge->tint(), neutral);
        auto* percent = f.content->detail()->contextCard()->findChild<QLabel*>(QStringLiteral("ContextPercent"));
        ASSERT_TRUE(percent);
        EXPECT_GT(percent->text().remove(QRegularExpression(QStringLiteral("\\D"))).toInt(), 100);
        auto* warning = f.content->detail()->contextCard()->findChild<QLabel*>(QStringLiteral("ContextWarning"));
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->text(), QStringLiteral("The oldest messages are no longer sent to the model."));
        f.shot(QStringLiteral("context-card-over-budget") + (appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
}

// The pill's spoken count is one sentence of the catalogue with plural forms: a translator is
// asked for the count's form.
TEST(AIScreen, ThePillsCountIsOnePluralSentence)
{
    struct Declining : QTranslator {
        mutable std::vector<int> counts;
        bool isEmpty() const override { return false; }
        QString translate(const char*, const char* source, const char*, int n) const override
        {
            if (QByteArray(source) != "%n files attached" || n < 0)
                return {};
            counts.push_back(n);
            return QStringLiteral("%n файла прикреплено");
        }
    } declining;
    std::vector<ChatAttachment> files;
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        ChatAttachment file;
        file.id = QUuid::createUuid();
        file.document = AIDocument{"x", QStringLiteral("text/plain"), name};
        file.name = name;
        files.push_back(file);
    }
    QCoreApplication::installTranslator(&declining);
    AttachmentsPill translated(files, false, kit::InterfaceMetrics{}, [] {});
    QCoreApplication::removeTranslator(&declining);
    EXPECT_EQ(declining.counts, std::vector<int>{2});
    EXPECT_EQ(translated.accessibleName(), QStringLiteral("2 файла прикреплено"));
    AttachmentsPill english(files, false, kit::InterfaceMetrics{}, [] {});
    EXPECT_EQ(english.accessibleName(), QStringLiteral("2 files attached"));
}

// The pill's names show in the kit's bubble centred under it, one per line, and a press on the
// pill leaves the bubble up (the desktop's own tooltip would stand at the pointer and go).
TEST(AIChatWindow, TheAttachmentsPillNamesItsFilesInTheKitsBubbleBelowIt)
{
    kit::KitEnvironment kit;
    std::vector<ChatAttachment> files;
    for (const QString& name : {QStringLiteral("report.pdf"), QStringLiteral("notes.txt")}) {
        ChatAttachment file;
        file.id = QUuid::createUuid();
        file.document = AIDocument{"x", QStringLiteral("text/plain"), name};
        file.name = name;
        files.push_back(file);
    }
    QWidget window;
    auto* pill = new AttachmentsPill(files, false, kit.metrics(), [] {}, &window, &kit);
    pill->move(40, 20);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(pill->toolTip().isEmpty());
    kit::TooltipController* tip = kit::tooltipControllerOf(pill);
    ASSERT_TRUE(tip);
    tip->pointerEntered();
    ASSERT_TRUE(testing::waitUntil([&] { return tip->isVisible(); }, 30s));
    kit::TooltipBubble* bubble = kit::tooltipBubbleOf(pill);
    ASSERT_TRUE(bubble);
    const QRect shown = bubble->geometry();
    const QRect at(pill->mapToGlobal(QPoint(0, 0)), pill->size());
    EXPECT_GE(shown.top(), at.bottom()) << "under the pill";
    EXPECT_NEAR(shown.center().x(), at.center().x(), 1);
    kit::TooltipBubble oneLine(*kit::TooltipLabel::text(QStringLiteral("report.pdf")), kit);
    EXPECT_GT(bubble->sizeHint().height(), oneLine.sizeHint().height()) << "two names, two lines";
    tip->pressed();
    EXPECT_TRUE(tip->isVisible()) << "a press leaves it";
    tip->pointerLeft();
}

// The ring's 2-point stroke is centred on the circle of its 14-point frame (ink from 6 to 8
// points out), and the composer's hover chrome lights behind the gauge under the pointer.
TEST(AIChatWindow, TheContextRingIsCentredOnItsFrameAndHasTheHoverChrome)
{
    kit::Motion::setAnimationsEnabled(false);
    WindowFixture f;
    ContextRing* gauge = f.content->detail()->contextGauge();
    ASSERT_TRUE(gauge);
    gauge->setRing(0, Qt::red, Qt::black);
    const auto alphaAt = [&](QPoint at) {
        QImage image(gauge->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        gauge->render(&image, {}, {}, QWidget::DrawChildren);
        return qAlpha(image.pixel(at));
    };
    // Centre (14, 14): the pixel from 7 to 8 out lies on the stroke, the one from 4 to 5 inside it.
    EXPECT_GT(alphaAt({21, 14}), 150);
    EXPECT_GT(alphaAt({6, 14}), 150);
    EXPECT_EQ(alphaAt({18, 14}), 0);
    EXPECT_EQ(alphaAt({2, 2}), 0) << "no chrome at rest";
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(gauge, &enter);
    EXPECT_EQ(gauge->hoverAmount(), 1.0);
    EXPECT_GT(alphaAt({2, 14}), 0) << "the chrome lights behind the ring";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(gauge, &leave);
    EXPECT_EQ(gauge->hoverAmount(), 0.0);
    kit::Motion::setAnimationsEnabled(true);
}

// The suggestions row rides the input area's spring (0.5 s, damping 0.85) in and out, and the
// context card fades; both are stepped here by hand through their own time.
TEST(AIChatWindow, TheSuggestionsRideTheInputSpringAndTheCardFades)
{
    WindowFixture f;
    ChatSuggestionChips* chips = f.content->detail()->suggestions();
    auto* spring = f.content->detail()->findChild<QVariantAnimation*>(QStringLiteral("ChatInputSpring"));
    auto* fade = f.content->detail()->findChild<QVariantAnimation*>(QStringLiteral("ContextCardFade"));
    ASSERT_TRUE(spring && fade);
    const kit::Spring expected{0.5, 0.85};
    EXPECT_EQ(spring->duration(), int(std::lround(1000 * expected.settlingDuration())));

    f.ask(QStringLiteral("Capital?"));
    f.provider->streams.front()->post(AIStreamEvent::makeText(QStringLiteral("Which?\n```choices\n- Paris\n- Rome\n```")));
    QCoreApplication::processEvents();
    f.stream(QString());
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    spring->pause();
    const int full = chips->sizeHint().height();
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(chips->graphicsEffect());
    ASSERT_TRUE(opacity);
    // Each step of the clock puts the row where the spring is at that time, overshoot included.
    double highest = 0;
    for (const double seconds : {0.05, 0.15, 0.3, 0.45, 0.6}) {
        spring->setCurrentTime(int(seconds * 1000));
        const double progress = expected.value(seconds);
        EXPECT_NEAR(chips->maximumHeight(), full * progress, 1.0) << seconds;
        EXPECT_NEAR(opacity->opacity(), std::min(progress, 1.0), 0.01) << seconds;
        highest = std::max(highest, progress);
    }
    EXPECT_GT(highest, 1.0) << "a damping of 0.85 overshoots";
    spring->setCurrentTime(spring->duration());
    EXPECT_TRUE(chips->isVisible());
    EXPECT_EQ(opacity->opacity(), 1.0);

    // Typing takes it away on the same spring, from where it was.
    f.chat().setDraft(QStringLiteral("x"));
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    spring->pause();
    spring->setCurrentTime(int(0.15 * 1000));
    EXPECT_NEAR(chips->maximumHeight(), full * (1 - expected.value(0.15)), 1.0);
    EXPECT_TRUE(chips->isVisible());
    spring->setCurrentTime(spring->duration());
    EXPECT_FALSE(chips->isVisible());

    // The card fades in and out, and is gone only once faded.
    QWidget* card = f.content->detail()->contextCard();
    auto* cardOpacity = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    ASSERT_TRUE(cardOpacity);
    f.content->detail()->setContextCardShown(true);
    fade->pause();
    EXPECT_TRUE(card->isVisible());
    fade->setCurrentTime(0);
    EXPECT_EQ(cardOpacity->opacity(), 0.0);
    fade->setCurrentTime(fade->duration() / 2);
    EXPECT_GT(cardOpacity->opacity(), 0.2);
    EXPECT_LT(cardOpacity->opacity(), 0.8);
    fade->setCurrentTime(fade->duration());
    EXPECT_EQ(cardOpacity->opacity(), 1.0);
    f.content->detail()->setContextCardShown(false);
    fade->pause();
    fade->setCurrentTime(fade->duration() / 2);
    EXPECT_TRUE(card->isVisible());
    fade->setCurrentTime(fade->duration());
    EXPECT_FALSE(card->isVisible());
}

// A composer control's hover fill eases in over 0.12 s as the pointer enters, and out as it leaves.
// The controls are exactly 28 high with 8 at each side of a label that has a title or a chevron
// (an icon alone is a 28 square); their hover chrome is a rounded rectangle of radius 8 with
// continuous corners, easing in and out over 0.12 s, and that shape alone takes presses.
TEST(AIChatWindow, ComposerControlsAre28HighWithTheirPaddingAndContinuousHoverChrome)
{
    WindowFixture f;
    f.settings.setWebSearchEnabled(true);
    f.settle();
    QCoreApplication::processEvents();
    AIChatDetailView* detail = f.content->detail();
    const auto render = [](QToolButton* control) {
        QImage image(control->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        control->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    // The first and last columns holding ink.
    const auto inkedSpan = [](const QImage& image) {
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 20) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return std::pair{left, right};
    };
    for (QToolButton* control : {detail->addMenu(), detail->dictationButton()}) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        EXPECT_EQ(control->size(), QSize(28, 28)) << control->objectName().toStdString();
    }
    for (QToolButton* control : {detail->presetPicker(), detail->webSearchPill(), detail->modelPicker(), detail->reasoningPicker()}) {
        const std::string name = control->objectName().toStdString();
        ASSERT_TRUE(control->isVisible()) << name;
        EXPECT_EQ(control->height(), 28) << name;
        const auto [left, right] = inkedSpan(render(control));
        EXPECT_GE(left, 8) << name << ": 8 before the label";
        EXPECT_LE(left, 11) << name;
        EXPECT_LE(right, control->width() - 9) << name << ": 8 after it";
        EXPECT_GE(right, control->width() - 12) << name;
    }
    QToolButton* pill = detail->webSearchPill();
    pill->setToolButtonStyle(Qt::ToolButtonIconOnly);
    EXPECT_EQ(pill->sizeHint(), QSize(28, 28)) << "the compact pill is its symbol's square";
    pill->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The fill eases in over 0.12 s and out again.
    QToolButton* model = detail->modelPicker();
    auto* chrome = model->findChild<QVariantAnimation*>(QStringLiteral("ComposerHoverChrome"));
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->duration(), 120);
    const QImage idle = render(model);
    const QPoint inside(3, 14);
    EXPECT_EQ(qAlpha(idle.pixel(inside)), 0);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(model, &enter);
    ASSERT_EQ(chrome->state(), QAbstractAnimation::Running);
    chrome->pause();
    chrome->setCurrentTime(40);
    const int partway = qAlpha(render(model).pixel(inside));
    chrome->setCurrentTime(120);
    const QImage lit = render(model);
    const int hovered = qAlpha(lit.pixel(inside));
    EXPECT_GT(partway, 0);
    EXPECT_LT(partway, hovered);
    EXPECT_NEAR(hovered, 0.08 * 255, 2) << "the hover fill, black at 8 % in the light appearance";
    // Its corner follows the continuous outline, not a circular one.
    const QRectF frame(model->rect());
    const auto outline = [&](const QPainterPath& path) {
        QImage image(model->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
        return image;
    };
    QPainterPath circular;
    circular.addRoundedRect(frame, 8, 8);
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                count += std::abs(qAlpha(lit.pixel(x, y)) - qAlpha(reference.pixel(x, y)) * hovered / 255) > 3;
        return count;
    };
    const int continuousMisses = misses(outline(continuousRoundedRect(frame, 8)));
    EXPECT_LT(continuousMisses, misses(outline(circular)));
    EXPECT_LE(continuousMisses, 2);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(model, &leave);
    chrome->setCurrentTime(120);
    EXPECT_EQ(render(model), idle);

    // A press in the corner outside the rounded rectangle does nothing; inside it acts.
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(f.settings.webSearchEnabled());
    QTest::mouseClick(pill, Qt::LeftButton, {}, QPoint(3, 14));
    EXPECT_FALSE(f.settings.webSearchEnabled());
}

// Many staged files scroll sideways in the chips row, without scroll bars, instead of widening
// the composer or squeezing the chips; a plain wheel scrolls them too.
TEST(AIChatWindow, ManyChipsScrollInsteadOfWideningTheComposer)
{
    WindowFixture f;
    f.content->splitter()->setSizes({240, 440});
    f.window->resize(680, 660);
    QCoreApplication::processEvents();
    AIChatDetailView* detail = f.content->detail();
    QWidget* composer = detail->findChild<QWidget*>(QStringLiteral("AIChatComposer"));
    auto* row = detail->findChild<QScrollArea*>(QStringLiteral("ComposerChipsRow"));
    ASSERT_TRUE(composer && row);
    EXPECT_FALSE(row->isVisible()) << "no chips, no row";
    const auto stage = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ChatAttachment file;
            file.id = QUuid::createUuid();
            const QString name = QStringLiteral("quarterly-notes-%1.txt").arg(i);
            file.document = AIDocument{"notes", QStringLiteral("text/plain"), name};
            file.name = name;
            f.chat().addAttachment(file);
        }
        f.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    stage(1);
    ASSERT_TRUE(row->isVisible());
    const int width = composer->width();
    const int minimum = detail->minimumSizeHint().width();
    EXPECT_EQ(row->horizontalScrollBar()->maximum(), 0) << "one chip fits";
    stage(int(kMaxMessageAttachments) - 1);
    const QList<AttachmentChip*> chips = row->findChildren<AttachmentChip*>();
    ASSERT_EQ(chips.size(), qsizetype(kMaxMessageAttachments));
    EXPECT_EQ(composer->width(), width);
    EXPECT_EQ(detail->minimumSizeHint().width(), minimum);
    for (AttachmentChip* chip : chips)
        EXPECT_EQ(chip->width(), chip->sizeHint().width()) << "a chip keeps its width";
    EXPECT_EQ(row->height(), chips.front()->height());
    QScrollBar* bar = row->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the row scrolls";
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(row->verticalScrollBar()->isVisible());
    const QPointF at(row->width() / 2.0, row->height() / 2.0);
    QWheelEvent wheel(at, row->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(row->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "a plain wheel scrolls the chips";
}

// A staged file's chip takes the new appearance and interface size while the window stays open:
// its name is not left in the other appearance's ink, nor its cross at the old size.
TEST(AIChatWindow, StagedChipsFollowTheAppearanceAndTheInterfaceSize)
{
    WindowFixture f;
    ChatAttachment file;
    file.id = QUuid::createUuid();
    file.document = AIDocument{"notes", QStringLiteral("text/plain"), QStringLiteral("notes.txt")};
    file.name = QStringLiteral("notes.txt");
    f.chat().addAttachment(file);
    f.settle();
    const auto chip = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QList<AttachmentChip*> chips = f.content->detail()->findChildren<AttachmentChip*>();
        return chips.size() == 1 ? chips.front() : nullptr;
    };
    const auto nameInk = [](AttachmentChip* c) {
        return c->findChild<QLabel*>(QStringLiteral("AttachmentChipName"))->palette().color(QPalette::WindowText).lightness();
    };
    ASSERT_TRUE(chip());
    const int light = nameInk(chip());
    const QColor restingCross = chip()->crossColor();
    f.kit.setAppearance(kit::Appearance::dark);
    ASSERT_TRUE(chip());
    EXPECT_GT(nameInk(chip()) - light, 100);
    EXPECT_NE(chip()->crossColor(), restingCross);
    EXPECT_EQ(chip()->removeButton()->size(), QSize(14, 14));
    f.kit.setInterfaceSize(kit::InterfaceSize::larger);
    ASSERT_TRUE(chip());
    EXPECT_EQ(chip()->removeButton()->size(), QSize(17, 17));
}

// With animations off in Settings, the window's motions are skipped: each change lands at once.
TEST(AIChatWindow, WithAnimationsOffNothingMoves)
{
    kit::Motion::setAnimationsEnabled(false);
    WindowFixture f;
    f.settings.setWebSearchEnabled(true);
    f.content->detail()->setContextCardShown(true);
    f.chat().setDraft(QStringLiteral("x"));
    for (QVariantAnimation* motion : f.content->findChildren<QVariantAnimation*>())
        EXPECT_NE(motion->state(), QAbstractAnimation::Running) << motion->objectName().toStdString();
    EXPECT_TRUE(f.content->detail()->webSearchPill()->isVisible());
    EXPECT_TRUE(f.content->detail()->contextCard()->isVisible());
    f.content->detail()->setContextCardShown(false);
    EXPECT_FALSE(f.content->detail()->contextCard()->isVisible());
    kit::Motion::setAnimationsEnabled(true);
}

// The send button eases out over 0.12 s into its look for a draft it can send, and back.
TEST(AIChatWindow, TheSendButtonEasesIntoItsActiveLook)
{
    WindowFixture f;
    auto* fade = f.content->detail()->findChild<QVariantAnimation*>(QStringLiteral("ChatSendFade"));
    auto* send = f.content->detail()->findChild<QToolButton*>(QStringLiteral("ChatSendButton"));
    ASSERT_TRUE(fade && send);
    EXPECT_EQ(fade->duration(), 120);
    const QString idle = send->styleSheet();
    f.chat().setDraft(QStringLiteral("x"));
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    fade->pause();
    fade->setCurrentTime(0);
    EXPECT_EQ(send->styleSheet(), idle);
    fade->setCurrentTime(30);
    const QString early = send->styleSheet();
    fade->setCurrentTime(120);
    const QString active = send->styleSheet();
    EXPECT_NE(early, idle);
    EXPECT_NE(early, active);
    EXPECT_NE(active, idle);
    EXPECT_TRUE(send->isEnabled());
    f.chat().setDraft(QString());
    EXPECT_FALSE(send->isEnabled());
    fade->setCurrentTime(fade->duration());
    EXPECT_EQ(send->styleSheet(), idle);
}

// The controls' titles are in the callout style at the interface size, while the text typed
// keeps the desktop's body size.
TEST(AIChatWindow, ControlTitlesAreInTheCalloutStyleAtTheInterfaceSize)
{
    for (const auto size : {kit::InterfaceSize::standard, kit::InterfaceSize::larger}) {
        WindowFixture f(kit::Appearance::light, false, size);
        const QFont callout = f.kit.metrics().font(kit::DesignTokens::calloutFont);
        for (const char* name : {"AIPresetPicker", "WebSearchPill", "AIModelPicker", "AIReasoningPicker"}) {
            auto* control = f.content->detail()->findChild<QToolButton*>(QLatin1String(name));
            ASSERT_TRUE(control) << name;
            EXPECT_EQ(control->font().pointSizeF(), callout.pointSizeF()) << name;
        }
    }
}

// The pickers end in the control label's chevron, drawn in the dim ink (0.42 black in the light
// appearance), not the style's opaque menu arrow.
TEST(AIChatWindow, ThePickersEndInADimChevron)
{
    WindowFixture f;
    for (const char* name : {"AIPresetPicker", "AIModelPicker"}) {
        auto* picker = f.content->detail()->findChild<QToolButton*>(QLatin1String(name));
        ASSERT_TRUE(picker && picker->isVisible()) << name;
        QImage image(picker->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        picker->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        int strongest = 0, inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 14; x < image.width(); ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                strongest = std::max(strongest, alpha);
                inked += alpha > 20;
            }
        EXPECT_GT(inked, 3) << name << ": a chevron at the trailing end";
        EXPECT_LE(strongest, 120) << name << ": in the dim ink";
    }
}

// In a narrow window the model picker gives up width first, its title losing its middle, and
// once the whole row no longer fits the web-search pill shows only its symbol.
TEST(AIChatWindow, ANarrowComposerShortensThePickersThenThePill)
{
    WindowFixture f;
    AIConnection connection = f.settings.connections().front();
    const QString id = QStringLiteral("gpt-test-long-model-name-x");
    connection.models = {id};
    f.settings.saveConnection(connection);
    f.chat().setModel(AIModelSelection::api(connection.id, id));
    f.settings.setWebSearchEnabled(true);
    f.settle();
    AIChatDetailView* detail = f.content->detail();
    QToolButton* pill = detail->webSearchPill();
    auto* model = detail->findChild<QToolButton*>(QStringLiteral("AIModelPicker"));
    ASSERT_TRUE(pill && model);
    f.window->resize(1400, 660);
    QCoreApplication::processEvents();
    EXPECT_EQ(pill->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "the full row fits";
    EXPECT_GE(model->width(), model->sizeHint().width());
    // Drawn whole while it has its width: no letter of the title is given up.
    const auto inked = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 128;
        return count;
    };
    const int whole = inked(model);

    f.content->splitter()->setSizes({240, 440});
    f.window->resize(680, 660);
    QCoreApplication::processEvents();
    EXPECT_LE(detail->width(), 460) << "the composer narrows with the window";
    // Down to the narrowest column the row fits: the pickers' titles may lose all but their
    // ellipsis, and the other controls keep their whole widths.
    QWidget* composer = detail->findChild<QWidget*>(QStringLiteral("AIChatComposer"));
    EXPECT_LE(composer->minimumSizeHint().width(), composer->width());
    QToolButton* reasoning = detail->reasoningPicker();
    EXPECT_EQ(reasoning->width(), reasoning->sizeHint().width());
    EXPECT_EQ(pill->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_LT(model->width(), model->sizeHint().width()) << "the model picker gives up width";
    EXPECT_LT(inked(model), whole) << "its title loses its middle";
}

// The composer's glass has continuous corners of radius 20: its painted corner matches that
// outline and not a circular one.
TEST(AIChatWindow, TheComposerGlassHasContinuousCorners)
{
    WindowFixture f;
    AIChatDetailView* detail = f.content->detail();
    const QRectF composer(detail->findChild<QWidget*>(QStringLiteral("AIChatComposer"))->geometry());
    const auto covered = [&](const QPainterPath* outline) {
        QImage image(detail->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (!outline) {
            detail->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        } else {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(*outline, Qt::black);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawPath(*outline);
        }
        return image;
    };
    const QPainterPath continuous = continuousRoundedRect(composer, 20);
    QPainterPath circular;
    circular.addRoundedRect(composer, 20, 20);
    const QImage shown = covered(nullptr);
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        const QPoint corner = composer.topLeft().toPoint();
        for (int y = corner.y() - 1; y < corner.y() + 30; ++y)
            for (int x = corner.x() - 1; x < corner.x() + 30; ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    const int continuousMisses = misses(covered(&continuous));
    EXPECT_LT(continuousMisses, misses(covered(&circular)));
    EXPECT_EQ(continuousMisses, 0);
}

// The send button's circle alone takes the press, and its symbol is "arrow.up" at 13 or, while a
// reply streams, "stop.fill" at 10.
TEST(AIChatWindow, TheSendButtonTakesPressesInItsCircle)
{
    WindowFixture f;
    auto* send = f.content->detail()->findChild<QToolButton*>(QStringLiteral("ChatSendButton"));
    ASSERT_TRUE(send);
    EXPECT_EQ(send->iconSize(), QSize(13, 13));
    f.chat().setDraft(QStringLiteral("Hello"));
    QTest::mouseClick(send, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(f.chat().draft(), QStringLiteral("Hello")) << "a press in the square's corner sends nothing";
    EXPECT_TRUE(f.provider->streams.empty());
    QTest::mouseClick(send, Qt::LeftButton, {}, QPoint(14, 14));
    EXPECT_TRUE(f.chat().draft().isEmpty());
    ASSERT_TRUE(f.chat().isStreaming());
    f.settle(); // the symbols' replace effect has run
    EXPECT_EQ(send->iconSize(), QSize(10, 10)) << "the stop symbol while the reply streams";
}

// The last complete reply's suggested replies show above the composer while the draft is empty;
// choosing one sends it and leaves the draft alone.
TEST(AIChatWindow, SuggestedRepliesShowUnderTheLastReplyAndAChoiceIsSent)
{
    WindowFixture f;
    ChatSuggestionChips* chips = f.content->detail()->suggestions();
    ASSERT_TRUE(chips);
    f.ask(QStringLiteral("Capital?"));
    f.stream(QStringLiteral("Which one?"), false);
    EXPECT_FALSE(chips->isVisible()); // never while streaming
    f.provider->streams.front()->post(AIStreamEvent::makeText(QStringLiteral("\n```choices\n- Paris\n- Rome\n```")));
    QCoreApplication::processEvents();
    f.stream(QString());
    EXPECT_TRUE(chips->isVisible());
    EXPECT_EQ(chips->choices(), (QStringList{"Paris", "Rome"}));
    f.shot(QStringLiteral("suggestions-light"));

    // The row leaves and comes back on the input area's spring, so it is gone once that settles.
    f.chat().setDraft(QStringLiteral("typing"));
    EXPECT_TRUE(testing::waitUntil([&] { return !chips->isVisible(); }, 10s));
    f.chat().setDraft(QString());
    EXPECT_TRUE(chips->isVisible());
    f.settings.setChoicesEnabled(false);
    f.content->detail()->refresh();
    EXPECT_TRUE(testing::waitUntil([&] { return !chips->isVisible(); }, 10s));
    f.settings.setChoicesEnabled(true);
    f.content->detail()->refresh();

    f.provider->streams.clear();
    f.chat().setDraft(QString());
    f.settle();
    QTest::mouseClick(chips->chip(1), Qt::LeftButton);
    const auto& messages = f.chat().session().messages;
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 2].text, QStringLiteral("Rome"));
    EXPECT_TRUE(testing::waitUntil([&] { return !chips->isVisible(); }, 10s));
    EXPECT_TRUE(f.chat().draft().isEmpty());
}

// The suggestions sit 8 over the composer, in the same column: in a window wider than the
// 960-point column they start where the composer starts, not at the window's edge.
TEST(AIChatWindow, SuggestionsShareTheComposersColumn)
{
    WindowFixture f;
    f.window->resize(1600, 700);
    f.content->splitter()->setSizes({240, 1360});
    ChatSuggestionChips* chips = f.content->detail()->suggestions();
    f.ask(QStringLiteral("Capital?"));
    f.stream(QStringLiteral("Which one?"), false);
    f.provider->streams.front()->post(AIStreamEvent::makeText(QStringLiteral("\n```choices\n- Paris\n- Rome\n```")));
    QCoreApplication::processEvents();
    f.stream(QString());
    ASSERT_TRUE(testing::waitUntil([&] { return chips->isVisible() && chips->maximumHeight() == QWIDGETSIZE_MAX; }, 10s));
    AIChatDetailView* detail = f.content->detail();
    QWidget* composer = detail->findChild<QWidget*>(QStringLiteral("AIChatComposer"));
    ASSERT_TRUE(composer);
    QCoreApplication::processEvents();
    const QRect row = QRect(chips->mapTo(detail, QPoint(0, 0)), chips->size());
    EXPECT_GT(detail->width(), 960 + 40);
    EXPECT_EQ(composer->width(), 960);
    EXPECT_EQ(row.left(), composer->geometry().left());
    EXPECT_LE(row.width(), 960);
    EXPECT_EQ(composer->geometry().top() - (row.bottom() + 1), 8);
}

TEST(AIChatWindow, Screenshots)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        WindowFixture f(appearance);
        f.shot(QStringLiteral("empty") + suffix);
        f.ask(QStringLiteral("What is the integral of x squared from 0 to 1?"));
        f.stream(kReply, false);
        f.shot(QStringLiteral("streaming") + suffix);
        f.stream(QStringLiteral("Done."));
        f.content->findField()->setText(QStringLiteral("answer"));
        f.content->find().setQuery(QStringLiteral("answer"));
        f.content->detail()->setContextCardShown(true);
        f.shot(QStringLiteral("find-and-context") + suffix);
        const QImage image = f.window->grab().toImage();
        EXPECT_GT(testing::distinctColours(image), 50);
    }
}

// The palette's AI screen: Return sends the query and empties it, stops a streaming reply, and
// the content follows the Quick AI chat.
TEST(AIScreen, ReturnSendsOrStopsAndTheContentFollowsTheChat)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        WindowFixture f(appearance);
        PaletteState palette{f.scheduler};
        AIScreen screen({&f.coordinator, &palette, &f.kit, [](const QString&) { return true; }, [] {}, {}});
        QWidget host;
        host.resize(750, 474);
        auto* layout = new QVBoxLayout(&host);
        QWidget* content = screen.content(&host, 0, ScrollIntent{});
        layout->addWidget(content);
        host.show();
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        host.grab().save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + QStringLiteral("/ai-screen-empty") + suffix + QStringLiteral(".png"));

        EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Send"));
        int footerChanges = 0;
        const Subscription footer = screen.observeFooter([&] { ++footerChanges; });
        palette.setQuery(QStringLiteral("   "));
        screen.activate(0);
        EXPECT_EQ(palette.query(), QStringLiteral("   ")) << "a refused send keeps the query";
        palette.setQuery(QStringLiteral("What is $e^{i\\pi}$?"));
        screen.activate(0);
        EXPECT_TRUE(palette.query().isEmpty());
        AIChatState& quick = f.chats.quickAI();
        ASSERT_TRUE(quick.isStreaming());
        EXPECT_EQ(screen.primaryActionTitle(), QStringLiteral("Stop"));
        f.provider->streams.front()->post(AIStreamEvent::makeText(kReply));
        QCoreApplication::processEvents();
        f.scheduler.advance(50ms);
        auto* transcript = content->findChild<ChatTranscriptView*>();
        ASSERT_TRUE(transcript);
        EXPECT_TRUE(testing::waitUntil([&] { return transcript->rows().size() == 2; }, 5s));
        testing::spinFor(100ms);
        host.grab().save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + QStringLiteral("/ai-screen-streaming") + suffix + QStringLiteral(".png"));
        screen.activate(0);
        EXPECT_FALSE(quick.isStreaming()) << "Return while streaming stops the reply";
        EXPECT_EQ(footerChanges, 2) << "the footer follows the reply's start and end";
        EXPECT_TRUE(f.chats.window().session().messages.empty()) << "the window's chat is another one";
    }
}

// Handing the palette chat to the window leaves the palette a new chat: the palette's view shows
// that one from then on, and it asks for the back ends each time it is shown.
TEST(AIScreen, TheChatViewFollowsTheNewPaletteChatAfterAHandOver)
{
    WindowFixture f;
    PaletteState palette{f.scheduler};
    palette.reset(PaletteMode::ai);
    int appeared = 0;
    AIScreenServices services;
    services.coordinator = &f.coordinator;
    services.palette = &palette;
    services.kit = &f.kit;
    services.writeText = [](const QString&) { return true; };
    services.onAppear = [&] { ++appeared; };
    AIScreen screen(services);
    QWidget host;
    host.resize(750, 474);
    auto* layout = new QVBoxLayout(&host);
    QWidget* content = screen.content(&host, 0, ScrollIntent{});
    layout->addWidget(content);
    host.show();
    EXPECT_EQ(appeared, 1);

    const auto answer = [&](const QString& question, const QString& reply) {
        palette.setQuery(question);
        screen.activate(0);
        ASSERT_TRUE(f.chats.quickAI().isStreaming());
        std::shared_ptr<AIEventStream> stream;
        for (std::size_t i = 0; i < f.provider->requests.size(); ++i)
            if (f.provider->requests[i].conversationID == f.chats.quickAI().session().id)
                stream = f.provider->streams[i];
        ASSERT_TRUE(stream);
        stream->post(AIStreamEvent::makeText(reply));
        stream->post(AIStreamEvent::makeFinished());
        stream->postEnd();
        QCoreApplication::processEvents();
        f.scheduler.advance(50ms);
        ASSERT_TRUE(testing::waitUntil([&] { return !f.chats.quickAI().isStreaming(); }));
    };
    const auto shownQuestion = [&]() -> QString {
        auto* transcript = content->findChild<ChatTranscriptView*>();
        if (!transcript || !transcript->isVisible() || transcript->rows().empty())
            return {};
        return transcript->rows().front()->message().text;
    };
    answer(QStringLiteral("First question"), QStringLiteral("One."));
    EXPECT_EQ(shownQuestion(), QStringLiteral("First question"));
    ASSERT_TRUE(f.chats.continueInWindow(QString()));
    EXPECT_EQ(f.chats.window().session().messages.size(), 2u);
    EXPECT_TRUE(testing::waitUntil([&] { return shownQuestion().isEmpty(); }, 5s)) << "the new palette chat is empty";
    answer(QStringLiteral("Second question"), QStringLiteral("Two."));
    EXPECT_TRUE(testing::waitUntil([&] { return shownQuestion() == QStringLiteral("Second question"); }, 5s))
        << shownQuestion().toStdString();

    host.hide();
    host.show();
    EXPECT_EQ(appeared, 2);
}

// The palette keeps its chat view between showings: an empty chat's placeholder takes a
// light/dark switch made while the view is kept, as the transcript does.
TEST(AIScreen, TheEmptyStateFollowsALightDarkSwitch)
{
    WindowFixture f(kit::Appearance::light);
    PaletteState palette{f.scheduler};
    AIScreen screen({&f.coordinator, &palette, &f.kit, [](const QString&) { return true; }, [] {}, {}});
    QWidget host;
    host.resize(750, 474);
    auto* layout = new QVBoxLayout(&host);
    QWidget* content = screen.content(&host, 0, ScrollIntent{});
    layout->addWidget(content);
    host.show();
    auto* empty = content->findChild<AIEmptyState*>();
    ASSERT_TRUE(empty);
    const int light = empty->messageLabel()->palette().color(QPalette::WindowText).lightness();
    f.kit.setAppearance(kit::Appearance::dark);
    EXPECT_GT(empty->messageLabel()->palette().color(QPalette::WindowText).lightness() - light, 100);
}

// The palette header on the AI screen: the model button always, the reasoning button only while
// the model has efforts to choose from; each toggles its own menu and shows it open, and a render
// updates the buttons it made before.
TEST(AIScreen, HeaderButtonsFollowTheModelAndToggleTheirMenus)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        WindowFixture f(appearance);
        PaletteState palette{f.scheduler};
        palette.reset(PaletteMode::ai);
        std::optional<OpenMenu::Kind> open;
        std::vector<OpenMenu::Kind> toggled;
        AIScreenServices services;
        services.coordinator = &f.coordinator;
        services.palette = &palette;
        services.kit = &f.kit;
        services.isMenuOpen = [&](OpenMenu::Kind kind) { return open == kind; };
        services.toggleMenu = [&](OpenMenu::Kind kind) {
            toggled.push_back(kind);
            open = open == kind ? std::nullopt : std::optional(kind);
        };
        AIScreen screen(services);
        QWidget host;
        host.setPalette(f.window->palette());
        host.resize(750, 474);
        auto* column = new QVBoxLayout(&host);
        auto* header = new QHBoxLayout;
        auto* field = new QLineEdit(QStringLiteral("How far is the moon?"), &host);
        field->setFrame(false);
        header->addWidget(field, 1);
        QWidget* control = screen.headerControl(&host, nullptr);
        ASSERT_TRUE(control);
        header->addWidget(control);
        column->addLayout(header);
        column->addWidget(screen.content(&host, 0, ScrollIntent{}), 1);
        host.show();

        auto* model = control->findChild<kit::HeaderMenuButton*>(QStringLiteral("AIModelButton"));
        auto* reasoning = control->findChild<kit::HeaderMenuButton*>(QStringLiteral("AIReasoningButton"));
        ASSERT_TRUE(model && reasoning);
        EXPECT_EQ(model->accessibleName(), f.coordinator.modelTitle(f.coordinator.currentModel(f.chats.quickAI()),
                                                                     f.coordinator.modelOptions()));
        EXPECT_EQ(model->toolTip(), QStringLiteral("Switch AI model  Ctrl+P"));
        EXPECT_TRUE(reasoning->isHidden()) << "the model has no efforts";

        model->click();
        EXPECT_EQ(toggled, std::vector{OpenMenu::Kind::aiModel});
        EXPECT_EQ(screen.headerControl(&host, control), control) << "a render keeps the buttons";
        EXPECT_TRUE(testing::waitUntil([&] { return model->chevronAngle() > 3.1; }, 5s)) << "the open menu turns the chevron";
        model->click();
        EXPECT_FALSE(open);
        screen.headerControl(&host, control);
        EXPECT_TRUE(testing::waitUntil([&] { return model->chevronAngle() < 0.01; }, 5s));

        AIConnection connection = f.settings.connections().front();
        connection.setReasoningEfforts({QStringLiteral("low"), QStringLiteral("high")}, QStringLiteral("gpt-test"));
        f.settings.saveConnection(connection);
        f.chats.quickAI().setModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-test"), QStringLiteral("high")));
        screen.headerControl(&host, control);
        EXPECT_FALSE(reasoning->isHidden());
        EXPECT_EQ(reasoning->accessibleName(), QStringLiteral("High"));
        EXPECT_EQ(reasoning->toolTip(), QStringLiteral("Change reasoning effort"));
        reasoning->click();
        EXPECT_EQ(toggled.back(), OpenMenu::Kind::aiReasoning);
        screen.headerControl(&host, control);
        EXPECT_TRUE(testing::waitUntil([&] { return reasoning->chevronAngle() > 3.1; }, 5s));
        EXPECT_LT(model->chevronAngle(), 0.01) << "only the open menu's button shows open";

        // Without a services' kit there is nothing to draw the buttons with.
        AIScreenServices bare = services;
        bare.kit = nullptr;
        EXPECT_EQ(AIScreen(bare).headerControl(&host, nullptr), nullptr);

        testing::spinFor(100ms);
        const QString suffix = appearance == kit::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        host.grab().save(testing::screenshotFolder(QStringLiteral("ai-chat-window")) + QStringLiteral("/ai-screen-header") + suffix +
                         QStringLiteral(".png"));
    }
}

// Ctrl+Y pushes the chat history, so going back returns to the AI screen with its query.
TEST(AIScreen, ControlYOpensTheChatHistoryOnTheBackStack)
{
    WindowFixture f;
    PaletteState palette{f.scheduler};
    palette.reset(PaletteMode::ai);
    palette.setQuery(QStringLiteral("half typed"));
    AIScreen screen({&f.coordinator, &palette, &f.kit, [](const QString&) { return true; }, [] {}, {}});
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::controlX, 0));
    EXPECT_FALSE(screen.rowCommand(FavoriteSlot{1}, 0));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandY, 0));
    EXPECT_EQ(palette.mode(), PaletteMode::aiHistory);
    ASSERT_TRUE(palette.pop(false));
    EXPECT_EQ(palette.mode(), PaletteMode::ai);
    EXPECT_EQ(palette.query(), QStringLiteral("half typed"));
}

// The AI screen's action menu follows the chat: its rows while empty, streaming, answered and
// with a staged file; the chords do what the rows do.
TEST(AIScreen, TheActionMenuAndChordsFollowThePaletteChat)
{
    WindowFixture f;
    PaletteState palette{f.scheduler};
    palette.reset(PaletteMode::ai);
    int handedOver = 0;
    int copied = 0;
    int menusOpened = 0;
    AIScreen screen({&f.coordinator, &palette, &f.kit, [](const QString&) { return true; },
                     [&f] { ++f.settingsOpened; }, {}, [&] { ++handedOver; }, [&] { ++copied; }, [&] { ++menusOpened; }, {}});
    const auto rows = [&] {
        QStringList titles;
        const auto menu = screen.actionMenuModel(0);
        for (const PopoverMenuItem& item : menu->items)
            titles << item.title + (item.startsSection ? QStringLiteral(" |") : QString());
        return titles;
    };
    const auto run = [&](const QString& title) {
        const auto menu = screen.actionMenuModel(0);
        for (const PopoverMenuItem& item : menu->items)
            if (item.title == title)
                return item.action();
        ADD_FAILURE() << title.toStdString();
    };
    AIChatState& quick = f.chats.quickAI();
    EXPECT_EQ(screen.actionMenuModel(0)->header, QStringLiteral("New Chat"));
    EXPECT_EQ(rows(), (QStringList{"Open AI Chat", "New Chat", "Chat History |", "AI Settings"}));
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandPeriod, 0)) << "nothing to stop";
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandR, 0)) << "nothing to regenerate";
    EXPECT_FALSE(screen.rowCommand(PaletteChordCommand::commandShiftC, 0)) << "nothing to copy";

    palette.setQuery(QStringLiteral("Name a prime"));
    screen.activate(0);
    ASSERT_TRUE(quick.isStreaming());
    EXPECT_EQ(screen.actionMenuModel(0)->header, QStringLiteral("Name a prime"));
    EXPECT_EQ(rows(), (QStringList{"Stop Response", "Continue in AI Chat", "New Chat", "Chat History |", "AI Settings"}));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandPeriod, 0));
    EXPECT_FALSE(quick.isStreaming());

    palette.setQuery(QStringLiteral("Another"));
    screen.activate(0);
    // Stop ended the naming request too, so this question names the chat again beside its reply.
    std::shared_ptr<AIEventStream> reply;
    for (std::size_t i = 0; i < f.provider->requests.size(); ++i)
        if (f.provider->requests[i].conversationID)
            reply = f.provider->streams[i];
    ASSERT_TRUE(reply);
    reply->post(AIStreamEvent::makeText(QStringLiteral("Seven.")));
    reply->post(AIStreamEvent::makeFinished());
    reply->postEnd();
    QCoreApplication::processEvents();
    f.scheduler.advance(50ms);
    ASSERT_TRUE(testing::waitUntil([&] { return !quick.isStreaming(); }));
    ChatAttachment file;
    file.id = QUuid::createUuid();
    file.document = AIDocument{"notes", QStringLiteral("text/plain"), QStringLiteral("notes.txt")};
    file.name = QStringLiteral("notes.txt");
    EXPECT_FALSE(screen.headerAccessory(0, std::nullopt)) << "no pill while nothing is staged";
    quick.addAttachment(file);
    // The header shows the staged file after the question; its pill opens their menu.
    auto accessory = screen.headerAccessory(0, std::nullopt);
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->placement, PaletteHeaderAccessory::Placement::afterQuery);
    EXPECT_EQ(accessory->width, 32);
    QWidget header;
    QWidget* pillRow = accessory->view(&header);
    auto* pill = pillRow->findChild<AttachmentsPill*>();
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->names(), QStringLiteral("notes.txt"));
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Attached notes.txt"));
    {
        // A screen reader meets a button it can press.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(pill);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::Button);
        QAccessibleActionInterface* actions = node->actionInterface();
        ASSERT_TRUE(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(testing::waitUntil([&] { return menusOpened == 1; }, 5s)) << "the press opens the attachments menu";
        menusOpened = 0;
    }
    EXPECT_EQ(AttachmentsPill::glyphSymbol(file), QStringLiteral("doc.plaintext"));
    EXPECT_EQ(menusOpened, 0);
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_EQ(menusOpened, 1);
    // The largest interface size scales the pill and its gap: 10 + 22 + 2 × 4.
    f.kit.setInterfaceSize(kit::InterfaceSize::larger);
    const auto larger = screen.headerAccessory(0, std::nullopt);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->width, 40);
    auto* largerPill = larger->view(&header)->findChild<AttachmentsPill*>();
    ASSERT_TRUE(largerPill);
    EXPECT_EQ(largerPill->width(), 30);
    f.kit.setInterfaceSize(kit::InterfaceSize::standard);
    EXPECT_EQ(rows(), (QStringList{"Continue in AI Chat", "New Chat", "Regenerate Response", "Copy Last Response |",
                                   "Remove Attachments", "Chat History |", "AI Settings"}));
    run(QStringLiteral("Remove Attachments"));
    EXPECT_TRUE(quick.pendingAttachments().empty());
    run(QStringLiteral("Copy Last Response"));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandShiftC, 0));
    EXPECT_EQ(copied, 2);
    run(QStringLiteral("Continue in AI Chat"));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandJ, 0));
    EXPECT_EQ(handedOver, 2);
    run(QStringLiteral("AI Settings"));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandOptionComma, 0));
    EXPECT_EQ(f.settingsOpened, 2);

    const std::size_t streams = f.provider->streams.size();
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandR, 0));
    EXPECT_TRUE(quick.isStreaming());
    EXPECT_EQ(f.provider->streams.size(), streams + 1) << "regenerating asks again";
    const QUuid reset = palette.resetToken();
    palette.setQuery(QStringLiteral("left over"));
    EXPECT_TRUE(screen.rowCommand(PaletteChordCommand::commandN, 0));
    EXPECT_FALSE(quick.isStreaming());
    EXPECT_TRUE(quick.session().messages.empty());
    EXPECT_TRUE(palette.query().isEmpty());
    EXPECT_NE(palette.resetToken(), reset);
    run(QStringLiteral("Chat History"));
    EXPECT_EQ(palette.mode(), PaletteMode::aiHistory);
}

} // namespace
} // namespace kv

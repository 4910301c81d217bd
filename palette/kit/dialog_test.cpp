#include "palette/kit/dialog_request.h"
#include "palette/kit/ui/dialog_async.h"
#include "palette/kit/ui/dialog_panel.h"
#include "palette/kit/ui/form_text_area.h"
#include "palette/kit/ui/tooltip_bubble.h"
#include "testing/manual_clock.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

TEST(DialogKeys, MappingTable)
{
    struct Case { int key; bool ctrl; bool shift; bool composing; DialogKeyFlags flags; std::optional<DialogKey> expected; };
    const DialogKeyFlags none{};
    const DialogKeyFlags volume{true, false, false};
    const DialogKeyFlags snippet{false, true, false};
    const DialogKeyFlags clipboard{false, false, true};
    const Case cases[] = {
        {Qt::Key_Return, false, false, false, none, DialogKey::confirm},
        {Qt::Key_Return, false, false, true, none, std::nullopt},          // input method composing
        {Qt::Key_Return, false, false, false, clipboard, std::nullopt},    // line break
        {Qt::Key_Return, true, false, false, clipboard, DialogKey::confirm},
        {Qt::Key_Enter, false, false, false, clipboard, DialogKey::confirm},
        {Qt::Key_Escape, false, false, true, none, DialogKey::cancel},
        {Qt::Key_Period, true, false, false, none, std::nullopt},          // no cancel key
        {Qt::Key_Tab, false, false, false, none, std::nullopt},
        {Qt::Key_Tab, false, false, false, snippet, DialogKey::tab},
        {Qt::Key_Backtab, false, true, false, snippet, DialogKey::backtab},
        {Qt::Key_Tab, false, false, true, snippet, std::nullopt},
        {Qt::Key_Left, false, false, false, none, std::nullopt},
        {Qt::Key_Left, false, false, false, volume, DialogKey::decrement},
        {Qt::Key_Down, false, false, false, volume, DialogKey::decrement},
        {Qt::Key_Up, false, false, false, volume, DialogKey::increment},
        {Qt::Key_Right, false, false, false, volume, DialogKey::increment},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapDialogKey({c.key, c.ctrl, c.shift, c.composing}, c.flags), c.expected) << std::hex << c.key;
    }
}

TEST(DialogKeys, VolumeSteps)
{
    const std::pair<double, bool> inputs[] = {{0.33, true}, {0, false}, {1, true}, {1.2, false}, {0.5, false}};
    const double expected[] = {0.4, 0, 1, 0.95, 0.45};
    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_NEAR(steppedVolume(inputs[i].first, inputs[i].second), expected[i], 1e-12) << i;
}

TEST(DialogLayout, WidthRadiusAndControlHeight)
{
    auto clip = std::make_shared<ClipboardEditState>();
    auto options = std::make_shared<SnippetArgumentsState>(std::vector<SnippetArgument>{{"a", {"x", "y"}}});
    auto free = std::make_shared<SnippetArgumentsState>(std::vector<SnippetArgument>{{"a", {"x"}}, {"b", {}}});
    auto empty = std::make_shared<SnippetArgumentsState>(std::vector<SnippetArgument>{});
    EXPECT_EQ(dialogWidth(std::monostate{}, 1.1), 319);
    EXPECT_EQ(dialogWidth(options, 1.2), 348);
    EXPECT_EQ(dialogWidth(empty, 1.0), 290);
    EXPECT_EQ(dialogWidth(free, 1.0), 420);
    EXPECT_EQ(dialogWidth(clip, 1.1), 462);
    EXPECT_EQ(dialogWidth(clip, 1.2), 504);
    EXPECT_EQ(dialogCornerRadius(1.2), 31);
    EXPECT_EQ(dialogControlHeight(1.0), 34);
    EXPECT_EQ(dialogControlHeight(1.1), 38);
    EXPECT_EQ(dialogControlHeight(1.2), 41);
}

TEST(DialogLayout, ButtonOrderRolesAndKeyCaps)
{
    using R = DialogAction::Role;
    DialogRequest r;
    r.actions = {{"Delete", R::destructive}, {"Cancel", R::cancel}};
    r.defaultIndex = 0;
    r.cancelIndex = 1;
    EXPECT_EQ(dialogButtonOrder(r.actions), (std::vector<int>{1, 0}));
    EXPECT_EQ(dialogButtonRole(r, 0), ModalButtonRole::destructive); // a destructive default stays red
    EXPECT_EQ(dialogButtonKeyCaps(r, 0), QStringList{"↵"});
    EXPECT_EQ(dialogButtonKeyCaps(r, 1), QStringList{"esc"});
    r.actions = {{"A", R::standard}, {"Cancel", R::cancel}, {"B", R::standard}};
    EXPECT_EQ(dialogButtonOrder(r.actions), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(dialogButtonRole(r, 0), ModalButtonRole::primary);
    r.cancelIndex = 0; // equal to the default: the default's caps win
    EXPECT_EQ(dialogButtonKeyCaps(r, 0), QStringList{"↵"});
    r.accessory = std::make_shared<ClipboardEditState>();
    EXPECT_EQ(dialogButtonKeyCaps(r, 0), (QStringList{"Ctrl", "↵"}));
}

TEST(DialogRequest, OutOfRangeIndicesNeverPickAnAction)
{
    using R = DialogAction::Role;
    DialogRequest r;
    r.actions = {{"Erase", R::destructive}, {"Keep", R::cancel}};
    r.defaultIndex = 5;
    r.cancelIndex = -3;
    EXPECT_EQ(r.resolvedDefaultIndex(), -1);
    EXPECT_EQ(r.resolvedCancelIndex(), 1); // the cancel-role action
    r.actions = {{"Erase", R::destructive}};
    EXPECT_EQ(r.resolvedCancelIndex(), -1);
}

TEST(SnippetArguments, FocusCyclesAndValues)
{
    SnippetArgumentsState s({{"name", {}}, {"tone", {"calm", "loud"}}, {"name", {}}});
    s.moveFocus(false);
    EXPECT_EQ(s.focusedIndex, 0);
    s.moveFocus(true);
    EXPECT_EQ(s.focusedIndex, 2);
    s.moveFocus(false);
    EXPECT_EQ(s.focusedIndex, 0);
    s.texts = {"first", "", "second"};
    s.choices = {0, 1, 0};
    const auto values = s.values();
    EXPECT_EQ(values.value("name"), "second"); // a later argument of the same name wins
    EXPECT_EQ(values.value("tone"), "loud");
    SnippetArgumentsState none({});
    none.moveFocus(false);
    EXPECT_EQ(none.focusedIndex, std::nullopt);
    EXPECT_TRUE(none.allArgumentsHaveOptions());
}

TEST(DialogPlacement, CentredAndRaised)
{
    const QRect frame(1920, 0, 1000, 1000);
    EXPECT_EQ(dialogOrigin(frame, QSize(290, 200)), QPoint(1920 + 355, 500 - 100 - 80));
}

struct DialogFixture : ::testing::Test {
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    KitEnvironment environment;
    std::vector<bool> presentation;
    DialogController controller{environment, scheduler, [this](bool shown) { presentation.push_back(shown); }};
    // An answered dialog's panel goes at the next turn of the event loop; its tooltips and typing
    // pause hold this test's scheduler, so it goes before the scheduler does, not in a later test.
    ~DialogFixture() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static DialogRequest twoButtons(int def = 0, int cancel = 1)
    {
        DialogRequest r;
        r.title = "Clear history?";
        r.message = "This cannot be undone.";
        r.symbol = "trash";
        r.tone = DialogTone::danger;
        r.actions = {{"Clear", DialogAction::Role::destructive}, {"Cancel", DialogAction::Role::cancel}};
        r.defaultIndex = def;
        r.cancelIndex = cancel;
        return r;
    }
};

TEST_F(DialogFixture, SecondRequestGetsItsCancelIndexAtOnce)
{
    std::optional<int> first, second;
    controller.present(twoButtons(), [&](int i) { first = i; });
    ASSERT_TRUE(controller.isPresenting());
    DialogRequest other = twoButtons(1, 0);
    controller.present(other, [&](int i) { second = i; });
    EXPECT_EQ(second, 0);
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(presentation, std::vector<bool>{true});
    // Escape ends the first with its own cancel index; later keys do nothing.
    ASSERT_TRUE(controller.panel()->handleKeyPress(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(presentation, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller.isPresenting());
}

// A question that no longer matters is taken away as its cancel action answers it.
TEST_F(DialogFixture, DismissAnswersWithTheCancelIndex)
{
    std::vector<int> answers;
    controller.dismiss();
    EXPECT_TRUE(presentation.empty()) << "nothing on screen, nothing to take away";
    controller.present(twoButtons(1, 0), [&](int i) { answers.push_back(i); });
    controller.dismiss();
    controller.dismiss();
    EXPECT_EQ(answers, std::vector<int>{0});
    EXPECT_EQ(presentation, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller.isPresenting());
}

TEST_F(DialogFixture, ReturnChoosesDefaultAndButtonsReportTheirIndex)
{
    std::optional<int> chosen;
    controller.present(twoButtons(), [&](int i) { chosen = i; });
    ASSERT_TRUE(controller.panel()->handleKeyPress(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(chosen, 0);

    chosen.reset();
    controller.present(twoButtons(), [&](int i) { chosen = i; });
    auto* view = controller.panel()->findChild<DialogView*>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->buttons().size(), 2);
    EXPECT_EQ(view->buttons()[0]->text(), "Cancel"); // cancel sits first
    view->buttons()[0]->click();
    EXPECT_EQ(chosen, 1);
}

// A question that comes up over the screen the user is typing in takes none of that typing as
// its answer: Return, Enter and Space that come on the heels of its showing, or of the key
// before them, choose nothing, the focused default button included; after a pause Return chooses
// as usual. A question shown otherwise takes Space on its focused button at once.
TEST_F(DialogFixture, KeysTypedAsAQuestionComesOverTypingDoNotAnswerIt)
{
    using namespace std::chrono_literals;
    std::optional<int> chosen;
    const auto defaultButton = [&]() -> QAbstractButton* {
        auto* view = controller.panel() ? controller.panel()->findChild<DialogView*>() : nullptr;
        return view ? view->buttons().value(1) : nullptr; // the default ("Clear") stands after Cancel
    };
    const auto typeKey = [&](int code, const QString& text) {
        QAbstractButton* button = defaultButton();
        ASSERT_NE(button, nullptr);
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(button, &release);
    };

    controller.present(twoButtons(), [&](int i) { chosen = i; });
    ASSERT_EQ(defaultButton()->text(), QStringLiteral("Clear"));
    typeKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(chosen, 0) << "a question shown otherwise takes Space on its button";

    chosen.reset();
    DialogRequest overTyping = twoButtons();
    overTyping.comesOverTyping = true;
    controller.present(overTyping, [&](int i) { chosen = i; });
    typeKey(Qt::Key_Space, QStringLiteral(" "));
    scheduler.advance(600ms);
    typeKey(Qt::Key_N, QStringLiteral("n"));
    scheduler.advance(600ms);
    typeKey(Qt::Key_Return, QStringLiteral("\r"));
    scheduler.advance(600ms);
    typeKey(Qt::Key_Enter, QStringLiteral("\r"));
    typeKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(chosen.has_value()) << "the typing answered the question with " << chosen.value_or(-1);
    ASSERT_TRUE(controller.isPresenting());

    scheduler.advance(1100ms);
    typeKey(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(chosen, 0);
}

// The keyboard reaching such a question late (a busy machine mapping it slowly) starts the pause
// from then: typing that went on under it meanwhile answers nothing as it arrives.
TEST_F(DialogFixture, AQuestionOverTypingThatTakesTheKeyboardLateStillHoldsTheTyping)
{
    using namespace std::chrono_literals;
    std::optional<int> chosen;
    DialogRequest overTyping = twoButtons();
    overTyping.comesOverTyping = true;
    controller.present(overTyping, [&](int i) { chosen = i; });
    DialogPanel* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    scheduler.advance(1500ms);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* view = panel->findChild<DialogView*>();
    ASSERT_NE(view, nullptr);
    QAbstractButton* button = view->buttons().value(1);
    ASSERT_NE(button, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(button, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(button, &release);
    EXPECT_FALSE(chosen.has_value()) << "a Space typed on as the question took the keyboard answered it";
    scheduler.advance(1100ms);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(chosen, 0);
}

// The text typed on as such a question comes reaches the field the user was typing in, in order,
// Backspace included; chords, Return and a pause's first key stay with the question.
TEST_F(DialogFixture, TheTextTypedAsAQuestionComesOverTypingReachesTheFieldUnderIt)
{
    using namespace std::chrono_literals;
    QLineEdit composer;
    composer.show();
    composer.activateWindow();
    composer.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&composer));
    ASSERT_EQ(QApplication::focusWidget(), &composer);

    std::optional<int> chosen;
    DialogRequest overTyping = twoButtons();
    overTyping.comesOverTyping = true;
    controller.present(overTyping, [&](int i) { chosen = i; });
    auto* view = controller.panel()->findChild<DialogView*>();
    ASSERT_NE(view, nullptr);
    QAbstractButton* button = view->buttons().value(1);
    ASSERT_NE(button, nullptr);
    const auto typeKey = [&](int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(button, &release);
        scheduler.advance(200ms);
    };
    for (const QChar c : QStringLiteral("say it agaim"))
        typeKey(c == u' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()), QString(c));
    typeKey(Qt::Key_Backspace, QString(QChar(8)));
    typeKey(Qt::Key_N, QStringLiteral("n"));
    typeKey(Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
    typeKey(Qt::Key_Return, QStringLiteral("\r"));
    typeKey(Qt::Key_Eacute, QStringLiteral("é"));
    EXPECT_EQ(composer.text(), QStringLiteral("say it againé"));
    EXPECT_FALSE(chosen.has_value());

    scheduler.advance(1100ms);
    typeKey(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(composer.text(), QStringLiteral("say it againé")) << "a key after the pause is the question's";
    typeKey(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(chosen, 0);
}

TEST_F(DialogFixture, AwaitableAnswersWithTheChoice)
{
    QCoro::Task<int> pending = presentDialog(controller, twoButtons());
    ASSERT_TRUE(controller.isPresenting());
    EXPECT_EQ(QCoro::waitFor(presentDialog(controller, twoButtons(1, 0))), 0); // refused: its own cancel
    QMetaObject::invokeMethod(controller.panel(), [this] { controller.handleKey(DialogKey::confirm); }, Qt::QueuedConnection);
    EXPECT_EQ(QCoro::waitFor(pending), 0);
}

TEST_F(DialogFixture, LongLabelsStackTheButtons)
{
    DialogRequest r = twoButtons();
    r.actions[0].title = "Remove every item from the history and its pinned entries";
    controller.present(r, [](int) {});
    auto* view = controller.panel()->findChild<DialogView*>();
    EXPECT_TRUE(view->buttonsStacked());
    controller.handleKey(DialogKey::cancel);
}

// An error output of a thousand lines scrolls inside the dialog: the panel stays about as tall as
// a short one and Return still answers.
TEST_F(DialogFixture, ALongMessageScrollsInsideTheDialog)
{
    controller.present(twoButtons(), [](int) {});
    const int shortHeight = controller.panel()->height();
    controller.handleKey(DialogKey::cancel);

    DialogRequest r = twoButtons();
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("line %1 of what the program said before it stopped").arg(i);
    r.message = lines.join('\n');
    std::optional<int> chosen;
    controller.present(r, [&](int i) { chosen = i; });
    EXPECT_LT(controller.panel()->height(), shortHeight + 400);
    auto* scroll = controller.panel()->findChild<QTextEdit*>(QStringLiteral("dialogMessage"));
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    ASSERT_TRUE(controller.panel()->handleKeyPress(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(chosen, 0);
}

// An address far wider than the dialog is broken inside itself onto lines that all fit, never
// cut at the dialog's edge, and the whole of it selects and copies as it was given.
TEST_F(DialogFixture, ALongAddressWrapsInsideTheDialogAndCopiesWhole)
{
    DialogRequest r = twoButtons();
    const QString address = QStringLiteral("https://example.com/") + QString(300, u'x') + QStringLiteral("?q=1");
    r.message = QStringLiteral("The desktop could not open %1.\n\nNo application handles it.").arg(address);
    controller.present(r, [](int) {});
    auto* message = controller.panel()->findChild<QTextEdit*>(QStringLiteral("dialogMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isReadOnly());
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(message->toPlainText(), *r.message);
    EXPECT_EQ(message->verticalScrollBar()->maximum(), 0) << "a few lines stand whole, without scrolling";
    const QRect inside = QRect(message->mapTo(controller.panel(), QPoint(0, 0)), message->size()) & controller.panel()->rect();
    EXPECT_EQ(inside.width(), message->width()) << "the text lies within the panel";
    EXPECT_LE(message->document()->idealWidth(), message->viewport()->width()) << "no line runs past the edge";
    EXPECT_GT(message->height(), 5 * QFontMetrics(message->font()).height()) << "the address takes several lines";
    message->selectAll();
    EXPECT_EQ(message->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'), *r.message);
}

TEST_F(DialogFixture, VolumeArrowsStepTheLevel)
{
    std::optional<float> result = -1.0f;
    controller.chooseVolume(0.33f, [&](std::optional<float> v) { result = v; });
    auto* panel = controller.panel();
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Up, Qt::NoModifier));
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Right, Qt::NoModifier));
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Return, Qt::NoModifier));
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(*result, 0.45f, 1e-6);
}

// The volume question's row: the speaker of the level, the slider and the level in per cent,
// following the slider and the arrow keys.
TEST_F(DialogFixture, TheVolumeRowShowsTheSpeakerAndThePercentOfItsLevel)
{
    struct EnglishDigits {
        QLocale kept;
        EnglishDigits() { QLocale::setDefault(QLocale::c()); }
        ~EnglishDigits() { QLocale::setDefault(kept); }
    } english;
    std::optional<float> result;
    controller.chooseVolume(0.49f, [&](std::optional<float> v) { result = v; });
    auto* panel = controller.panel();
    auto* row = panel->findChild<QWidget*>(QStringLiteral("volumeRow"));
    auto* percent = panel->findChild<QLabel*>(QStringLiteral("volumeLevelText"));
    auto* slider = panel->findChild<QSlider*>();
    ASSERT_TRUE(row && percent && slider);
    // The speaker is drawn in the row's leading 20 points, before the slider, and assistive
    // technology meets the slider and the per cent alone.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(accessible, nullptr);
    for (int i = 0; i < accessible->childCount(); ++i)
        EXPECT_FALSE(accessible->child(i)->text(QAccessible::Name).isEmpty() && accessible->child(i)->role() != QAccessible::Slider)
            << "an unnamed element in the volume row";
    const auto drawnSpeaker = [&] {
        QImage image(row->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < std::min(20, slider->geometry().left()); ++x)
                if (qAlpha(image.pixel(x, y)) > 100)
                    return true;
        return false;
    };
    const auto shows = [&](const char* symbol, const char* text) {
        EXPECT_EQ(row->property("symbol").toString(), QString::fromLatin1(symbol));
        EXPECT_TRUE(drawnSpeaker());
        EXPECT_EQ(percent->text(), QString::fromLatin1(text));
    };
    shows("speaker.wave.1.fill", "49%");
    slider->setValue(500);
    shows("speaker.wave.2.fill", "50%");
    slider->setValue(0);
    shows("speaker.slash.fill", "0%");
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Up, Qt::NoModifier));
    EXPECT_EQ(slider->value(), 50);
    shows("speaker.wave.1.fill", "5%");
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Return, Qt::NoModifier));
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(*result, 0.05f, 1e-6);
}

TEST_F(DialogFixture, ClipboardEditorTakesReturnAndSavesWithCtrlReturn)
{
    std::optional<QString> result;
    bool called = false;
    controller.editClipboardText("hello", [&](std::optional<QString> t) { called = true; result = t; });
    auto* panel = controller.panel();
    auto* area = panel->findChild<FormTextArea*>();
    ASSERT_TRUE(area);
    EXPECT_FALSE(panel->handleKeyPress(Qt::Key_Return, Qt::NoModifier));
    area->setPlainText("hello\nworld");
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_TRUE(called);
    EXPECT_EQ(result, "hello\nworld");
}

// A long entry scrolls in a box of fixed height, shown as code, instead of stretching the dialog.
TEST_F(DialogFixture, ClipboardEditorKeepsItsHeightAndScrollsALongEntry)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    controller.editClipboardText(lines.join(u'\n'), [](std::optional<QString>) {});
    auto* panel = controller.panel();
    panel->show();
    auto* backing = panel->findChild<QWidget*>(QStringLiteral("clipboardEditBacking"));
    ASSERT_TRUE(backing);
    EXPECT_EQ(backing->height(), int(std::lround(environment.scaled(180))));
    auto* area = backing->findChild<FormTextArea*>();
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->isCodeMode());
    EXPECT_EQ(area->accessibleName(), QStringLiteral("Clipboard entry"));
    auto* scroll = backing->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    controller.handleKey(DialogKey::cancel);
}

// Without snippet arguments Tab is the ordinary focus move: from the clipboard editor's text to
// the buttons and back, never stuck in the text.
TEST_F(DialogFixture, TabLeavesTheClipboardEditorForTheButtons)
{
    controller.editClipboardText("hello", [](std::optional<QString>) {});
    auto* panel = controller.panel();
    auto* area = panel->findChild<FormTextArea*>();
    ASSERT_TRUE(area);
    QApplication::setActiveWindow(panel);
    area->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(area->hasFocus());
    QTest::keyClick(area, Qt::Key_Tab);
    EXPECT_FALSE(area->hasFocus());
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    EXPECT_EQ(area->toPlainText(), "hello");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(area->hasFocus());
    controller.handleKey(DialogKey::cancel);
}

TEST_F(DialogFixture, SnippetTabCyclesArgumentsAndEscapeGivesNothing)
{
    bool called = false;
    std::optional<QMap<QString, QString>> values;
    controller.askSnippetArguments("Greeting", {{"name", {}}, {"mood", {"calm", "loud"}}},
                                   [&](auto v) { called = true; values = v; });
    auto* panel = controller.panel();
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_TRUE(panel->handleKeyPress(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(called);
    EXPECT_EQ(values, std::nullopt);
}

// Each option of a snippet argument is a row of its own to assistive technology: named by its
// text, in a list, selected while it is the chosen one.
TEST_F(DialogFixture, SnippetOptionsAreRowsToAssistiveTechnology)
{
    controller.askSnippetArguments("Greeting", {{"mood", {"calm", "loud", "quiet"}}}, [](auto) {});
    QWidget* list = nullptr;
    for (QWidget* w : controller.panel()->findChildren<QWidget*>())
        if (w->accessibleName() == QStringLiteral("Snippet argument mood") && w->focusPolicy() == Qt::StrongFocus)
            list = w;
    ASSERT_NE(list, nullptr);
    // With no screen reader here, an interface Qt made for the list before it was whole stays in
    // Qt's cache; a screen reader's session drops it as the list is made. Drop it as that would.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(list))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::List);
    ASSERT_EQ(shown->childCount(), 3);
    const QStringList names{shown->child(0)->text(QAccessible::Name), shown->child(1)->text(QAccessible::Name),
                            shown->child(2)->text(QAccessible::Name)};
    EXPECT_EQ(names, (QStringList{"calm", "loud", "quiet"}));
    EXPECT_TRUE(shown->child(0)->state().selected);
    EXPECT_FALSE(shown->child(1)->state().selected);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &down);
    EXPECT_FALSE(shown->child(0)->state().selected);
    EXPECT_TRUE(shown->child(1)->state().selected);
    EXPECT_EQ(shown->indexOfChild(shown->child(2)), 2);
    controller.panel()->handleKeyPress(Qt::Key_Escape, Qt::NoModifier);
}

// Where the message's lines really lie in the panel: line by line as laid out, less what is
// scrolled away, so a short last line is as short as it shows.
QList<QRect> dialogMessageLineRects(QTextEdit* message, QWidget* panel)
{
    QList<QRect> rects;
    const QPoint origin = message->viewport()->mapTo(panel, QPoint(0, 0));
    const int scrolled = message->verticalScrollBar()->value();
    for (QTextBlock block = message->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            QRect line = layout->lineAt(i).naturalTextRect().translated(layout->position()).toAlignedRect();
            line.translate(origin.x(), origin.y() - scrolled);
            line &= QRect(origin, message->viewport()->size());
            if (!line.isEmpty())
                rects << line;
        }
    }
    return rects;
}

// The ↵ and esc key caps that hover shows above the buttons never cover what the dialog says:
// the title, each laid-out line of the message, or the editor under it; nor, where the buttons
// stand one above another (three of them, or two too wide for a row), the button above.
TEST_F(DialogFixture, ButtonKeyCapsNeverCoverTheTextAbove)
{
    QStringList thousand;
    for (int i = 0; i < 1000; ++i)
        thousand << QStringLiteral("line %1 of what the program said before it stopped").arg(i);
    const QString path = QStringLiteral("/home/user/") + QString(120, u'd') + QStringLiteral("/report.pdf");
    struct Case {
        const char* name;
        QString message;
        bool volume;
    };
    const std::vector<Case> cases{
        {"one short line", QStringLiteral("No such file."), false},
        {"a line filling the width", QStringLiteral("The file was moved or deleted since it was found, so it cannot open now."), false},
        {"several lines", QStringLiteral("The file was moved or deleted since it was found.\nFirst line\nAnother line that runs on across the whole dialog"), false},
        {"an unbroken path", QStringLiteral("Couldn't open %1").arg(path), false},
        {"a message that scrolls", thousand.join('\n'), false},
        {"the volume editor", QStringLiteral("Choose the output volume."), true},
    };
    for (const InterfaceSize size : allInterfaceSizes) {
        environment.setInterfaceSize(size);
        for (const Case& c : cases) {
            for (const int actions : {1, 2, 3, 4}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << actions << " button(s), scale " << environment.metrics().scale);
                DialogRequest r = twoButtons();
                r.message = c.message;
                if (actions == 1) {
                    r.actions = {{"OK", DialogAction::Role::standard}};
                    r.cancelIndex = 0;
                } else if (actions == 3) {
                    // The default first and Cancel last, each with its key cap.
                    r.actions = {{"Save", DialogAction::Role::standard},
                                 {"Don't Save", DialogAction::Role::destructive},
                                 {"Cancel", DialogAction::Role::cancel}};
                    r.defaultIndex = 0;
                    r.cancelIndex = 2;
                } else if (actions == 4) {
                    // Two whose titles are too wide for one row: Cancel above the default.
                    r.actions = {{"Delete Every Item From The History Now", DialogAction::Role::destructive},
                                 {"Keep Everything As It Is", DialogAction::Role::cancel}};
                }
                if (c.volume)
                    r.accessory = std::make_shared<VolumeState>();
                controller.present(r, [](int) {});
                DialogPanel* panel = controller.panel();
                ASSERT_TRUE(panel);
                QList<QRect> said;
                auto* title = panel->findChild<QLabel*>();
                ASSERT_TRUE(title);
                said << QRect(title->mapTo(panel, QPoint(0, 0)), title->size());
                auto* message = panel->findChild<QTextEdit*>(QStringLiteral("dialogMessage"));
                ASSERT_TRUE(message);
                said << dialogMessageLineRects(message, panel);
                if (auto* row = panel->findChild<QWidget*>(QStringLiteral("volumeRow")))
                    said << QRect(row->mapTo(panel, QPoint(0, 0)), row->size());
                const auto buttons = panel->findChild<DialogView*>()->buttons();
                int badges = 0;
                for (QAbstractButton* button : buttons) {
                    TooltipController* hint = tooltipControllerOf(button);
                    TooltipBubble* bubble = tooltipBubbleOf(button);
                    if (!hint || !bubble)
                        continue;
                    hint->pointerEntered();
                    scheduler.advance(std::chrono::milliseconds(500));
                    ASSERT_TRUE(bubble->isVisible());
                    const QRect badge(panel->mapFromGlobal(bubble->pos()), bubble->size());
                    ++badges;
                    const auto shown = [](const QRect& q) {
                        return QStringLiteral("%1,%2 %3x%4").arg(q.x()).arg(q.y()).arg(q.width()).arg(q.height()).toStdString();
                    };
                    for (const QRect& text : said)
                        EXPECT_FALSE(badge.intersects(text)) << "key cap " << shown(badge) << " over text " << shown(text);
                    for (QAbstractButton* other : buttons)
                        if (other != button) {
                            const QRect capsule(other->mapTo(panel, QPoint(0, 0)), other->size());
                            EXPECT_FALSE(badge.intersects(capsule))
                                << "key cap " << shown(badge) << " over the button " << other->text().toStdString() << " at " << shown(capsule);
                        }
                    hint->pointerLeft();
                }
                EXPECT_EQ(badges, actions == 3 ? 2 : int(buttons.size())) << "only the default and Cancel have keys";
                controller.handleKey(DialogKey::cancel);
            }
        }
    }
    environment.setInterfaceSize(InterfaceSize::standard);
}

} // namespace
} // namespace kv::kit

#include "palette/kit/ui/kit_widget.h"

namespace kv::kit {
namespace {

TEST(DialogPanelGlass, CornersAreOpaqueWithoutACompositorAndClearWithOne)
{
    KitEnvironment environment;
    auto cornerAlpha = [&](bool compositor) {
        setTranslucentWindowsAvailable(compositor);
        DialogPanel panel(new QWidget, 16, environment);
        panel.resize(200, 120);
        const QImage image = panel.grab().toImage();
        return std::pair{qAlpha(image.pixel(0, 0)), qAlpha(image.pixel(100, 60))};
    };
    // A window's transparent corner reaches the screen black when nothing composites it.
    const auto [squareCorner, squareMiddle] = cornerAlpha(false);
    EXPECT_EQ(squareCorner, 255);
    EXPECT_EQ(squareMiddle, 255);
    const auto [roundCorner, roundMiddle] = cornerAlpha(true);
    EXPECT_EQ(roundCorner, 0);
    EXPECT_GT(roundMiddle, 0);
    EXPECT_LT(roundMiddle, 255) << "the glass is translucent where the desktop blurs behind it";
    // Where the desktop blurs nothing the window behind would show through the glass: it is
    // opaque, its corners still clear.
    setDesktopBlursBehindWindows(false);
    const auto [unblurredCorner, unblurredMiddle] = cornerAlpha(true);
    setDesktopBlursBehindWindows(true);
    EXPECT_EQ(unblurredCorner, 0);
    EXPECT_EQ(unblurredMiddle, 255);
    setTranslucentWindowsAvailable(false);
}

} // namespace
} // namespace kv::kit

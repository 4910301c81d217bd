// The injector over in-memory windows, keys and clipboard: typing versus pasting, the order of
// keys, readiness before every step, the clipboard put back, and exactly one report per
// delivery whichever step fails.
#include "snippets/injection/text_injector.h"

#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"

#include "platform/app_in_front_focus.h"
#include "platform/async.h"
#include "platform/memory/memory_accessible_text.h"
#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_window_system.h"
#include "platform/scheduler.h"
#include "snippets/snippet_template_engine.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"

#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class InjectorPasteboard final : public PasteboardAccess {
public:
    qint64 changeCount() const override { return count; }
    std::optional<PasteboardSnapshot> capture() override
    {
        if (unreadable)
            return std::nullopt;
        return PasteboardSnapshot{values, count};
    }
    bool write(const std::vector<std::pair<QString, QByteArray>>& v) override
    {
        values = v;
        ++count;
        return true;
    }
    bool writeInjectedText(const QString& text) override
    {
        values = {{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}, {QString::fromLatin1(kInternalPasteboardType), {}}};
        ++count;
        fetched = false;
        return true;
    }
    bool wasFetched() const override { return fetched; }
    void resetFetched() override { fetched = false; }
    bool offerAsPrimary(const QString& text) override
    {
        primary = text;
        return true;
    }

    std::vector<std::pair<QString, QByteArray>> values{{QStringLiteral("text/plain"), "user's secret"}};
    std::optional<QString> primary;
    qint64 count = 1;
    bool fetched = false;
    bool unreadable = false;
};

class TextInjectorTest : public ::testing::Test {
public:
    TextInjectorTest()
    {
        windows.mapped = {42};
        windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
        keys.onChord = [this](KeySynthesizer::Chord chord) {
            if (chord == KeySynthesizer::Chord::shiftInsert) {
                // xterm reads PRIMARY.
                pastedText = pasteboard.primary.value_or(QString());
                pasteboard.fetched = fetchOnPaste;
            } else if (chord == KeySynthesizer::Chord::paste || chord == KeySynthesizer::Chord::terminalPaste) {
                pastedText = QString::fromUtf8(pasteboard.values.front().second);
                pasteboard.fetched = fetchOnPaste;
            }
        };
    }
    TextInjector::Services services()
    {
        return {keys,    windows, scheduler, &pasteboard, nullptr, [this] { return enabled; }, [this] { return secureInput; }, ownPid,
                nullptr, {},      [this](std::int64_t pid) { return pid == settingsPid; }};
    }
    DeliveryRequest request(const QString& text, int deleteCount = 0, bool isExplicit = true)
    {
        DeliveryRequest r;
        r.onDelivered = [this] { ++delivered; };
        r.onFailed = [this] { ++failed; };
        r.target = InjectionTarget::external(DesktopWindow{42, 7, QStringLiteral("Editor")});
        r.text = text;
        r.deleteCount = deleteCount;
        r.keyword = deleteCount ? std::optional(QString(deleteCount, u'k')) : std::nullopt;
        r.isExplicit = isExplicit;
        return r;
    }
    bool reported() { return testing::waitUntil([&] { return delivered + failed > 0; }, 5s); }

    QtScheduler scheduler;
    MemoryWindowSystem windows;
    MemoryKeySynthesizer keys;
    InjectorPasteboard pasteboard;
    bool enabled = true;
    bool secureInput = false;
    std::int64_t ownPid = 1;
    std::int64_t settingsPid = 0;
    bool fetchOnPaste = true;
    QString pastedText;
    int delivered = 0;
    int failed = 0;
};

TEST_F(TextInjectorTest, ShortTextIsTypedAfterTheKeywordIsDeleted)
{
    TextInjector injector(services());
    DeliveryRequest r = request(QStringLiteral("Best 😀 wishes"), 4);
    r.cursorMoveBack = 2;
    injector.enqueue(r, false);
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best",
                                                  "type: 😀 ", "type:wish", "type:es", "left", "left"}));
    EXPECT_EQ(pasteboard.count, 1); // the clipboard was not touched
}

// Backspace in X programs takes back one code point, not a whole character: a keyword in
// Devanagari or with an emoji needs a press for every code point the user's keys produced.
TEST_F(TextInjectorTest, AKeywordOfSeveralCodePointsPerCharacterIsDeletedWhole)
{
    TextInjector injector(services());
    for (const QString& keyword : {QString::fromUtf8("नमस्ते"), QString::fromUtf8(";👍🏽"), QString::fromUtf8(";🇩🇪")}) {
        SCOPED_TRACE(keyword.toStdString());
        delivered = failed = 0;
        keys.events.clear();
        DeliveryRequest r = request(QStringLiteral("Hi"), SnippetTemplateEngine::characterCount(keyword), false);
        r.keyword = keyword;
        injector.enqueue(r, false);
        ASSERT_TRUE(reported());
        EXPECT_EQ(delivered, 1);
        std::vector<QString> expected{"release"};
        expected.insert(expected.end(), keyword.toUcs4().size(), QStringLiteral("backspace"));
        expected.push_back(QStringLiteral("type:Hi"));
        EXPECT_EQ(keys.events, expected);
    }
}

TEST_F(TextInjectorTest, LongOrUntypeableTextIsPastedAndTheClipboardPutBack)
{
    TextInjector injector(services());
    const QString text = QStringLiteral("line one\nline two");
    injector.enqueue(request(text, 3, false), true);
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(pastedText, text);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "paste"}));
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("user's secret"));
    EXPECT_FALSE(injector.hasActiveLease());

    // A character the layout lacks goes by paste too; a terminal gets its own chord: Ctrl+Shift+V
    // for most, Shift+Insert with the text on PRIMARY as well for xterm.
    keys.untypeable = QStringLiteral("ж");
    struct Case {
        const char* windowClass;
        const char* chord;
        bool onPrimary;
    };
    int expected = 1;
    for (const Case& c : {Case{"konsole", "terminalPaste", false}, Case{"XTerm", "shiftInsert", true}}) {
        keys.events.clear();
        pasteboard.primary.reset();
        pastedText.clear();
        windows.active->applicationName = QString::fromLatin1(c.windowClass);
        DeliveryRequest r = request(QStringLiteral("жук"));
        r.target->window.applicationName = QString::fromLatin1(c.windowClass);
        injector.enqueue(r, false);
        ++expected;
        ASSERT_TRUE(testing::waitUntil([&] { return delivered == expected; })) << c.windowClass;
        EXPECT_EQ(keys.events.back(), QString::fromLatin1(c.chord)) << c.windowClass;
        EXPECT_EQ(pastedText, QStringLiteral("жук")) << c.windowClass;
        EXPECT_EQ(pasteboard.primary.has_value(), c.onPrimary) << c.windowClass;
    }
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("user's secret"));
}

// A busy app may read the paste chord only after the polls have given up on it, or never: the
// keyword is gone by then, so the text stays on the clipboard (a late paste pastes it, not the
// user's old contents), nothing is typed that a late paste would double, and the delivery is
// refused with a sentence naming the chord, for the user to paste it.
TEST_F(TextInjectorTest, APasteNobodyFetchesLeavesTheTextOnTheClipboardToPaste)
{
    fetchOnPaste = false;
    TextInjector injector(services());
    struct Case {
        const char* windowClass;
        int deleteCount;
        const char* chord;
        const char* named;
    };
    for (const Case& c : {Case{"Editor", 3, "paste", "Ctrl+V"}, Case{"Editor", 0, "paste", "Ctrl+V"},
                          Case{"konsole", 3, "terminalPaste", "Ctrl+Shift+V"}}) {
        SCOPED_TRACE(c.windowClass);
        delivered = failed = 0;
        keys.events.clear();
        pasteboard.values = {{QStringLiteral("text/plain"), "user's secret"}};
        windows.active->applicationName = QString::fromLatin1(c.windowClass);
        const QString text = QString(120, u'x') + QString::fromUtf8("😀");
        DeliveryRequest r = request(text, c.deleteCount, false);
        r.target->window.applicationName = QString::fromLatin1(c.windowClass);
        std::optional<QString> refusal;
        r.onRefused = [&](const QString& why) { refusal = why; };
        injector.enqueue(r, true);
        ASSERT_TRUE(testing::waitUntil([&] { return refusal || delivered + failed > 0; }, 10s));
        ASSERT_TRUE(refusal.has_value()) << "the text went with the restored clipboard";
        EXPECT_TRUE(refusal->contains(QString::fromLatin1(c.named))) << refusal->toStdString();
        EXPECT_EQ(delivered + failed, 0);
        EXPECT_EQ(keys.events.back(), QString::fromLatin1(c.chord));
        for (const QString& event : keys.events)
            EXPECT_FALSE(event.startsWith(QStringLiteral("type"))) << "typed where a late paste would put it in twice";
        EXPECT_FALSE(injector.hasActiveLease());
        // Later on, nothing puts the user's old contents back under a late paste.
        EXPECT_TRUE(injector.restoreActiveLease());
        testing::spinFor(100ms);
        EXPECT_EQ(QString::fromUtf8(pasteboard.values.front().second), text);
    }

    // The user copies something while the text is on the clipboard: their copy stays, and the
    // text is not put over it.
    delivered = failed = 0;
    windows.active->applicationName = QStringLiteral("Editor");
    keys.onChord = [this](KeySynthesizer::Chord) { pasteboard.write({{QStringLiteral("text/plain"), "newer"}}); };
    DeliveryRequest r = request(QString(120, u'y'), 3, false);
    bool refused = false;
    r.onRefused = [&](const QString&) { refused = true; };
    injector.enqueue(r, false);
    ASSERT_TRUE(reported());
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(refused);
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("newer"));

    // The app takes the paste and the user copies straight after, or the focus moves on: the
    // text is in, so the delivery is one (not a failure the user is told of), and a copy stays.
    struct After {
        const char* name;
        std::function<void()> act;
        QByteArray clipboard;
    };
    for (const After& after : {After{"the user copies", [this] { pasteboard.write({{QStringLiteral("text/plain"), "newest"}}); }, "newest"},
                               After{"the focus moves on", [this] { windows.keyboardFocus = 99; }, "user's secret"}}) {
        SCOPED_TRACE(after.name);
        delivered = failed = 0;
        pastedText.clear();
        windows.keyboardFocus.reset();
        pasteboard.values = {{QStringLiteral("text/plain"), "user's secret"}};
        keys.onChord = [&](KeySynthesizer::Chord) {
            pastedText = QString::fromUtf8(pasteboard.values.front().second);
            pasteboard.fetched = true;
            after.act();
        };
        DeliveryRequest pasted = request(QString(120, u'z'), 3, false);
        pasted.onRefused = [&](const QString&) { refused = true; };
        injector.enqueue(pasted, false);
        ASSERT_TRUE(reported());
        EXPECT_EQ(delivered, 1);
        EXPECT_FALSE(refused);
        EXPECT_EQ(pastedText, QString(120, u'z'));
        EXPECT_TRUE(testing::waitUntil([&] { return pasteboard.values.front().second == after.clipboard; }, 5s))
            << pasteboard.values.front().second.toStdString();
    }
    windows.keyboardFocus.reset();
}

TEST_F(TextInjectorTest, EachFailingStepReportsOnceAndSendsNothingMore)
{
    struct Step {
        const char* name;
        std::function<void(TextInjectorTest&)> arrange;
    };
    const Step steps[] = {
        {"the window is gone", [](TextInjectorTest& t) { t.windows.mapped.clear(); }},
        {"a password field has the focus", [](TextInjectorTest& t) { t.secureInput = true; }},
        {"our own window", [](TextInjectorTest& t) { t.ownPid = 7; }},
        {"the settings window", [](TextInjectorTest& t) { t.settingsPid = 7; }},
        {"keys cannot be sent", [](TextInjectorTest& t) { t.keys.failing = true; }},
        {"snippets switched off", [](TextInjectorTest& t) { t.enabled = false; }},
        // Still the active window, but a grab or another program's popup has the keyboard.
        {"another window holds the keyboard", [](TextInjectorTest& t) { t.windows.keyboardFocus = 99; }},
    };
    for (const Step& step : steps) {
        delivered = failed = 0;
        keys.events.clear();
        keys.failing = false;
        enabled = true;
        secureInput = false;
        ownPid = 1;
        settingsPid = 0;
        windows.mapped = {42};
        windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
        windows.keyboardFocus.reset();
        step.arrange(*this);
        TextInjector injector(services());
        injector.enqueue(request(QStringLiteral("hello"), 2, false), true);
        ASSERT_TRUE(reported()) << step.name;
        testing::spinFor(150ms);
        EXPECT_EQ(delivered, 0) << step.name;
        EXPECT_EQ(failed, 1) << step.name;
        for (const QString& event : keys.events)
            EXPECT_FALSE(event.startsWith(QStringLiteral("type"))) << step.name;
    }
}

// The keys stop once the keyword's Backspaces have begun (the focus moved, the window went, the
// user clicked): the keyword is gone in part or whole, so the delivery is refused with a sentence
// naming the keys that paste, for the text to wait on the clipboard, and nothing more is typed
// into whatever window has the keyboard now.
TEST_F(TextInjectorTest, KeysStoppedAfterTheKeywordsBackspacesBeganLeaveTheTextToAPaste)
{
    struct Case {
        const char* name;
        const char* windowClass;
        QString text;
        const char* stopAfter; // the event after which the step fails
        int stopAt;            // its how-many-th occurrence
        std::function<void(TextInjectorTest&, TextInjector&)> stop;
        const char* named;
        bool onPrimary;
    };
    const auto focusMoved = [](TextInjectorTest& t, TextInjector&) { t.windows.keyboardFocus = 99; };
    const auto windowGone = [](TextInjectorTest& t, TextInjector&) { t.windows.mapped.clear(); };
    const auto clicked = [](TextInjectorTest&, TextInjector& injector) {
        ++injector.automaticGeneration;
        injector.deliveryQueue().cancelAutomatic();
    };
    const QString shortText = QStringLiteral("Best regards");
    const QString longText = QString(120, u'x');
    const Case cases[] = {
        {"typed, the focus moved", "Editor", shortText, "backspace", 2, focusMoved, "Ctrl+V", false},
        {"typed, the window went", "Editor", shortText, "backspace", 2, windowGone, "Ctrl+V", false},
        {"typed, the user clicked", "Editor", shortText, "backspace", 2, clicked, "Ctrl+V", false},
        {"typed, after the last Backspace", "Editor", shortText, "backspace", 4, focusMoved, "Ctrl+V", false},
        {"typed part way", "Editor", shortText, "type:Best", 1, focusMoved, "Ctrl+V", false},
        {"pasted, the focus moved", "Editor", longText, "backspace", 2, focusMoved, "Ctrl+V", false},
        {"pasted, before the chord", "Editor", longText, "backspace", 4, focusMoved, "Ctrl+V", false},
        {"into a terminal", "konsole", shortText, "backspace", 2, focusMoved, "Ctrl+Shift+V", false},
        {"into xterm", "XTerm", shortText, "backspace", 2, focusMoved, "Shift+Insert", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered = failed = 0;
        keys.events.clear();
        pasteboard.values = {{QStringLiteral("text/plain"), "user's secret"}};
        pasteboard.primary.reset();
        windows.mapped = {42};
        windows.active = DesktopWindow{42, 7, QString::fromLatin1(c.windowClass)};
        windows.keyboardFocus.reset();
        TextInjector injector(services());
        DeliveryRequest r = request(c.text, 4, false);
        r.target->window.applicationName = QString::fromLatin1(c.windowClass);
        r.generation = injector.automaticGeneration;
        std::optional<QString> refusal;
        r.onRefused = [&](const QString& why) { refusal = why; };
        int seen = 0;
        std::optional<std::size_t> stoppedAt;
        keys.onEvent = [&](const QString& event) {
            if (event == QString::fromLatin1(c.stopAfter) && ++seen == c.stopAt) {
                stoppedAt = keys.events.size();
                c.stop(*this, injector);
            }
        };
        injector.enqueue(r, true);
        ASSERT_TRUE(testing::waitUntil([&] { return refusal || delivered + failed > 0; }, 5s));
        testing::spinFor(100ms);
        keys.onEvent = nullptr;
        ASSERT_TRUE(refusal.has_value()) << "the text was lost with the keyword";
        EXPECT_TRUE(refusal->contains(QString::fromLatin1(c.named))) << refusal->toStdString();
        EXPECT_EQ(delivered + failed, 0);
        ASSERT_TRUE(stoppedAt.has_value());
        EXPECT_EQ(keys.events.size(), *stoppedAt) << "keys went on after the stop: " << keys.events.back().toStdString();
        // The user's clipboard is back for the text to go onto (or already holds the text).
        EXPECT_FALSE(injector.hasActiveLease());
        EXPECT_EQ(pasteboard.primary.has_value(), c.onPrimary);
        if (c.onPrimary) {
            EXPECT_EQ(*pasteboard.primary, c.text);
        }
    }
    // Stopped before the first Backspace: the keyword is whole, and the delivery just fails.
    delivered = failed = 0;
    keys.events.clear();
    windows.active = DesktopWindow{42, 7, QStringLiteral("Editor")};
    TextInjector injector(services());
    keys.onEvent = [&](const QString& event) {
        if (event == QStringLiteral("release"))
            windows.keyboardFocus = 99;
    };
    DeliveryRequest r = request(shortText, 4, false);
    bool refused = false;
    r.onRefused = [&](const QString&) { refused = true; };
    injector.enqueue(r, true);
    ASSERT_TRUE(reported());
    keys.onEvent = nullptr;
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(refused);
}

// Between the keyword's last Backspace and the paste chord: a copy the user makes takes the
// clipboard, and the text goes on again over it, is pasted, and their copy is what comes back;
// where no chord goes out, the sentence says what stopped it, never that a paste may come late.
TEST_F(TextInjectorTest, BetweenTheBackspacesAndThePasteNothingIsLostSilently)
{
    const auto copies = [](TextInjectorTest& t) { t.pasteboard.write({{QStringLiteral("text/plain"), "user's copy"}}); };
    struct Case {
        const char* name;
        std::function<void(TextInjectorTest&)> atLastBackspace;
        const char* says; // none: delivered
        const char* clipboardAfter;
    };
    const Case cases[] = {
        {"the user copies", copies, nullptr, "user's copy"},
        {"the user copies and it cannot be read", [&](TextInjectorTest& t) { copies(t); t.pasteboard.unreadable = true; },
         "as the clipboard changed meanwhile", nullptr},
        {"the window loses the keyboard", [](TextInjectorTest& t) { t.windows.keyboardFocus = 99; },
         "as the window lost the keyboard first", nullptr},
        {"the paste keys cannot be pressed", [](TextInjectorTest& t) { t.keys.failingAfter = t.keys.events.size(); },
         "couldn't press the keys", nullptr},
    };
    const QString text = QString(120, u'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered = failed = 0;
        keys.events.clear();
        keys.failingAfter.reset();
        pastedText.clear();
        pasteboard.unreadable = false;
        pasteboard.values = {{QStringLiteral("text/plain"), "user's secret"}};
        windows.keyboardFocus.reset();
        TextInjector injector(services());
        DeliveryRequest r = request(text, 4, false);
        r.generation = injector.automaticGeneration;
        std::optional<QString> refusal;
        r.onRefused = [&](const QString& why) { refusal = why; };
        int backspaces = 0;
        keys.onEvent = [&](const QString& event) {
            if (event == QStringLiteral("backspace") && ++backspaces == 4)
                c.atLastBackspace(*this);
        };
        injector.enqueue(r, true);
        ASSERT_TRUE(testing::waitUntil([&] { return refusal || delivered + failed > 0; }, 10s));
        keys.onEvent = nullptr;
        EXPECT_FALSE(injector.hasActiveLease());
        if (!c.says) {
            EXPECT_EQ(delivered, 1);
            EXPECT_FALSE(refusal.has_value()) << refusal->toStdString();
            EXPECT_EQ(pastedText, text);
            EXPECT_EQ(pasteboard.values.front().second, QByteArray(c.clipboardAfter));
            continue;
        }
        ASSERT_TRUE(refusal.has_value()) << "the text was lost with the keyword";
        EXPECT_TRUE(refusal->contains(QString::fromLatin1(c.says))) << refusal->toStdString();
        EXPECT_TRUE(refusal->contains(QStringLiteral("Ctrl+V"))) << refusal->toStdString();
        EXPECT_FALSE(refusal->contains(QStringLiteral("late"))) << refusal->toStdString();
        EXPECT_EQ(delivered + failed, 0);
        for (const QString& event : keys.events)
            EXPECT_NE(event, QStringLiteral("paste"));
    }
}

TEST_F(TextInjectorTest, KeysTypedWhileTheFocusMovedAwayAreAFailure)
{
    TextInjector injector(services());
    injector.enqueue(request(QStringLiteral("hi")), false);
    // The last keys are out; before they settle, a dialog takes the keyboard.
    ASSERT_TRUE(testing::waitUntil([&] {
        if (!keys.events.empty() && keys.events.back() == QStringLiteral("type:hi"))
            windows.keyboardFocus = 99;
        return delivered + failed > 0;
    }, 5s));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(failed, 1);
}

TEST_F(TextInjectorTest, CancelledAutomaticDeliveriesNeverRunOrStopAtTheirNextStep)
{
    TextInjector injector(services());
    injector.enqueue(request(QStringLiteral("first text here")), false);
    DeliveryRequest waiting = request(QStringLiteral("second"), 0, false);
    waiting.generation = injector.automaticGeneration;
    injector.enqueue(waiting, true);
    // The user types on: the waiting expansion is dropped without a report.
    ++injector.automaticGeneration;
    injector.deliveryQueue().cancelAutomatic();
    ASSERT_TRUE(testing::waitUntil([&] { return injector.deliveryQueue().isIdle(); }));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(failed, 0);

    // A running one fails at its next step: what it typed so far stays, nothing after.
    DeliveryRequest running = request(QString(40, u'z'), 0, false);
    running.generation = injector.automaticGeneration;
    injector.enqueue(running, true);
    ASSERT_TRUE(testing::waitUntil([&] { return keys.events.size() > 6; }));
    ++injector.automaticGeneration;
    ASSERT_TRUE(testing::waitUntil([&] { return failed == 1; }));
    const std::size_t typed = keys.events.size();
    testing::spinFor(100ms);
    EXPECT_EQ(keys.events.size(), typed);
    EXPECT_LT(typed, 20u);
}

TEST_F(TextInjectorTest, AnAccessibleFieldIsEditedInPlaceWithoutKeys)
{
    MemoryAccessibleText accessible;
    accessible.fieldPid = 7;
    TextInjector::Services withBus = services();
    withBus.accessible = &accessible;
    TextInjector injector(withBus);
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    auto deliver = [&](const QString& before, qsizetype caret, const QString& keyword, const QString& text) {
        delivered = failed = 0;
        keys.events.clear();
        accessible.field = AccessibleText::Field{before, caret, 0};
        DeliveryRequest r = request(text, int(keyword.size()), false);
        r.keyword = keyword;
        r.cursorMoveBack = 1;
        injector.enqueue(r, true);
        EXPECT_TRUE(reported());
    };

    accessible.field = AccessibleText::Field{QStringLiteral("pick this"), 5, 4};
    std::optional<std::optional<QString>> selection;
    injector.accessibleSelection(DesktopWindow{42, 7, {}}, [&](std::optional<QString> text) { selection = text; });
    ASSERT_TRUE(testing::waitUntil([&] { return selection.has_value(); }));
    EXPECT_EQ(*selection, QStringLiteral("this"));

    deliver(family + QStringLiteral(" say ;SIG!"), family.size() + 9, QStringLiteral(";sig"), QStringLiteral("Best 😀"));
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(accessible.field->text, family + QString::fromUtf8(" say Best 😀!"));
    EXPECT_EQ(accessible.field->selectionStart, family.size() + 5 + 5); // before the emoji

    // A program too busy to answer the first request for the caret still gets it placed.
    accessible.caretRefusals = 2;
    deliver(QStringLiteral("say ;sig"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(accessible.field->text, QStringLiteral("say Best"));
    EXPECT_EQ(accessible.field->selectionStart, 7);
    EXPECT_EQ(accessible.caretRefusals, 0);

    // A program that reads its keys late shows the keyword without its last keys at first: it
    // is asked again, and the keyword goes in place, with no key sent.
    for (const QString& late : {QStringLiteral("g"), QStringLiteral("ig")}) {
        SCOPED_TRACE(late.toStdString());
        accessible.keysOnTheirWay = late;
        deliver(QStringLiteral("say ;sig").chopped(late.size()), 8 - late.size(), QStringLiteral(";sig"), QStringLiteral("Best"));
        EXPECT_EQ(delivered, 1);
        EXPECT_TRUE(keys.events.empty());
        EXPECT_EQ(accessible.field->text, QStringLiteral("say Best"));
    }

    // Something else before the caret: the user typed on; nothing is sent at all.
    deliver(QStringLiteral("say ;sog"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(keys.events.empty());

    // A field that takes the edit and ignores it: keys deliver the text instead.
    accessible.ignoresEdits = true;
    deliver(QStringLiteral("say ;sig"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best", "left"}));

    // A field that refuses the edit and stays as it was: keys deliver the text.
    accessible.ignoresEdits = false;
    accessible.refusesEdits = true;
    deliver(QStringLiteral("say ;sig"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best", "left"}));

    // A program too slow to answer a step in time, which may carry it out late: it is asked
    // nothing more (a read now could show the field before the late step, and waits for the
    // program again with the user's keys held). An edit whose insertion went unanswered is
    // delivered without keys (typing would put the text in twice); one whose deletion of the
    // keyword went unanswered gets its text by keys at the caret, still after the keyword, with
    // no Backspace (which would take the user's own text once the deletion comes); one that did
    // not answer before editing gets the keys as a field that refused.
    accessible.refusesEdits = false;
    accessible.lateAnswers = 1;
    int readsBefore = accessible.reads;
    deliver(QStringLiteral("say ;sig and"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(accessible.field->text, QStringLiteral("say Best and"));
    EXPECT_EQ(accessible.reads, readsBefore + 1) << "the program was asked again after it left a step unanswered";
    accessible.lateAfterDeletion = 1;
    readsBefore = accessible.reads;
    deliver(QStringLiteral("say ;sig and"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "type:Best", "left"}));
    EXPECT_EQ(accessible.reads, readsBefore + 1) << "the program was asked again after it left a step unanswered";
    accessible.carryOutLateDeletion();
    EXPECT_EQ(accessible.field->text, QStringLiteral("say  and")) << "the late deletion took only the keyword";
    // A key of the user's that got past the hold meanwhile changes nothing there: no Backspace
    // goes, and the keyword goes by its offsets, so the text is typed rather than lost with it.
    struct LeakedDuringTheEdit final : TypedKeyHold {
        LeakedDuringTheEdit(const MemoryAccessibleText& bus) : bus(bus), editsBefore(bus.edits) {}
        bool hasLeaked() const override { return bus.edits > editsBefore; }
        const MemoryAccessibleText& bus;
        const int editsBefore;
    };
    accessible.lateAfterDeletion = 1;
    delivered = failed = 0;
    keys.events.clear();
    accessible.field = AccessibleText::Field{QStringLiteral("say ;sig and"), 8, 0};
    DeliveryRequest typedPast = request(QStringLiteral("Best"), 4, false);
    typedPast.keyword = QStringLiteral(";sig");
    typedPast.heldKeys = std::make_shared<LeakedDuringTheEdit>(accessible);
    injector.enqueue(typedPast, true);
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "type:Best"}));
    accessible.unansweredReads = 1;
    readsBefore = accessible.reads;
    deliver(QStringLiteral("say ;sig and"), 8, QStringLiteral(";sig"), QStringLiteral("Best"));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(keys.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best", "left"}));
    EXPECT_EQ(accessible.reads, readsBefore + 1);

    // One that took the keyword away and then refused the text, leaving the field other than
    // either step would: more Backspace presses would take the user's own text and typing could
    // put the text in twice, so no key goes, and the text waits on the clipboard with a sentence
    // naming the keys that paste it.
    accessible.refusesEdits = false;
    accessible.refusesInsertion = true;
    delivered = failed = 0;
    keys.events.clear();
    accessible.field = AccessibleText::Field{QStringLiteral("say ;sig"), 8, 0};
    DeliveryRequest changed = request(QStringLiteral("Best"), 4, false);
    changed.keyword = QStringLiteral(";sig");
    std::optional<QString> refusal;
    changed.onRefused = [&](const QString& why) { refusal = why; };
    injector.enqueue(changed, true);
    ASSERT_TRUE(testing::waitUntil([&] { return refusal || delivered + failed > 0; }, 5s));
    ASSERT_TRUE(refusal.has_value()) << "the keyword went and the text with it, silently";
    EXPECT_TRUE(refusal->contains(QStringLiteral("Ctrl+V"))) << refusal->toStdString();
    EXPECT_EQ(delivered + failed, 0);
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(accessible.field->text, QStringLiteral("say "));
}

// A chosen snippet that replaces a selection whose deletion its program left unanswered: the
// selection may still go late, and text typed now would go where it stands (or into it), so
// nothing is typed and nothing more asked; the delivery is refused with a sentence, for the
// text to wait on the clipboard, and a paste then puts it in place of the selection, gone or not.
TEST_F(TextInjectorTest, ASelectionWhoseDeletionWentUnansweredLeavesTheTextToAPaste)
{
    MemoryAccessibleText accessible;
    accessible.fieldPid = 7;
    TextInjector::Services withBus = services();
    withBus.accessible = &accessible;
    TextInjector injector(withBus);
    accessible.field = AccessibleText::Field{QStringLiteral("say this and"), 4, 4};
    accessible.lateAfterDeletion = 1;
    std::optional<QString> refusal;
    DeliveryRequest r = request(QStringLiteral("Best"));
    r.onRefused = [&](const QString& why) { refusal = why; };
    injector.enqueue(r, false);
    ASSERT_TRUE(testing::waitUntil([&] { return refusal || delivered + failed > 0; }, 5s));
    EXPECT_TRUE(refusal.has_value()) << "failed without a word of the selection that may still go";
    EXPECT_EQ(delivered + failed, 0);
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(accessible.reads, 1);
    accessible.carryOutLateDeletion();
    EXPECT_EQ(accessible.field->text, QStringLiteral("say  and"));
}

// The clipboard as the two connections of the program see it: capture counts owner changes
// on the server's side, the injector on a connection of its own; the contents are the same.
class SecondConnectionPasteboard final : public PasteboardAccess {
public:
    explicit SecondConnectionPasteboard(MemoryPasteboard& board) : board(board) {}
    // Counted from another start, as a second connection does.
    qint64 changeCount() const override { return board.changeCount() + 100; }
    std::optional<PasteboardSnapshot> capture() override
    {
        PasteboardSnapshot snapshot{{}, changeCount()};
        for (const auto& representation : board.content())
            snapshot.values.emplace_back(representation.type, representation.data);
        return snapshot;
    }
    bool write(const std::vector<std::pair<QString, QByteArray>>& values) override
    {
        std::vector<PasteboardRepresentation> representations;
        for (const auto& [type, data] : values)
            representations.push_back({type, data});
        board.write(std::move(representations));
        ownedAt = board.changeCount();
        return true;
    }
    bool writeInjectedText(const QString& text) override
    {
        fetched = false;
        return write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}, {QString::fromLatin1(kInternalPasteboardType), {}}});
    }
    bool wasFetched() const override { return fetched; }
    void resetFetched() override { fetched = false; }
    bool holdsOwnWrite() const override { return ownedAt == board.changeCount(); }

    MemoryPasteboard& board;
    std::int64_t ownedAt = -1;
    bool fetched = false;
};

TEST_F(TextInjectorTest, ClipboardHistoryRecordsNeitherTheBorrowedClipboardNorItsRestore)
{
    QTemporaryDir dir;
    testing::ManualClock clock;
    ClipboardStore store(dir.path(), clock, true);
    MemoryPasteboard board;
    board.announces = true;
    SecondConnectionPasteboard borrowed(board);
    ClipboardManager manager(store, board, scheduler, {{}, {}, {}, dir.path(), [&] { return borrowed.holdsOwnWrite(); }});
    std::int64_t handledCount = -1;
    manager.onChangeHandled = [&] { handledCount = board.changeCount(); };
    const auto texts = [&] {
        QStringList out;
        for (const auto& item : store.items())
            out << item.text.value_or(QString());
        return out;
    };
    // What the user copied before capture ran is not history, so recording it later would show.
    board.copyText(QStringLiteral("user's secret"));
    manager.start();
    keys.onChord = [&](KeySynthesizer::Chord chord) {
        if (chord == KeySynthesizer::Chord::paste)
            borrowed.fetched = true;
        else if (chord == KeySynthesizer::Chord::copy)
            board.copyText(QStringLiteral("the selection")); // the target program copies
    };
    TextInjector::Services withCapture = services();
    withCapture.pasteboard = &borrowed;
    withCapture.capture = &manager;
    TextInjector injector(withCapture);

    injector.enqueue(request(QString(120, u'x')), false);
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return handledCount == board.changeCount(); }, 5s)) << "the restore was never looked at";

    std::optional<QString> copied;
    bool answered = false;
    injector.copySelectedText(DesktopWindow{42, 7, QStringLiteral("Editor")}, [&](std::optional<QString> text) {
        copied = std::move(text);
        answered = true;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return answered; }, 5s));
    EXPECT_EQ(copied, QStringLiteral("the selection"));
    ASSERT_TRUE(testing::waitUntil([&] { return handledCount == board.changeCount(); }, 5s));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("user's secret"));
    EXPECT_TRUE(texts().isEmpty()) << texts().join(u'|').toStdString();

    // Capture still records what the user copies next.
    board.copyText(QStringLiteral("later"));
    ASSERT_TRUE(testing::waitUntil([&] { return !texts().isEmpty(); }, 5s));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("later")});
    // A copy made just after a keyword's Backspaces is history too, and what the clipboard holds
    // once the text is pasted; the text itself is neither.
    delivered = failed = 0;
    int backspaces = 0;
    keys.onEvent = [&](const QString& event) {
        if (event == QStringLiteral("backspace") && ++backspaces == 4)
            board.copyText(QStringLiteral("copied meanwhile"));
    };
    DeliveryRequest typed = request(QString(120, u'y'), 4, false);
    typed.generation = injector.automaticGeneration;
    injector.enqueue(typed, true);
    ASSERT_TRUE(reported());
    keys.onEvent = nullptr;
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return handledCount == board.changeCount(); }, 5s));
    EXPECT_EQ(board.dataFor(QStringLiteral("text/plain;charset=utf-8")), QByteArray("copied meanwhile"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("copied meanwhile"), QStringLiteral("later")}));
}

TEST_F(TextInjectorTest, ASelectionTheTargetOwnsIsReadWithoutACopy)
{
    std::vector<std::int64_t> asked;
    QString primary = QStringLiteral("selected in the editor");
    TextInjector::Services withPrimary = services();
    withPrimary.primarySelectionOf = [&](std::int64_t pid, std::function<void(std::optional<QString>)> answer) {
        asked.push_back(pid);
        answer(primary.isEmpty() ? std::nullopt : std::optional(primary));
    };
    keys.onChord = [this](KeySynthesizer::Chord chord) {
        if (chord == KeySynthesizer::Chord::copy)
            pasteboard.write({{QStringLiteral("text/plain"), "copied"}});
    };
    TextInjector injector(withPrimary);
    const auto copy = [&] {
        std::optional<std::optional<QString>> result;
        injector.copySelectedText(DesktopWindow{42, 7, QStringLiteral("Editor")}, [&](std::optional<QString> text) { result = text; });
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }, 5s));
        return result.value_or(std::nullopt);
    };
    EXPECT_EQ(copy(), QStringLiteral("selected in the editor"));
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(pasteboard.count, 1);

    // Another program owns PRIMARY: the selection is copied, and the clipboard put back.
    primary.clear();
    EXPECT_EQ(copy(), QStringLiteral("copied"));
    EXPECT_EQ(keys.events.back(), QStringLiteral("copy"));
    EXPECT_EQ(pasteboard.values.front().second, QByteArray("user's secret"));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{7, 7}));
}

class SelectingView final : public InjectableTextView {
public:
    QString text() const override { return QStringLiteral("say hello there"); }
    qsizetype selectionStart() const override { return 4; }
    qsizetype selectionLength() const override { return 5; }
    bool isEditable() const override { return false; }
    void replace(qsizetype, qsizetype, const QString&, qsizetype) override {}
};

// Quicklinks expand against what the user selected where they were: in our own editor as in
// another program's field.
TEST_F(TextInjectorTest, TheExpansionContextCarriesTheTargetsSelection)
{
    MemoryAccessibleText accessible;
    accessible.fieldPid = 7;
    accessible.field = AccessibleText::Field{QStringLiteral("a field with words"), 2, 5};
    TextInjector::Services withBus = services();
    withBus.accessible = &accessible;
    TextInjector injector(withBus);
    SelectingView view;
    const std::vector<QString> history{QStringLiteral("newest"), QStringLiteral("older")};

    const auto contextFor = [](const TextInjector& from, const std::optional<InjectionTarget>& target, std::vector<QString> clips) {
        std::optional<SnippetTemplateEngine::ExpansionContext> context;
        from.expansionContext(target, std::move(clips), [&](SnippetTemplateEngine::ExpansionContext c) { context = std::move(c); });
        EXPECT_TRUE(testing::waitUntil([&] { return context.has_value(); }));
        return context.value_or(SnippetTemplateEngine::ExpansionContext{});
    };
    const auto own = contextFor(injector, InjectionTarget::ownEditor(view), history);
    EXPECT_EQ(own.selection, QStringLiteral("hello"));
    EXPECT_EQ(own.clipboardHistory, history);
    EXPECT_TRUE(own.now.isValid());
    const QString uuid = own.makeUUID();
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(uuid, own.makeUUID());

    const DesktopWindow editor{42, 7, QStringLiteral("Editor")};
    EXPECT_EQ(contextFor(injector, InjectionTarget::external(editor), {}).selection, QStringLiteral("field"));
    EXPECT_TRUE(contextFor(injector, std::nullopt, history).selection.isEmpty());
    accessible.field->selectionLength = 0;
    EXPECT_TRUE(contextFor(injector, InjectionTarget::external(editor), {}).selection.isEmpty());
    TextInjector withoutBus(services());
    EXPECT_TRUE(contextFor(withoutBus, InjectionTarget::external(editor), {}).selection.isEmpty());
}

// The accessibility bus as the desktop hands the keyboard around: where it says the focus is.
class FocusBus final : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t) override { return std::nullopt; }
    bool isPasswordFocused(std::int64_t) override { return false; }
    Edit replace(std::int64_t, qsizetype, qsizetype, const QString&) override { return Edit::refused; }
    bool setCaret(std::int64_t, qsizetype) override { return false; }
    QFuture<Focus> readFocus() override
    {
        ++asked;
        return QtFuture::makeReadyFuture(focus);
    }
    Focus focus;
    int asked = 0;
};

class AppInFrontTest : public TextInjectorTest {
public:
    TextInjector::Services services()
    {
        TextInjector::Services s = TextInjectorTest::services();
        s.accessible = &bus;
        s.ownWindowHasKeyboard = [this] { return ownKeyboard; };
        s.desktopApplications = {QStringLiteral("gnome-shell"), QStringLiteral("xdg-desktop-portal-gnome")};
        return s;
    }
    DeliveryRequest request(const QString& text)
    {
        DeliveryRequest r = TextInjectorTest::request(text);
        r.target = InjectionTarget::appInFront();
        r.onRefused = [this](const QString& why) { refusal = why; };
        return r;
    }
    std::vector<QString> typed() const
    {
        std::vector<QString> out;
        for (const QString& event : keys.events)
            if (event.startsWith(QStringLiteral("type:")))
                out.push_back(event);
        return out;
    }
    // The bus asked a few more times with the focus where it is now.
    bool askedAgain()
    {
        const int before = bus.asked;
        return testing::waitUntil([&] { return bus.asked >= before + 3; });
    }

    FocusBus bus;
    std::optional<QString> refusal;
    bool ownKeyboard = false; // one of our windows has the keyboard
};

using Focus = AccessibleText::Focus;

// Our windows letting the keyboard go is not yet the app in front having it (the desktop hands
// it back after its question's dialog has gone): keys wait while the bus shows the focus on the
// shell, the portal's dialog, our own window or nowhere, and go once another program has it.
TEST_F(AppInFrontTest, KeysWaitUntilTheBusShowsAnotherProgramWithTheKeyboard)
{
    TextInjector injector(services());
    bus.focus = Focus{Focus::Kind::object, 99, QStringLiteral("xdg-desktop-portal-gnome")};
    injector.enqueue(request(QStringLiteral("hello")), false);
    ASSERT_TRUE(askedAgain());
    for (const Focus& notTheApp : {Focus{Focus::Kind::object, 98, QStringLiteral("gnome-shell")},
                                   Focus{Focus::Kind::object, ownPid, QStringLiteral("kestrova")},
                                   Focus{Focus::Kind::nothing, 0, {}}}) {
        bus.focus = notTheApp;
        ASSERT_TRUE(askedAgain());
        EXPECT_TRUE(typed().empty()) << "typed while the focus was on " << notTheApp.application.toStdString();
    }
    EXPECT_EQ(delivered + failed, 0);
    bus.focus = Focus{Focus::Kind::object, 500, QStringLiteral("zenity")};
    ASSERT_TRUE(testing::waitUntil([&] { return delivered + failed > 0; }));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(typed(), (std::vector<QString>{QStringLiteral("type:hell"), QStringLiteral("type:o")}));
}

// Through the whole wait: a focus that stayed on the desktop's or ours says so and types nothing
// (the text then waits on the clipboard); a bus with nothing to tell, or none at all, leaves the
// keys to go as they always did.
TEST_F(AppInFrontTest, WhatTheBusShowedThroughTheWaitDecidesWhetherKeysGo)
{
    struct Case {
        const char* name;
        Focus focus;
        bool typed;
    };
    for (const Case& c : {Case{"the shell", Focus{Focus::Kind::object, 98, QStringLiteral("gnome-shell")}, false},
                          Case{"the settings window", Focus{Focus::Kind::object, 77, QStringLiteral("kestrova")}, false},
                          Case{"nothing focused", Focus{Focus::Kind::nothing, 0, {}}, true},
                          Case{"no bus", Focus{}, true}}) {
        SCOPED_TRACE(c.name);
        settingsPid = 77;
        delivered = failed = 0;
        refusal.reset();
        keys.events.clear();
        bus.focus = c.focus;
        bus.asked = 0;
        TextInjector injector(services());
        injector.enqueue(request(QStringLiteral("hi")), false);
        ASSERT_TRUE(testing::waitUntil([&] { return delivered + failed > 0 || refusal; }));
        if (c.typed) {
            // A program off the bus (a terminal, say) gets its keys once nothing has had the
            // focus for a moment, not after the whole wait.
            EXPECT_LE(bus.asked, AppInFrontFocus::kNothingPolls + 2);
            EXPECT_EQ(delivered, 1);
            EXPECT_EQ(typed(), std::vector<QString>{QStringLiteral("type:hi")});
        } else {
            EXPECT_TRUE(typed().empty());
            EXPECT_EQ(delivered, 0);
            ASSERT_TRUE(refusal);
            EXPECT_TRUE(refusal->contains(QStringLiteral("the keyboard didn't come back to the app you were using"))) << refusal->toStdString();
        }
    }
}

// The desktop stopped taking keys part way through the text (GNOME's portal refused one and
// dropped those after it), whether after the last press had answered or refusing the presses
// after it, or it dropped an arrow that puts the caret where the snippet wants it: no delivery,
// but a refusal with the desktop's sentence (the text then waits on the clipboard), and nothing
// typed again.
TEST_F(AppInFrontTest, KeysTheDesktopStoppedTakingPartWayAreRefusedNotDelivered)
{
    const QString lost = QStringLiteral("GNOME's remote desktop stopped taking its keys part way");
    struct Case {
        const char* name;
        std::optional<std::size_t> failingAfter;
        QString lostAfter; // the key after which the desktop drops keys; empty: from the first
        std::vector<QString> sent;
    };
    for (const Case& c : {Case{"after the last press", std::nullopt, {}, {"type:hell", "type:o wo", "type:rld"}},
                          Case{"the presses after it refused", 2, {}, {"type:hell"}},
                          Case{"an arrow after the text", std::nullopt, QStringLiteral("left"),
                               {"type:hell", "type:o wo", "type:rld", "left", "left"}},
                          Case{"the arrow after it refused", 5, QStringLiteral("left"), {"type:hell", "type:o wo", "type:rld", "left"}}}) {
        SCOPED_TRACE(c.name);
        delivered = failed = 0;
        refusal.reset();
        keys.events.clear();
        keys.failingAfter = c.failingAfter;
        keys.keysLost = c.lostAfter.isEmpty() ? std::optional(lost) : std::nullopt;
        keys.onEvent = [&](const QString& event) {
            if (event == c.lostAfter)
                keys.keysLost = lost;
        };
        bus.focus = Focus{Focus::Kind::object, 500, QStringLiteral("zenity")};
        TextInjector injector(services());
        DeliveryRequest r = request(QStringLiteral("hello world"));
        r.cursorMoveBack = 2;
        injector.enqueue(r, false);
        ASSERT_TRUE(testing::waitUntil([&] { return delivered + failed > 0 || refusal; }));
        EXPECT_EQ(delivered, 0) << "a text the desktop dropped keys of was told as inserted";
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(refusal, lost);
        std::vector<QString> sent;
        for (const QString& event : keys.events)
            if (event != QStringLiteral("release"))
                sent.push_back(event);
        EXPECT_EQ(sent, c.sent);
    }
    keys.onEvent = nullptr;
    keys.failingAfter.reset();
    keys.keysLost.reset();
}

// The palette kept the keyboard, or took it back (called again) while a snippet chosen for the
// app in front waited for it or was under way: no key goes out after that (it would land in the
// palette), and instead of failing, which loses the text, the delivery is refused with a
// sentence saying how far it got, so the text waits on the clipboard.
TEST_F(AppInFrontTest, ThePaletteTakingTheKeyboardBackLeavesTheTextToTheClipboard)
{
    const QString untyped = AppInFrontFocus::keptAwayReason();
    const QString partWay = QStringLiteral("Kestrova didn't finish typing");
    struct Case {
        const char* name;
        bool keptFromTheStart = false;
        QString takenBackAfter; // the key after which the palette has the keyboard again
        std::vector<QString> events;
        bool partWay = false;
    };
    for (const Case& c : {Case{"never let go", true, {}, {}, false},
                          Case{"while the app in front was awaited", false, {}, {}, false},
                          Case{"part way through the text", false, QStringLiteral("type:hell"), {"type:hell"}, true},
                          Case{"after the text", false, QStringLiteral("type:rld"), {"type:hell", "type:o wo", "type:rld"}, true},
                          Case{"between the arrows", false, QStringLiteral("left"),
                               {"type:hell", "type:o wo", "type:rld", "left"}, true}}) {
        SCOPED_TRACE(c.name);
        delivered = failed = 0;
        refusal.reset();
        keys.events.clear();
        ownKeyboard = c.keptFromTheStart;
        const bool awaited = !c.keptFromTheStart && c.takenBackAfter.isEmpty();
        // Awaited: the bus shows the desktop's dialog until the palette is back.
        bus.focus = awaited ? Focus{Focus::Kind::object, 99, QStringLiteral("xdg-desktop-portal-gnome")}
                            : Focus{Focus::Kind::object, 500, QStringLiteral("zenity")};
        keys.onEvent = [&](const QString& event) {
            if (event == c.takenBackAfter)
                ownKeyboard = true;
        };
        TextInjector injector(services());
        DeliveryRequest r = request(QStringLiteral("hello world"));
        r.cursorMoveBack = 2;
        injector.enqueue(r, false);
        if (awaited) {
            ASSERT_TRUE(askedAgain());
            ownKeyboard = true;
            bus.focus = Focus{Focus::Kind::object, 500, QStringLiteral("zenity")};
        }
        ASSERT_TRUE(testing::waitUntil([&] { return delivered + failed > 0 || refusal; }));
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(failed, 0) << "the text chosen was lost instead of left on the clipboard";
        ASSERT_TRUE(refusal);
        if (c.partWay)
            EXPECT_TRUE(refusal->startsWith(partWay)) << refusal->toStdString();
        else
            EXPECT_EQ(*refusal, untyped);
        std::vector<QString> sent;
        for (const QString& event : keys.events)
            if (event != QStringLiteral("release"))
                sent.push_back(event);
        EXPECT_EQ(sent, c.events);
    }
    keys.onEvent = nullptr;
}

// A program on the bus that does not answer (stuck, or slow under load) holds its read, not the
// main thread: the delivery goes on as before once the answer comes.
class StuckField final : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t pid) override
    {
        reading = true;
        std::unique_lock lock(mutex);
        answer.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        answered = true;
        if (pid != 7)
            return std::nullopt;
        return field;
    }
    QFuture<std::optional<Field>> readFocusedField(std::int64_t pid) override
    {
        return futureOnOwnThread([this, pid] { return focusedField(pid); });
    }
    bool isPasswordFocused(std::int64_t) override { return false; }
    Edit replace(std::int64_t, qsizetype start, qsizetype length, const QString& text) override
    {
        field.text.replace(start, length, text);
        return Edit::done;
    }
    bool setCaret(std::int64_t, qsizetype offset) override
    {
        field.selectionStart = offset;
        field.selectionLength = 0;
        return true;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        answer.notify_all();
    }

    Field field{QStringLiteral("pick this"), 5, 4};
    std::atomic<bool> reading = false;
    std::atomic<bool> answered = false;

private:
    std::mutex mutex;
    std::condition_variable answer;
    bool released = false;
};

// Both the field edited in place and the selection a template expands against.
TEST_F(TextInjectorTest, AFieldSlowToAnswerOnTheBusDoesNotHoldTheMainThread)
{
    StuckField stuck;
    TextInjector::Services withBus = services();
    withBus.accessible = &stuck;
    TextInjector injector(withBus);
    StuckField stuckSelection;
    withBus.accessible = &stuckSelection;
    TextInjector reader(withBus);

    injector.enqueue(request(QStringLiteral("that")), false);
    std::optional<std::optional<QString>> selected;
    reader.accessibleSelection(DesktopWindow{42, 7, {}}, [&](std::optional<QString> text) { selected = text; });
    ASSERT_TRUE(testing::waitUntil([&] { return stuck.reading && stuckSelection.reading; }));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(testing::waitUntil([&] { return fired; }));
    EXPECT_FALSE(stuck.answered) << "the main thread waited for the field's answer";
    EXPECT_FALSE(stuckSelection.answered) << "the main thread waited for the selection";
    EXPECT_FALSE(selected);

    stuck.release();
    stuckSelection.release();
    ASSERT_TRUE(testing::waitUntil([&] { return delivered + failed > 0 && selected; }));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(stuck.field.text, QStringLiteral("pick that"));
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(*selected, QStringLiteral("this"));
}

TEST(TextInjectorChunksTest, AccessibilityOffsetsCountCodePoints)
{
    const QString text = QString::fromUtf8("a😀b");
    EXPECT_EQ(codePointOffset(text, 3), 2);
    EXPECT_EQ(utf16Offset(text, 2), 3);
    EXPECT_EQ(utf16Offset(text, 9), text.size());
}

TEST(TextInjectorChunksTest, NeverSplitsASurrogatePair)
{
    const QString text = QString::fromUtf8("abc😀d🇩🇪");
    const auto chunks = TextInjector::typingChunks(text);
    EXPECT_EQ(chunks, (std::vector<QString>{QStringLiteral("abc"), QString::fromUtf8("😀d"), QString::fromUtf8("🇩🇪")}));
    EXPECT_FALSE(TextInjector::needsPaste(QString(100, u'a')));
    EXPECT_TRUE(TextInjector::needsPaste(QString(101, u'a')));
    EXPECT_TRUE(TextInjector::needsPaste(QStringLiteral("a\rb")));
}

} // namespace
} // namespace kv

// Typed-key observation and synthetic typing on a real X server (Xvfb with openbox): the key
// source sees keys another client posts through XTest (as xdotool or an on-screen keyboard
// would) and marks the program's own, and holds them while the program types; typing goes
// through the keys of the active layout, also under a Russian layout, and a text window of the
// test reads what arrived.
#include "platform/accessible_text.h"
#include "platform/linux/atspi_accessible_text.h"
#include "platform/linux/x11_key_synthesizer.h"
#include "platform/linux/x11_keyword_key_source.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/window_system.h"
#include "snippets/testing/typing_window.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/scoped_environment.h"
#include "testing/x_server_suite.h"

#include <QFile>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPromise>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <poll.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// What a question to the accessibility bus answered, none when no answer came within 30 s.
template <typename T>
std::optional<T> answerOf(QFuture<T> answer)
{
    if (!testing::waitUntil([&] { return answer.isFinished(); }, 30s))
        return std::nullopt;
    return answer.result();
}

class X11TextInput : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        setLayout(QStringLiteral("us"));
        auto own = X11Session::open(s_server->display());
        auto driver = X11Session::open(s_server->display());
        ASSERT_TRUE(own && driver);
        session = std::move(*own);
        driverSession = std::move(*driver);
    }
    void setLayout(const QString& layout)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), s_server->display(), layout}), 0);
    }
    std::unique_ptr<X11Session> session;
    std::unique_ptr<X11Session> driverSession;
};

TEST_F(X11TextInput, TheKeySourceSeesOtherClientsKeysAndMarksItsOwn)
{
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    std::vector<KeywordKeyEvent> seen;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown)
            seen.push_back(e);
    };
    ASSERT_TRUE(source.start());
    session->sync();
    // Another XTest client types ";S" (Shift held) and BackSpace.
    constexpr std::uint8_t kSemicolon = 47, kShiftL = 50, kS = 39, kBackSpace = 22;
    for (auto [code, press] : std::initializer_list<std::pair<std::uint8_t, bool>>{
             {kSemicolon, true}, {kSemicolon, false}, {kShiftL, true}, {kS, true}, {kS, false}, {kShiftL, false},
             {kBackSpace, true}, {kBackSpace, false}})
        driverSession->postKey(code, press);
    driverSession->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen[0].characters, QStringLiteral(";"));
    EXPECT_EQ(seen[1].characters, QStringLiteral("S"));
    EXPECT_EQ(seen[2].macKeyCode, 51);
    for (const auto& e : seen)
        EXPECT_FALSE(e.isOwn);
    // The program's own typing comes back marked.
    seen.clear();
    ASSERT_TRUE(keys.typeText(QStringLiteral("ok")));
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_TRUE(seen[0].isOwn && seen[1].isOwn);
    EXPECT_EQ(seen[0].characters, QStringLiteral("o"));
    source.stop();
}

// Under a layout with dead keys the key source reads the user's keys as the window does: the
// dead key types nothing, and the key after it the character the two make.
TEST_F(X11TextInput, TheKeySourceReadsDeadKeysAsTheWindowDoes)
{
    const testing::ScopedEnvironment locale("LC_ALL", "C.UTF-8");
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), s_server->display(), QStringLiteral("-layout"),
                                                              QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("intl")}),
              0);
    X11KeywordKeySource source(*session);
    std::vector<KeywordKeyEvent> seen;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown)
            seen.push_back(e);
    };
    ASSERT_TRUE(testing::waitUntil([&] {
        session->dispatchPending();
        return source.start();
    }));
    session->sync();
    // "'" is a dead acute here: "'" "e" types "é", "'" Space types "'".
    constexpr std::uint8_t kApostrophe = 48, kE = 26, kSpace = 65, kX = 53;
    for (const std::uint8_t code : {kApostrophe, kE, kApostrophe, kSpace, kX}) {
        driverSession->postKey(code, true);
        driverSession->postKey(code, false);
    }
    driverSession->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= 5; }));
    std::vector<std::pair<QString, bool>> read;
    for (const KeywordKeyEvent& e : seen)
        read.emplace_back(e.characters, e.composing);
    EXPECT_EQ(read, (std::vector<std::pair<QString, bool>>{
                        {QString(), true}, {QStringLiteral("é"), false}, {QString(), true}, {QStringLiteral("'"), false}, {QStringLiteral("x"), false}}));
    source.stop();
    setLayout(QStringLiteral("us"));
}

TEST_F(X11TextInput, TypesThroughTheActiveLayoutsKeys)
{
    testing::TypingWindow window(*session);
    X11KeySynthesizer keys(*session);
    const QString latin = QStringLiteral("Hello, World! ~@#");
    ASSERT_TRUE(keys.canType(latin));
    EXPECT_FALSE(keys.canType(QStringLiteral("жук")));
    // A fresh server drops the first faked keys while it moves the core keyboard over to the
    // XTest device; once one key has come through, none is lost.
    ASSERT_TRUE(testing::waitUntil([&] {
        keys.typeText(QStringLiteral("x"));
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, std::chrono::milliseconds(250));
    }, std::chrono::seconds(15)));
    window.text.clear();
    ASSERT_TRUE(keys.typeText(latin));
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == latin; })) << "the window shows: " << window.text.toStdString();

    setLayout(QStringLiteral("ru"));
    ASSERT_TRUE(testing::waitUntil([&] {
        session->dispatchPending();
        return keys.canType(QStringLiteral("жук"));
    }));
    window.text.clear();
    const QString cyrillic = QStringLiteral("Жук, ёж!");
    ASSERT_TRUE(keys.typeText(cyrillic));
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == cyrillic; })) << "the window shows: " << window.text.toStdString();
    setLayout(QStringLiteral("us"));
}

// The keys a user types while a keyword's text goes in are held: the program's own keys reach
// the window first, then the user's, in order and none lost, also one still held down when the
// hold ends and ones the grab took that were not read yet; the key source then reports them as
// typed. Another client posts the user's keys through XTest, as xdotool does.
TEST_F(X11TextInput, KeysTypedDuringAHoldReachTheWindowAfterTheProgramsInOrder)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    QString reported;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown && !e.isOwn)
            reported += e.characters;
    };
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kA = 38, kB = 56, kC = 54, kD = 40, kE = 26, kF = 41, kX = 53;
    const auto type = [&](std::initializer_list<std::pair<std::uint8_t, bool>> strokes) {
        for (const auto& [code, press] : strokes)
            driverSession->postKey(code, press);
        driverSession->sync();
    };
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    ASSERT_TRUE(testing::waitUntil([&] {
        type({{kX, true}, {kX, false}});
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    ASSERT_TRUE(testing::waitUntil([&] { return reported.contains(u'x'); }));
    window.text.clear();
    reported.clear();

    // Typed on while the program types: C is still down when the hold is let go.
    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    type({{kA, true}, {kA, false}, {kB, true}, {kB, false}, {kC, true}});
    ASSERT_TRUE(keys.typeText(QStringLiteral("OK")));
    ASSERT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("OK"); })) << window.text.toStdString();
    EXPECT_FALSE(hold->hasLeaked());
    hold.reset();
    type({{kC, false}});
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("OKabc"); })) << window.text.toStdString();

    // Let go straight after keys the grab took and nobody read yet, and one typed just after.
    hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    type({{kD, true}, {kD, false}, {kE, true}, {kE, false}});
    hold.reset();
    type({{kF, true}, {kF, false}});
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("OKabcdef"); })) << window.text.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return reported == QStringLiteral("abcdef"); })) << reported.toStdString();
    EXPECT_FALSE(session->isHoldingKeyboard());
    source.stop();
}

// Keys held for a window of another process (Settings opened by its shortcut) come out as the text
// they type, as the window would have read them: Shift's level, a dead key and the key after it, a
// dead key left last as a space after it would make it, BackSpace taking back what came before,
// Escape kept, a Ctrl shortcut left out. None of them reaches the window the user was in, and a key
// typed after the hold does.
TEST_F(X11TextInput, KeysHeldForAnotherProcessComeOutAsTheTextTheyType)
{
    const testing::ScopedEnvironment locale("LC_ALL", "C.UTF-8");
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), s_server->display(), QStringLiteral("-layout"),
                                                              QStringLiteral("us"), QStringLiteral("-variant"), QStringLiteral("intl")}),
              0);
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    constexpr std::uint8_t kA = 38, kB = 56, kC = 54, kE = 26, kX = 53, kApostrophe = 48, kShift = 50, kCtrl = 37, kBackSpace = 22,
                           kEscape = 9;
    const auto tap = [&](std::uint8_t code) {
        driverSession->postKey(code, true);
        driverSession->postKey(code, false);
    };
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    ASSERT_TRUE(testing::waitUntil([&] {
        session->dispatchPending();
        tap(kX);
        driverSession->sync();
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();

    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    driverSession->postKey(kShift, true);
    tap(kA);
    driverSession->postKey(kShift, false);
    tap(kApostrophe);
    tap(kE);
    tap(kB);
    tap(kBackSpace);
    driverSession->postKey(kCtrl, true);
    tap(kX);
    driverSession->postKey(kCtrl, false);
    tap(kEscape);
    tap(kC);
    tap(kApostrophe);
    driverSession->sync();
    std::optional<QString> text;
    int receipts = 0;
    hold->endAsText([&](const QString& t) {
        text = t;
        ++receipts;
    });
    hold.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return text.has_value() && !session->isHoldingKeyboard(); }));
    EXPECT_EQ(*text, QStringLiteral("A\u00e9\x1b" "c'"));
    tap(kX);
    driverSession->sync();
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("x"); })) << window.text.toStdString();
    EXPECT_EQ(receipts, 1);
    setLayout(QStringLiteral("us"));
}

// With no keyword listened for, a hold (a shortcut's, for the window it opens) reads the keys
// only while it lasts: after it, keys typed into another program no longer reach the key source,
// also while another part of the program watches the raw keys (a modifier-key shortcut).
TEST_F(X11TextInput, AHoldWithoutKeywordsStopsReadingKeysWhenItEnds)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    int readBySource = 0;
    source.onEvent = [&](const KeywordKeyEvent&) { ++readBySource; };
    int rawPresses = 0;
    Subscription otherWatcher = session->selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
    Subscription counter = session->addEventHandler([&](const xcb_generic_event_t* e) {
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
        if ((e->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == session->xinputOpcode()
            && ge->event_type == XCB_INPUT_RAW_KEY_PRESS)
            ++rawPresses;
    });
    constexpr std::uint8_t kA = 38, kB = 56, kC = 54, kX = 53;
    const auto type = [&](std::uint8_t code) {
        driverSession->postKey(code, true);
        driverSession->postKey(code, false);
        driverSession->sync();
    };
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    ASSERT_TRUE(testing::waitUntil([&] {
        type(kX);
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
        ASSERT_TRUE(hold);
        type(kA);
        hold.reset();
        ASSERT_TRUE(testing::waitUntil([&] { return window.text.endsWith(u'a') && !session->isHoldingKeyboard(); }))
            << window.text.toStdString();
        // Whatever the hold's keys brought is read before counting: a key typed after them is.
        const int pressesBefore = rawPresses;
        type(kX);
        ASSERT_TRUE(testing::waitUntil([&] { return window.text.endsWith(u'x') && rawPresses > pressesBefore; }))
            << window.text.toStdString();
        readBySource = 0;
        const int seenBefore = rawPresses;
        const QString textBefore = window.text;
        type(kB);
        type(kC);
        ASSERT_TRUE(testing::waitUntil([&] { return window.text == textBefore + QStringLiteral("bc") && rawPresses >= seenBefore + 2; }))
            << window.text.toStdString();
        EXPECT_EQ(readBySource, 0) << "keys typed elsewhere after the hold still reached the key source";
    }
    // A hold refused because another program has the keyboard (an open menu) reads none either.
    xcb_connection_t* other = (*windowSession)->connection();
    auto grab = xcb_grab_keyboard_reply(
        other, xcb_grab_keyboard(other, 0, (*windowSession)->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    EXPECT_FALSE(source.holdTypedKeys());
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    const int pressesBefore = rawPresses;
    type(kX);
    ASSERT_TRUE(testing::waitUntil([&] { return window.text.endsWith(u'x') && rawPresses > pressesBefore; })) << window.text.toStdString();
    readBySource = 0;
    const int seenBefore = rawPresses;
    const QString textBefore = window.text;
    type(kB);
    type(kC);
    ASSERT_TRUE(testing::waitUntil([&] { return window.text == textBefore + QStringLiteral("bc") && rawPresses >= seenBefore + 2; }))
        << window.text.toStdString();
    EXPECT_EQ(readBySource, 0) << "keys typed after a refused hold reached the key source";
    // Keywords switched on later read the keys as ever.
    ASSERT_TRUE(source.start());
    type(kB);
    EXPECT_TRUE(testing::waitUntil([&] { return readBySource > 0; }));
    source.stop();
}

// A key the user typed that the server handled before the program posted the same key, but
// that the program reads only afterwards (a busy main thread), is still the user's, and the
// program's own key is its own: taken the other way round, the program's key would pass for the
// user typing on, which stops an expansion half way, and during a hold would count as a key that
// got past it.
TEST_F(X11TextInput, AUserKeyReadAfterTheProgramPostedTheSameKeyStaysTheUsers)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    std::vector<KeywordKeyEvent> seen;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown)
            seen.push_back(e);
    };
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kA = 38, kX = 53;
    const auto type = [&](std::uint8_t code) {
        driverSession->postKey(code, true);
        driverSession->postKey(code, false);
        driverSession->sync(); // the server has it; this program has not read it yet
    };
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    ASSERT_TRUE(testing::waitUntil([&] {
        type(kX);
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    ASSERT_TRUE(testing::waitUntil([&] { return !seen.empty(); }));
    for (const bool holding : {false, true}) {
        SCOPED_TRACE(holding ? "while keys are held" : "without a hold");
        std::shared_ptr<TypedKeyHold> hold = holding ? source.holdTypedKeys() : nullptr;
        ASSERT_EQ(bool(hold), holding);
        window.text.clear();
        seen.clear();
        type(kA);
        ASSERT_TRUE(keys.typeText(QStringLiteral("a")));
        ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= (holding ? 1u : 2u); }));
        if (!holding) {
            EXPECT_FALSE(seen[0].isOwn) << "the user's key was taken for the program's";
            EXPECT_TRUE(seen[1].isOwn) << "the program's key was taken for the user's";
        } else {
            // The user's key went to the hold; what the source reports is the program's own.
            EXPECT_TRUE(seen[0].isOwn) << "the program's key was taken for the user's";
            EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("a"); })) << window.text.toStdString();
            EXPECT_FALSE(hold->hasLeaked()) << "the program's own key counted as one that got past the hold";
            hold.reset();
        }
        EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("aa"); })) << window.text.toStdString();
    }
    source.stop();
}

// A hold whose owner is still busy when its limit passes lets the keys it held go to the
// window, and tells its owner so: taking the keyword back now would take those keys instead.
TEST_F(X11TextInput, AHoldEndedByItsLimitTellsItsOwnerTheKeysWentOn)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kA = 38, kX = 53;
    const auto type = [&](std::uint8_t code) {
        driverSession->postKey(code, true);
        driverSession->postKey(code, false);
        driverSession->sync();
    };
    // A fresh server drops the first faked keys while it moves the core keyboard over.
    ASSERT_TRUE(testing::waitUntil([&] {
        type(kX);
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();

    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    EXPECT_FALSE(hold->hasLeaked());
    type(kA);
    ASSERT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("a"); }, 60s)) << window.text.toStdString();
    EXPECT_TRUE(hold->hasLeaked());
    EXPECT_FALSE(session->isHoldingKeyboard());
    hold.reset();
    source.stop();
}

// A user typing on after a keyword presses Shift for their next capital while the text still goes
// in: the text keeps its own letter case, and their capital and what follows come after it as
// they typed them.
TEST_F(X11TextInput, AShiftTheUserPressesDuringAHoldLeavesTheProgramsTextAlone)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kShiftL = 50, kY = 29, kApostrophe = 48, kX = 53, kSemicolon = 47;
    const auto type = [&](std::initializer_list<std::pair<std::uint8_t, bool>> strokes) {
        for (const auto& [code, press] : strokes)
            driverSession->postKey(code, press);
        driverSession->sync();
    };
    ASSERT_TRUE(testing::waitUntil([&] {
        type({{kX, true}, {kX, false}});
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();

    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(keys.typeText(QStringLiteral("VAL ")));
    type({{kShiftL, true}});
    ASSERT_TRUE(keys.typeText(QStringLiteral("on J")));
    ASSERT_TRUE(keys.typeText(QStringLiteral("an")));
    ASSERT_TRUE(testing::waitUntil([&] { return window.text.size() >= 10; })) << window.text.toStdString();
    EXPECT_EQ(window.text, QStringLiteral("VAL on Jan"));
    std::vector<QString> typed;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown && !e.isOwn)
            typed.push_back(e.characters);
    };
    type({{kY, true}, {kY, false}, {kShiftL, false}, {kApostrophe, true}, {kApostrophe, false}});
    hold.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("VAL on JanY'"); })) << window.text.toStdString();
    // The key source hears of the held keys on a path of its own, which a loaded machine can
    // bring after the window has them.
    EXPECT_TRUE(testing::waitUntil([&] { return std::ranges::find(typed, QStringLiteral("'")) != typed.end(); }));
    typed.clear();
    // The program let go of that Shift and pressed it again around its text while the user's
    // own press and release of it waited in the hold: once they are typed, the key source sees
    // the next keys without it.
    type({{kSemicolon, true}, {kSemicolon, false}, {kX, true}, {kX, false}});
    ASSERT_TRUE(testing::waitUntil([&] { return typed.size() >= 2; }));
    EXPECT_EQ(typed, (std::vector<QString>{QStringLiteral(";"), QStringLiteral("x")}));
    source.stop();
}

// The user presses Shift for a ")" straight after the keyword, while the injector lets go of the
// modifiers held before it takes the keyword back: their release of it must come back in its
// place among the keys they typed on, not after them all (which typed the next letters as
// capitals).
TEST_F(X11TextInput, AShiftReleasedDuringAHoldEndsWhereTheUserLetGoOfIt)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kShiftL = 50, kZero = 19, kA = 38, kN = 57, kX = 53;
    const auto type = [&](std::initializer_list<std::pair<std::uint8_t, bool>> strokes) {
        for (const auto& [code, press] : strokes)
            driverSession->postKey(code, press);
        driverSession->sync();
    };
    ASSERT_TRUE(testing::waitUntil([&] {
        type({{kX, true}, {kX, false}});
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();

    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    type({{kShiftL, true}});
    keys.releaseHeldModifiers();
    ASSERT_TRUE(keys.pressKey(KeySynthesizer::Key::backspace));
    ASSERT_TRUE(keys.typeText(QStringLiteral("ok")));
    type({{kZero, true}, {kZero, false}, {kShiftL, false}, {kA, true}, {kA, false}, {kN, true}, {kN, false}});
    ASSERT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("ok"); })) << window.text.toStdString();
    hold.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("ok)an"); })) << window.text.toStdString();
    EXPECT_FALSE(testing::waitUntil([&] { return window.text.size() > 5; }, 300ms)) << window.text.toStdString();
    source.stop();
}

// The palette's shortcut is a passive grab on the program's connection, and while it lasts the
// server sends that connection no raw key events: Ctrl and Alt let go before the shortcut's K
// (as many people do) were never seen let go, and every key typed afterwards counted as a
// shortcut, so no keyword expanded anywhere.
TEST_F(X11TextInput, ModifiersLetGoOfDuringTheShortcutsGrabAreSeenUp)
{
    X11KeywordKeySource source(*session);
    ASSERT_TRUE(source.start());
    constexpr std::uint8_t kControlL = 37, kAltL = 64, kK = 45, kX = 53;
    xcb_connection_t* c = session->connection();
    xcb_generic_error_t* refused = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, session->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, kK, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_FALSE(refused) << "the shortcut could not be grabbed";
    std::vector<KeywordKeyEvent> typed;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown && !e.isOwn)
            typed.push_back(e);
    };
    for (const auto& [code, press] : std::vector<std::pair<std::uint8_t, bool>>{
             {kControlL, true}, {kAltL, true}, {kK, true}, {kControlL, false}, {kAltL, false}, {kK, false}, {kX, true}, {kX, false}})
        driverSession->postKey(code, press);
    driverSession->sync();
    // The shortcut's K, then the X typed after it.
    ASSERT_TRUE(testing::waitUntil([&] { return typed.size() >= 2; }));
    EXPECT_FALSE(typed.back().commandOrControl) << "x was read with Ctrl or Alt still held";
    EXPECT_EQ(typed.back().characters, QStringLiteral("x"));
    xcb_ungrab_key(c, kK, session->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    session->flush();
    source.stop();
}

// A key of the text the user still holds down, as the keyword's last key held into its repeat
// past the injector's wait, is let go before the program types it: pressed while down, it would
// be taken for the held key's repeat and lost from the text.
TEST_F(X11TextInput, AKeyOfTheTextTheUserStillHoldsIsTypedToo)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeySynthesizer keys(*session);
    constexpr std::uint8_t kG = 42, kX = 53;
    ASSERT_TRUE(testing::waitUntil([&] {
        driverSession->postKey(kX, true);
        driverSession->postKey(kX, false);
        driverSession->sync();
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    window.text.clear();
    driverSession->postKey(kG, true);
    driverSession->sync();
    ASSERT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("g"); }));
    ASSERT_TRUE(keys.typeText(QStringLiteral("regards")));
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == QStringLiteral("gregards"); })) << window.text.toStdString();
    driverSession->postKey(kG, false);
    driverSession->sync();
}

// The user types on after the keyword while the text goes in: the paste chord still reaches the
// window as Ctrl and its key pressed together, where the server dropped the press of a V the
// user still held (a "v" typed straight on) and a Shift held for a capital went along with it.
TEST_F(X11TextInput, ThePasteChordLandsWhateverKeysTheUserHolds)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeySynthesizer keys(*session);
    constexpr std::uint8_t kV = 55, kX = 53, kShift = 50;
    constexpr std::uint16_t kShiftMask = XCB_MOD_MASK_SHIFT, kControlMask = XCB_MOD_MASK_CONTROL;
    ASSERT_TRUE(testing::waitUntil([&] {
        driverSession->postKey(kX, true);
        driverSession->postKey(kX, false);
        driverSession->sync();
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    struct Case {
        const char* held;
        std::vector<std::uint8_t> keys;
    };
    for (const Case& c : {Case{"the chord's key", {kV}}, Case{"Shift", {kShift}}, Case{"Shift and the chord's key", {kShift, kV}}}) {
        SCOPED_TRACE(c.held);
        for (const std::uint8_t code : c.keys)
            driverSession->postKey(code, true);
        driverSession->sync();
        ASSERT_TRUE(testing::waitUntil([&] { return !window.presses.empty() && window.presses.back().keycode == c.keys.back(); }));
        window.presses.clear();
        ASSERT_TRUE(keys.pressChord(KeySynthesizer::Chord::paste));
        const auto pasted = [&] {
            return std::any_of(window.presses.begin(), window.presses.end(), [&](const testing::TypingWindow::Press& p) {
                return p.keycode == kV && (p.state & (kShiftMask | kControlMask)) == kControlMask;
            });
        };
        EXPECT_TRUE(testing::waitUntil(pasted, 5s));
        for (auto it = c.keys.rbegin(); it != c.keys.rend(); ++it)
            driverSession->postKey(*it, false);
        driverSession->sync();
        // The user's own release of the key the chord let go goes nowhere; nothing stays down.
        ASSERT_TRUE(testing::waitUntil([&] {
            auto* reply = xcb_query_keymap_reply(session->connection(), xcb_query_keymap(session->connection()), nullptr);
            const bool up = reply && !(reply->keys[kV / 8] & (1u << (kV % 8))) && !(reply->keys[kShift / 8] & (1u << (kShift % 8)));
            std::free(reply);
            return up;
        }));
    }
}

// The caret's arrows and the keyword's Backspaces go without a Shift the user holds (pressed for
// the capital typed straight after the keyword): with it they would select instead of moving.
TEST_F(X11TextInput, TheProgramsArrowsAndBackspacesGoWithoutTheUsersShift)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    std::vector<std::pair<std::uint8_t, std::uint16_t>> pressed; // keycode, modifiers
    const Subscription presses = (*windowSession)->addEventHandler([&](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e);
            pressed.emplace_back(key->detail, key->state);
        }
    });
    X11KeySynthesizer keys(*session);
    constexpr std::uint8_t kShiftL = 50, kLeft = 113, kBackSpace = 22, kX = 53;
    ASSERT_TRUE(testing::waitUntil([&] {
        driverSession->postKey(kX, true);
        driverSession->postKey(kX, false);
        driverSession->sync();
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    driverSession->postKey(kShiftL, true);
    driverSession->sync();
    ASSERT_TRUE(testing::waitUntil([&] { return !pressed.empty() && pressed.back().first == kShiftL; }));
    ASSERT_TRUE(keys.pressKey(KeySynthesizer::Key::leftArrow));
    ASSERT_TRUE(keys.pressKey(KeySynthesizer::Key::backspace));
    ASSERT_TRUE(testing::waitUntil([&] {
        return std::any_of(pressed.begin(), pressed.end(), [](const auto& key) { return key.first == kBackSpace; });
    })) << "the Backspace never came";
    for (const auto& [code, state] : pressed) {
        if (code == kLeft || code == kBackSpace) {
            EXPECT_FALSE(state & XCB_MOD_MASK_SHIFT) << "key " << int(code) << " came with Shift";
        }
    }
    driverSession->postKey(kShiftL, false);
    driverSession->sync();
}

// Another client that lets go of a key as soon as the window it watches gets its first key press
// other than that key's own (the user's finger coming off Shift as the program's text begins to
// arrive), then waits until the server has handled it.
class ReleaseOnFirstKey {
public:
    ReleaseOnFirstKey(const QString& display, xcb_window_t window, std::uint8_t keycode)
    {
        m_connection = xcb_connect(display.toUtf8().constData(), nullptr);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &events);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        m_thread = std::thread([this, keycode] {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < deadline) {
                pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
                    const bool other = (e->response_type & 0x7f) == XCB_KEY_PRESS
                                    && reinterpret_cast<xcb_key_press_event_t*>(e)->detail != keycode;
                    std::free(e);
                    if (other) {
                        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
                        sent = true;
                        return;
                    }
                }
                if (xcb_connection_has_error(m_connection))
                    return;
                ::poll(&fd, 1, 100);
            }
        });
    }
    ~ReleaseOnFirstKey()
    {
        join();
        xcb_disconnect(m_connection);
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> sent = false;

private:
    xcb_connection_t* m_connection = nullptr;
    std::thread m_thread;
};

// Without a hold (a snippet inserted from the palette, text typed by a command), a Shift the
// user or another program lets go of just as the program's keys go out: the batch reads the
// keyboard, lets go of its modifiers and presses them again after its keys. A release that
// landed in between was dropped (the key was up by then) and the press again left Shift down,
// so everything typed afterwards came out in capitals.
TEST_F(X11TextInput, AShiftLetGoOfAsTheProgramsKeysGoOutWithoutAHoldStaysUp)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    testing::TypingWindow window(**windowSession);
    X11KeySynthesizer keys(*session);
    constexpr std::uint8_t kShiftL = 50, kX = 53;
    ASSERT_TRUE(testing::waitUntil([&] {
        driverSession->postKey(kX, true);
        driverSession->postKey(kX, false);
        driverSession->sync();
        return testing::waitUntil([&] { return !window.text.isEmpty(); }, 250ms);
    }, 15s));
    const auto shiftDown = [&] {
        auto reply = xcbReply(xcb_query_keymap_reply(session->connection(), xcb_query_keymap(session->connection()), nullptr));
        return reply && (reply->keys[kShiftL / 8] & (1u << (kShiftL % 8)));
    };
    // Long enough that the batch can't all wait in the socket at once, so the server reads the
    // other client's release before the batch's end.
    const QString text = QStringLiteral("the quick brown fox jumps over the lazy dog. ").repeated(60);
    struct Step {
        const char* what;
        std::function<bool()> send;
        bool typesText = false;
    };
    const std::vector<Step> steps{
        {"typed text", [&] { return keys.typeText(text); }, true},
        {"a Backspace", [&] { return keys.pressKey(KeySynthesizer::Key::backspace); }},
        {"the paste chord", [&] { return keys.pressChord(KeySynthesizer::Chord::paste); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int round = 0; round < 3; ++round) {
            driverSession->postKey(kShiftL, true);
            driverSession->sync();
            ASSERT_TRUE(testing::waitUntil(shiftDown));
            window.text.clear();
            ReleaseOnFirstKey user(s_server->display(), window.id(), kShiftL);
            ASSERT_TRUE(step.send());
            user.join();
            ASSERT_TRUE(user.sent);
            session->sync();
            EXPECT_FALSE(shiftDown()) << "Shift left down in round " << round;
            if (step.typesText) {
                EXPECT_TRUE(testing::waitUntil([&] { return window.text == text; })) << window.text.toStdString();
            }
            if (shiftDown()) {
                driverSession->postKey(kShiftL, false);
                driverSession->sync();
            }
        }
    }
}

// While a hold lasts, the window with the keyboard is told it still has it: one told only that
// it lost it is counted inactive by its toolkit (Qt does so a moment later), which then shows no
// focused field on the accessibility bus and no caret while the text goes in.
TEST_F(X11TextInput, AHoldLeavesTheFocusedWindowToldItHasTheKeyboard)
{
    auto windowSession = X11Session::open(s_server->display());
    ASSERT_TRUE(windowSession);
    X11Session& own = **windowSession;
    testing::TypingWindow window(own);
    std::vector<bool> told; // true: it has the keyboard
    const Subscription watch = own.addEventHandler([&](const xcb_generic_event_t* e) {
        const std::uint8_t type = e->response_type & 0x7f;
        if ((type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) && reinterpret_cast<const xcb_focus_in_event_t*>(e)->event == window.id())
            told.push_back(type == XCB_FOCUS_IN);
    });
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(own.connection(), window.id(), XCB_CW_EVENT_MASK, &events);
    own.sync();
    X11KeywordKeySource source(*session);
    ASSERT_TRUE(source.start());
    const auto toldHasIt = [&] {
        own.sync();
        own.dispatchPending();
        return !told.empty() && told.back();
    };

    std::shared_ptr<TypedKeyHold> hold = source.holdTypedKeys();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(session->isHoldingKeyboard());
    session->sync();
    // Read before the hold's time limit ends it, which tells the window it has the keyboard too.
    EXPECT_TRUE(testing::waitUntil([&] { return toldHasIt() || !session->isHoldingKeyboard(); }, 10s));
    EXPECT_TRUE(session->isHoldingKeyboard() && !told.empty() && told.back()) << "told during the hold: " << ::testing::PrintToString(told);
    hold.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !session->isHoldingKeyboard(); }));
    session->sync();
    EXPECT_TRUE(testing::waitUntil(toldHasIt, 10s)) << "told after the hold: " << ::testing::PrintToString(told);
    source.stop();
}

// Keys go where the X input focus is: the injector asks the server, not only the window manager.
TEST_F(X11TextInput, KnowsWhichWindowHoldsTheKeyboard)
{
    const auto windows = WindowSystem::x11(*session);
    // A loaded window manager may still be framing the window when it first has the keyboard.
    testing::TypingWindow first(*session);
    EXPECT_TRUE(testing::waitUntil([&] { return windows->hasKeyboardFocus(first.id()); }, std::chrono::seconds(30)));
    testing::TypingWindow second(*session); // takes the keyboard
    EXPECT_TRUE(testing::waitUntil([&] { return windows->hasKeyboardFocus(second.id()); }, std::chrono::seconds(30)));
    EXPECT_FALSE(windows->hasKeyboardFocus(first.id()));
    // The window manager may still hand the new window the keyboard once it is done framing it,
    // after the focus below; the focus is given away until the server reports it gone.
    EXPECT_TRUE(testing::waitUntil([&] {
        xcb_set_input_focus(session->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
        session->sync();
        return !windows->hasKeyboardFocus(second.id());
    }, std::chrono::seconds(30)));
}

// A session bus and an accessibility bus of the test's own, for the tests that read fields from
// the accessibility bus. The process keeps the session bus it first connected to: where an
// earlier test of this run fixed it, the test is run alone in a process of its own, whose result
// counts (`ranAlone`).
struct AccessibilityBuses {
    QTemporaryDir runtime;
    testing::PrivateBus bus;
    std::optional<testing::ScopedEnvironment> runtimeDir;
    std::optional<testing::ScopedEnvironment> sessionBus;
    bool ranAlone = false;

    // Why the test under way cannot run here, or nothing.
    std::optional<std::string> setUp()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string testName = std::string(test->test_suite_name()) + '.' + test->name();
        if (bus.address().isEmpty())
            return "no dbus-daemon";
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        runtimeDir.emplace("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
        sessionBus.emplace("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData());
        if (!testing::enableAccessibilityBus(bus.address()))
            return "no accessibility bus (at-spi2-core)";
        if (QDBusConnection::sessionBus().isConnected())
            return std::nullopt;
        if (qEnvironmentVariableIsSet("KESTROVA_TEST_FRESH_PROCESS")) {
            ADD_FAILURE() << "no session bus in a process of its own";
            return std::nullopt;
        }
        const testing::ScopedEnvironment fresh("KESTROVA_TEST_FRESH_PROCESS", "1");
        QProcess alone;
        alone.setProcessChannelMode(QProcess::MergedChannels);
        alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromStdString(testName)});
        ranAlone = true;
        if (!alone.waitForFinished(300000)) {
            ADD_FAILURE() << "the run alone did not end within 5 minutes";
            return std::nullopt;
        }
        EXPECT_EQ(alone.exitCode(), 0) << alone.readAll().toStdString();
        return std::nullopt;
    }
};

// A zenity dialog on the X server `display`.
void startZenity(QProcess& dialog, const QString& display, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    dialog.setProcessEnvironment(environment);
    dialog.start(QStringLiteral("zenity"), arguments);
}

// A text backend whose answer about a password field comes when the test gives it.
class LateAccessibleText final : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t) override { return std::nullopt; }
    bool isPasswordFocused(std::int64_t) override { return false; }
    Edit replace(std::int64_t, qsizetype, qsizetype, const QString&) override { return Edit::refused; }
    bool setCaret(std::int64_t, qsizetype) override { return false; }
    QFuture<bool> readPasswordFocused(std::int64_t pid) override
    {
        asked = pid;
        answer = std::make_shared<QPromise<bool>>();
        answer->start();
        return answer->future();
    }
    std::int64_t asked = 0;
    std::shared_ptr<QPromise<bool>> answer;
};

// Before a keyword expands, the key source asks the text backend afresh whether a password
// field of the active window's program has the keyboard, and answers once the backend has,
// without waiting for it; an answer after the source went reaches nobody.
TEST_F(X11TextInput, AFreshPasswordAnswerComesWithoutWaitingForTheBus)
{
    LateAccessibleText accessible;
    auto source = std::make_unique<X11KeywordKeySource>(*session, &accessible);
    ASSERT_TRUE(source->start());
    // The active window of a program with a process id of its own.
    xcb_connection_t* c = driverSession->connection();
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const std::uint32_t pid = 4242;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xcbAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, xcbAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
    driverSession->sync();

    std::optional<std::optional<KeywordPause>> answer;
    ASSERT_TRUE(testing::waitUntil([&] {
        answer.reset();
        source->readPauseReason([&](std::optional<KeywordPause> reason) { answer = reason; });
        return accessible.asked == pid;
    }, 30s));
    EXPECT_FALSE(answer.has_value()) << "answered before the backend did";
    accessible.answer->addResult(true);
    accessible.answer->finish();
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, KeywordPause::passwordField);

    bool late = false;
    source->readPauseReason([&](std::optional<KeywordPause>) { late = true; });
    const auto pending = accessible.answer;
    source.reset();
    pending->addResult(false);
    pending->finish();
    testing::spinFor(200ms);
    EXPECT_FALSE(late);
    xcb_destroy_window(c, window);
    driverSession->sync();
}


// A window activated just as the key source starts is the one it asks about: read before the
// source listened to the root's changes, and activated before the listening took effect, it
// would go unseen until the next activation, and a password field of it with it. The window
// between the two is short, so the test starts the source many times.
TEST_F(X11TextInput, AWindowActivatedAsTheKeySourceStartsIsTheOneAsked)
{
    LateAccessibleText accessible;
    xcb_connection_t* c = driverSession->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t activeAtom = xcbAtom(c, "_NET_ACTIVE_WINDOW");
    const std::uint32_t pids[2] = {5000, 5001};
    xcb_window_t windows[2];
    for (int i = 0; i < 2; ++i) {
        windows[i] = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, windows[i], screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, windows[i], xcbAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pids[i]);
    }
    const auto activate = [&](int i) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, activeAtom, XCB_ATOM_WINDOW, 32, 1, &windows[i]);
        driverSession->sync();
    };
    for (int round = 0; round < 1000; ++round) {
        const int next = round % 2;
        activate(1 - next);
        X11KeywordKeySource source(*session, &accessible);
        ASSERT_TRUE(source.start());
        activate(next);
        const bool asked = testing::waitUntil([&] {
            accessible.asked = 0;
            source.readPauseReason([](std::optional<KeywordPause>) {});
            return accessible.asked == pids[next];
        }, 30s);
        ASSERT_TRUE(asked) << "start " << round + 1 << " asked about the process " << accessible.asked << ", not " << pids[next];
    }
    for (const xcb_window_t window : windows)
        xcb_destroy_window(c, window);
    driverSession->sync();
}

// The fresh question before a keyword expands is answered from the accessibility bus even when
// nothing has used the bus yet this run (no paste, no dictation): a password field that has the
// keyboard says so, a plain text field does not. The fields are zenity's, on the suite's X server
// with a session bus and an accessibility bus of the test's own.
TEST_F(X11TextInput, TheFirstFreshPasswordQuestionIsAnsweredFromTheAccessibilityBus)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed";
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    AtspiAccessibleText accessible;
    const auto ask = [&](qint64 pid) { return answerOf(accessible.readPasswordFocused(pid)); };
    const struct {
        const char* name;
        QStringList arguments;
        bool password;
    } cases[] = {
        {"a password field", {QStringLiteral("--password"), QStringLiteral("--title=Password Fixture")}, true},
        {"a plain text field", {QStringLiteral("--entry"), QStringLiteral("--title=Entry Fixture")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess dialog;
        startZenity(dialog, s_server->display(), c.arguments);
        ASSERT_TRUE(dialog.waitForStarted(30000));
        // The dialog maps and its field takes the keyboard in its own time; until then the
        // answer is no, or yes while the dialog, busy starting, answers the bus too slowly. Once
        // the bus names the dialog's field as the focus, the answer is the field's.
        std::optional<bool> answer;
        const bool focused = testing::waitUntil([&] {
            answer = ask(dialog.processId());
            QFuture<AccessibleText::Focus> focus = accessible.readFocus();
            return testing::waitUntil([&] { return focus.isFinished(); }, 30s)
                && focus.result().kind == AccessibleText::Focus::Kind::object && focus.result().pid == dialog.processId();
        }, 60s);
        EXPECT_TRUE(focused) << "the bus never named the dialog's field";
        const bool answered = testing::waitUntil([&] {
            answer = ask(dialog.processId());
            return answer == std::optional(c.password);
        }, 30s);
        EXPECT_TRUE(answered) << "the last answer was " << (answer ? (*answer ? "yes" : "no") : "none");
        dialog.kill();
        dialog.waitForFinished(10000);
    }
}

// The password field window test program (snippets/testing/password_field_window.cpp), driven
// through its standard input: each command is answered by a line on its standard output. Closed
// when it goes.
class PasswordFieldWindow {
public:
    bool start(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(PASSWORD_FIELD_WINDOW), QStringList());
        return m_process.waitForStarted(30000);
    }
    ~PasswordFieldWindow()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    qint64 processId() const { return m_process.processId(); }
    // Sends `command` and waits for the program's `reply` line.
    bool tell(const QByteArray& command, const QByteArray& reply)
    {
        m_process.write(command + '\n');
        return hear(reply);
    }
    // Waits for the program's `reply` line.
    bool hear(const QByteArray& reply)
    {
        return testing::waitUntil([&] {
            m_heard += m_process.readAllStandardOutput();
            const qsizetype at = m_heard.indexOf(reply + '\n');
            if (at < 0)
                return false;
            m_heard.remove(0, at + reply.size() + 1);
            return true;
        }, 60s);
    }

private:
    QProcess m_process;
    QByteArray m_heard;
};

// A field whose program does not answer the bus in time (busy past the bus's time-out) may be a
// password's: the fresh question before a keyword expands, and the per-key answer after it, say
// so rather than "no", and once the program answers again its own answer counts (a plain field
// lets keywords expand again). The program is a small window whose main thread, where its
// toolkit answers the bus, waits on the test.
TEST_F(X11TextInput, AFieldWhoseProgramDoesNotAnswerIsNeverTakenForAPlainOne)
{
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    PasswordFieldWindow window;
    ASSERT_TRUE(window.start(s_server->display()));
    const qint64 pid = window.processId();
    const auto tell = [&window](const char* command, const char* reply) { return window.tell(command, reply); };
    AtspiAccessibleText accessible;
    int focusEvents = 0;
    const Subscription following = accessible.observeFocus([&](bool) { ++focusEvents; });
    const auto ask = [&] { return answerOf(accessible.readPasswordFocused(pid)); };
    // The plain field has the focus once the bus names the window's process as the focus's.
    ASSERT_TRUE(testing::waitUntil([&] {
        if (!tell("plain", "done plain"))
            return false;
        QFuture<AccessibleText::Focus> focus = accessible.readFocus();
        return testing::waitUntil([&] { return focus.isFinished(); }, 30s) && focus.result().kind == AccessibleText::Focus::Kind::object
            && focus.result().pid == pid;
    }, 120s));
    EXPECT_EQ(ask(), std::optional(false));

    // The password field takes the focus, and the program answers nothing until it is let go.
    // Its focus event is on its way before it stops answering, after the plain field's loss
    // only where the program had told of that field's focus (a program that learnt of the
    // listener once the field had it never did), but a loaded machine can hand the bus thread
    // the question first, and no one can know of a focus the bus has not told of yet: the fresh
    // question waits for a focus event and for the per-key answer, which the event brings up to
    // date, to say so.
    const int before = focusEvents;
    ASSERT_TRUE(tell("secret", "held"));
    const bool perKeyWhileHeld = testing::waitUntil([&] { return focusEvents > before && accessible.isPasswordFocused(pid); }, 30s);
    const std::optional<bool> whileHeld = ask();
    ASSERT_TRUE(tell("go", "done secret"));
    EXPECT_TRUE(perKeyWhileHeld) << "no focus event came, or the per-key answer took the field for a plain one";
    EXPECT_EQ(whileHeld, std::optional(true)) << "a field whose program did not answer was taken for a plain one";
    // Answering again, the program tells of its password field, and then of its plain field.
    EXPECT_TRUE(testing::waitUntil([&] { return ask() == std::optional(true); }, 60s));
    ASSERT_TRUE(tell("plain", "done plain"));
    EXPECT_TRUE(testing::waitUntil([&] { return ask() == std::optional(false) && !accessible.isPasswordFocused(pid); }, 60s))
        << "keywords stayed paused after the program answered";
}

// An edit whose program does not answer in time (busy past the bus's time-out) is told by the
// step left unanswered, as that step may still be carried out late: a program that answered
// nothing before the edit has nothing changed, and one whose deletion of the range went
// unanswered carries it out late and gets nothing inserted. A program that refuses a step, even
// slowly, answered: nothing of that step will come late. A program that answers edits at once.
TEST_F(X11TextInput, AnEditWhoseProgramAnswersTooLateTellsTheStepLeftUnanswered)
{
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    PasswordFieldWindow window;
    ASSERT_TRUE(window.start(s_server->display()));
    const qint64 pid = window.processId();
    const auto tell = [&window](const char* command, const char* reply) { return window.tell(command, reply); };
    AtspiAccessibleText accessible;
    const auto read = [&] {
        const auto field = answerOf(accessible.readFocusedField(pid));
        return field && *field ? (*field)->text : QStringLiteral("(none)");
    };
    const auto edit = [&](qsizetype start, qsizetype length, const QString& text) {
        return answerOf(accessible.replaceLater(pid, start, length, text));
    };
    using Edit = AccessibleText::Edit;
    ASSERT_TRUE(testing::waitUntil([&] { return tell("text say ;sig", "done text") && read() == QStringLiteral("say ;sig"); }, 120s));
    EXPECT_EQ(edit(4, 4, QStringLiteral("Best")), std::optional(Edit::done));
    EXPECT_EQ(read(), QStringLiteral("say Best"));

    // Busy before the edit: nothing is asked to change.
    ASSERT_TRUE(tell("text say ;sig", "done text"));
    ASSERT_TRUE(tell("hold", "held"));
    const std::optional<Edit> whileHeld = edit(4, 4, QStringLiteral("Best"));
    ASSERT_TRUE(tell("go", "done hold"));
    EXPECT_EQ(whileHeld, std::optional(Edit::unanswered));
    EXPECT_EQ(read(), QStringLiteral("say ;sig"));

    // Busy in the deletion: it is carried out, late, and nothing is inserted.
    ASSERT_TRUE(tell("stall", "armed"));
    const std::optional<Edit> stalled = edit(4, 4, QStringLiteral("Best"));
    ASSERT_TRUE(tell("go", "done stall"));
    EXPECT_EQ(stalled, std::optional(Edit::deletionUnanswered));
    EXPECT_TRUE(testing::waitUntil([&] { return read() == QStringLiteral("say "); }, 30s)) << read().toStdString();

    // The deletion answered, the insertion refused near the end of the time-out: a refusal, not an
    // insertion still to come, which would leave the keyword gone and the text never in. A machine
    // that holds the refusal past the time-out makes the round a real time-out: another is tried.
    std::optional<Edit> slowRefusal;
    for (int round = 0; round < 3 && slowRefusal != Edit::refused; ++round) {
        ASSERT_TRUE(tell("text say ;sig", "done text"));
        ASSERT_TRUE(tell("refuse", "armed"));
        slowRefusal = edit(4, 4, QStringLiteral("Best"));
        ASSERT_TRUE(window.hear("done refuse"));
    }
    EXPECT_EQ(slowRefusal, std::optional(Edit::refused));
    EXPECT_EQ(read(), QStringLiteral("say "));

}

// A text of characters of several UTF-8 bytes each goes in whole: a GTK field cuts the inserted
// text at the length it is given, which it counts in bytes. A Qt field, which counts it in UTF-16
// units without saying it is Qt's, is left as it is for keys to type a text with characters
// beyond the first plane, rather than given it cut short.
TEST_F(X11TextInput, AnEditPutsInEveryCharacterOfItsText)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed";
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    AtspiAccessibleText accessible;
    const auto read = [&](qint64 pid) {
        const auto field = answerOf(accessible.readFocusedField(pid));
        return field && *field ? (*field)->text : QStringLiteral("(none)");
    };
    const auto edit = [&](qint64 pid, qsizetype start, qsizetype length, const QString& text) {
        return answerOf(accessible.replaceLater(pid, start, length, text));
    };
    const QString text = QStringLiteral("é ü 😀 日本語 ok");

    QProcess dialog;
    startZenity(dialog, s_server->display(), {QStringLiteral("--entry"), QStringLiteral("--title=Entry Fixture")});
    ASSERT_TRUE(dialog.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil([&] { return read(dialog.processId()).isEmpty(); }, 60s)) << "the dialog's field never had the focus";
    EXPECT_EQ(edit(dialog.processId(), 0, 0, text), std::optional(AccessibleText::Edit::done));
    EXPECT_EQ(read(dialog.processId()).toStdString(), text.toStdString()) << "in the GTK field";
    dialog.kill();
    dialog.waitForFinished(10000);

    PasswordFieldWindow window;
    ASSERT_TRUE(window.start(s_server->display()));
    ASSERT_TRUE(testing::waitUntil([&] {
        return window.tell("text say ;sig", "done text") && read(window.processId()) == QStringLiteral("say ;sig");
    }, 120s));
    EXPECT_EQ(edit(window.processId(), 4, 4, text), std::optional(AccessibleText::Edit::refused));
    EXPECT_EQ(read(window.processId()), QStringLiteral("say ;sig")) << "in the Qt field";
    EXPECT_EQ(edit(window.processId(), 4, 4, QStringLiteral("é ü 日本語")), std::optional(AccessibleText::Edit::done));
    EXPECT_EQ(read(window.processId()).toStdString(), "say é ü 日本語") << "in the Qt field";
}

// Qt counts the offsets of its fields in UTF-16 units, where the bus means characters: with an
// emoji before the caret, the field is still read with the caret where it is, and a keyword
// after the emoji is replaced at its own place, by a text with an emoji of its own, the caret
// set after it. GTK's fields count characters, as before.
TEST_F(X11TextInput, AFieldWithAnEmojiBeforeTheCaretIsReadAndEditedAtItsOwnOffsets)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed";
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    AtspiAccessibleText accessible;
    const auto read = [&](qint64 pid) { return answerOf(accessible.readFocusedField(pid)).value_or(std::nullopt); };
    const auto edit = [&](qint64 pid, qsizetype start, qsizetype length, const QString& text) {
        return answerOf(accessible.replaceLater(pid, start, length, text));
    };
    const auto caret = [&](qint64 pid, qsizetype offset) { return answerOf(accessible.setCaretLater(pid, offset)).value_or(false); };
    const QString typed = QStringLiteral("😀 see ;sig");
    const QString expanded = QStringLiteral("😀 see Best 👍 here");
    const qsizetype keyword = typed.indexOf(u';');

    PasswordFieldWindow window;
    ASSERT_TRUE(window.start(s_server->display()));
    std::optional<AccessibleText::Field> field;
    ASSERT_TRUE(testing::waitUntil([&] {
        return window.tell("text " + typed.toUtf8(), "done text") && (field = read(window.processId())) && field->text == typed;
    }, 120s)) << "the Qt field with an emoji was never read";
    EXPECT_EQ(field->selectionStart, typed.size()) << "the caret is not after the keyword";
    EXPECT_EQ(field->selectionLength, 0);
    EXPECT_EQ(edit(window.processId(), keyword, 4, QStringLiteral("Best 👍 here")), std::optional(AccessibleText::Edit::done));
    field = read(window.processId());
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->text.toStdString(), expanded.toStdString()) << "in the Qt field";
    EXPECT_TRUE(caret(window.processId(), expanded.size() - 5));
    field = read(window.processId());
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->selectionStart, expanded.size() - 5) << "the caret is not before \"here\"";

    QProcess dialog;
    startZenity(dialog, s_server->display(), {QStringLiteral("--entry"), QStringLiteral("--title=Entry Fixture"),
                                              QStringLiteral("--entry-text=") + typed});
    ASSERT_TRUE(dialog.waitForStarted(30000));
    ASSERT_TRUE(testing::waitUntil([&] { return (field = read(dialog.processId())) && field->text == typed; }, 60s))
        << "the dialog's field never had the focus";
    // zenity selects the text it starts with.
    EXPECT_EQ(field->selectionStart + field->selectionLength, typed.size());
    EXPECT_EQ(edit(dialog.processId(), keyword, 4, QStringLiteral("Best 👍 here")), std::optional(AccessibleText::Edit::done));
    field = read(dialog.processId());
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->text.toStdString(), expanded.toStdString()) << "in the GTK field";
    dialog.kill();
    dialog.waitForFinished(10000);
}

// The accessibility bus's launcher ends and another comes up (a session that restarted it): the
// backend stays on the bus it started on, which no program uses any more, so no password field
// can be seen, and its checks say so rather than "no".
TEST_F(X11TextInput, AnAccessibilityBusThatCameBackIsNotTakenForOneWithoutPasswordFields)
{
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    QDBusConnectionInterface* session = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(session);
    const QString launcher = QStringLiteral("org.a11y.Bus");
    AtspiAccessibleText accessible;
    const qint64 pid = QCoreApplication::applicationPid();
    const auto ask = [&] { return answerOf(accessible.readPasswordFocused(pid)); };
    ASSERT_EQ(ask(), std::optional(false)); // started on the bus: nothing of this program is focused

    const QDBusReply<uint> launcherPid = session->servicePid(launcher);
    ASSERT_TRUE(launcherPid.isValid());
    ASSERT_EQ(::kill(pid_t(launcherPid.value()), SIGTERM), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return !session->isServiceRegistered(launcher).value(); }, 30s));
    ASSERT_TRUE(testing::enableAccessibilityBus(buses.bus.address())) << "the launcher did not come back";
    ASSERT_TRUE(session->isServiceRegistered(launcher).value());
    EXPECT_EQ(ask(), std::optional(true)) << "a bus that could not be asked was taken for one without password fields";
    EXPECT_TRUE(accessible.isPasswordFocused(pid));
}

// The focus a program's field took before anything listened for focus events (the program in
// front when the bus is first used, or a window given the keyboard back without telling it
// again) is still seen: the wait before keys go to the app in front would otherwise take it for
// nothing focused, and type while the keyboard may be nowhere yet.
TEST_F(X11TextInput, AFocusTakenBeforeAnyoneListenedIsSeen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed";
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    QProcess dialog;
    startZenity(dialog, s_server->display(), {QStringLiteral("--entry"), QStringLiteral("--title=Entry Fixture")});
    ASSERT_TRUE(dialog.waitForStarted(30000));
    const auto windows = WindowSystem::x11(*session);
    ASSERT_TRUE(testing::waitUntil([&] {
        const std::optional<DesktopWindow> active = windows->activeWindow();
        return active && active->pid == dialog.processId() && windows->hasKeyboardFocus(active->id);
    }, 60s)) << "the dialog did not map with the keyboard";
    AtspiAccessibleText accessible;
    AccessibleText::Focus focus;
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto answer = answerOf(accessible.readFocus());
        if (!answer)
            return false;
        focus = *answer;
        return focus.kind == AccessibleText::Focus::Kind::object;
    }, 20s)) << "the focus read as " << int(focus.kind);
    EXPECT_EQ(focus.pid, dialog.processId());
    EXPECT_EQ(focus.application, QStringLiteral("zenity"));
    dialog.kill();
    dialog.waitForFinished(10000);
}

// The paths of the sockets that the default main context, the main thread's loop, waits on: one
// iteration of it by hand (as Qt's loop runs it), which shows what it polls.
// The path of the socket `fd` is connected to, or nothing.
QString peerOf(int fd)
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX)
        return {};
    return QString::fromLocal8Bit(address.sun_path);
}

// The paths of the sockets this process holds open.
QStringList socketsOfThisProcess()
{
    QStringList paths;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        paths << peerOf(fd.toInt());
    return paths;
}

QStringList socketsOfTheMainLoop()
{
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return {QStringLiteral("(the main loop is another thread's)")};
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(16);
    gint timeout = 0;
    gint count = 0;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) > gint(fds.size()))
        fds.resize(std::size_t(count));
    g_poll(fds.data(), guint(count), 0);
    g_main_context_check(context, priority, fds.data(), count);
    g_main_context_dispatch(context);
    g_main_context_release(context);
    QStringList paths;
    for (gint i = 0; i < count; ++i)
        paths << peerOf(fds[std::size_t(i)].fd);
    return paths;
}

// The connection libatspi opens to each program it asks (GTK programs offer one: zenity here, and
// the GTK terminals) is served by the bus thread alone, never by the main thread's loop too: as
// the program went, the main loop read it and freed it under the call the bus thread was making,
// which aborted this program, or crashed it, every few hundred programs. Asked as they go, the
// programs leave the bus thread answering.
TEST_F(X11TextInput, TheConnectionToEachProgramAskedIsServedOffTheMainLoop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty())
        GTEST_SKIP() << "zenity is not installed";
    AccessibilityBuses buses;
    if (const auto skipped = buses.setUp())
        GTEST_SKIP() << *skipped;
    if (buses.ranAlone || HasFailure())
        return;
    AtspiAccessibleText accessible;
    const Subscription following = accessible.observeFocus([](bool) {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess dialog;
        startZenity(dialog, s_server->display(), {QStringLiteral("--entry"), QStringLiteral("--title=Asked Fixture")});
        ASSERT_TRUE(dialog.waitForStarted(30000));
        const qint64 pid = dialog.processId();
        // Its field read once the bus names it as the focus: the connection to it is open.
        ASSERT_TRUE(testing::waitUntil([&] {
            QFuture<AccessibleText::Focus> focus = accessible.readFocus();
            if (!testing::waitUntil([&] { return focus.isFinished(); }, 30s) || focus.result().kind != AccessibleText::Focus::Kind::object
                || focus.result().pid != pid)
                return false;
            QFuture<std::optional<AccessibleText::Field>> field = accessible.readFocusedField(pid);
            return testing::waitUntil([&] { return field.isFinished(); }, 30s) && field.result().has_value();
        }, 60s)) << "the dialog's field was never read";
        const QString own = QStringLiteral("/at-spi2-socket-%1").arg(pid);
        const auto toTheDialog = [&](const QStringList& sockets) {
            return std::any_of(sockets.begin(), sockets.end(), [&](const QString& path) { return path.endsWith(own); });
        };
        ASSERT_TRUE(toTheDialog(socketsOfThisProcess())) << "no connection of its own to the dialog";
        const QStringList served = socketsOfTheMainLoop();
        EXPECT_FALSE(toTheDialog(served)) << "the main loop serves the connection to the dialog: " << served.join(u' ').toStdString();
        // Questions under way as it goes.
        std::vector<QFuture<std::optional<AccessibleText::Field>>> fields;
        for (int i = 0; i < 40; ++i)
            fields.push_back(accessible.readFocusedField(pid));
        ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(testing::waitUntil([&] {
            return std::all_of(fields.begin(), fields.end(), [](const auto& field) { return field.isFinished(); });
        }, 120s)) << "the questions were never answered";
        dialog.waitForFinished(30000);
    }
    QFuture<AccessibleText::Focus> focus = accessible.readFocus();
    EXPECT_TRUE(testing::waitUntil([&] { return focus.isFinished(); }, 30s));
}

} // namespace
} // namespace kv


// The listener over an in-memory key source: what turns keys into a match, what resets, that
// keys are observed only while some keyword exists, and that a later key cancels a match.
#include "snippets/snippet_keyword_listener.h"

#include "core/health_ticker.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

KeywordKeyEvent typed(const QString& text)
{
    KeywordKeyEvent e;
    e.characters = text;
    return e;
}

class SnippetKeywordListenerTest : public ::testing::Test {
protected:
    SnippetKeywordListenerTest()
        : m_scheduler(m_clock), m_listener(m_source, m_clock, m_scheduler, [] {
              return std::optional(InjectionTarget::external(DesktopWindow{42, 7, QStringLiteral("Editor")}));
          })
    {
    }
    void startWithKeyword(const QString& keyword)
    {
        m_listener.updateKeywords({StoredSnippet{QStringLiteral("/s/sig.md"),
                                                 Snippet{QStringLiteral("Sig"), QStringLiteral("x"), keyword, true, false, false},
                                                 {}}});
        m_listener.start([this] { ++m_activity; },
                         [this](const QString& id, const QString&, int count, const std::optional<InjectionTarget>& target,
                                std::shared_ptr<TypedKeyHold>) {
                             m_matches.push_back(id);
                             m_count = count;
                             m_target = target;
                         });
    }
    void type(const QString& text)
    {
        for (const QChar c : text)
            m_source.emitEvent(typed(QString(c)));
    }
    testing::ManualClock m_clock;
    testing::ManualScheduler m_scheduler;
    MemoryKeywordKeySource m_source;
    SnippetKeywordListener m_listener;
    int m_activity = 0;
    std::vector<QString> m_matches;
    int m_count = 0;
    std::optional<InjectionTarget> m_target;
};

TEST_F(SnippetKeywordListenerTest, ObservesKeysOnlyWhileAKeywordExists)
{
    m_listener.start([] {}, [](const QString&, const QString&, int, const std::optional<InjectionTarget>&, std::shared_ptr<TypedKeyHold>) {});
    EXPECT_EQ(*m_listener.status, SnippetKeywordListenerStatus::active);
    EXPECT_FALSE(m_source.isListening());
    m_listener.updateKeywords({StoredSnippet{QStringLiteral("/s/a.md"), Snippet{QStringLiteral("A"), {}, QStringLiteral(";a"), true, false, false}, {}}});
    EXPECT_TRUE(m_source.isListening());
    m_listener.updateKeywords({StoredSnippet{QStringLiteral("/s/a.md"), Snippet{QStringLiteral("A"), {}, QStringLiteral(";a"), false, false, false}, {}}});
    EXPECT_FALSE(m_source.isListening());
    m_listener.stop();
    EXPECT_EQ(*m_listener.status, SnippetKeywordListenerStatus::off);

    MemoryKeywordKeySource wayland(QStringLiteral("no X11"));
    SnippetKeywordListener refused(wayland, m_clock, m_scheduler, {});
    refused.start([] {}, [](const QString&, const QString&, int, const std::optional<InjectionTarget>&, std::shared_ptr<TypedKeyHold>) {});
    EXPECT_EQ(*refused.status, SnippetKeywordListenerStatus::needsAccessibility);
}

// The one-second health check is for a source that listens or could: where typed keys can never
// be observed (a Wayland session, an X server without XInput 2.1), snippets switched on must not
// wake the program every second for nothing.
TEST_F(SnippetKeywordListenerTest, JoinsTheHealthTickerOnlyWhereKeysCanBeObserved)
{
    const auto noMatch = [](const QString&, const QString&, int, const std::optional<InjectionTarget>&, std::shared_ptr<TypedKeyHold>) {};
    HealthTicker ticker(m_scheduler);
    m_listener.setHealthTicker(&ticker);
    m_listener.start([] {}, noMatch);
    EXPECT_TRUE(ticker.isTicking());
    m_listener.stop();
    EXPECT_FALSE(ticker.isTicking());

    MemoryKeywordKeySource wayland(QStringLiteral("no X11"));
    SnippetKeywordListener refused(wayland, m_clock, m_scheduler, {});
    refused.setHealthTicker(&ticker);
    refused.start([] {}, noMatch);
    EXPECT_EQ(*refused.status, SnippetKeywordListenerStatus::needsAccessibility);
    EXPECT_FALSE(ticker.isTicking());
    refused.stop();
    EXPECT_EQ(ticker.subscriberCount(), 0u);
}

TEST_F(SnippetKeywordListenerTest, AMatchArrivesAfterTheCompletingKeyWithItsTarget)
{
    startWithKeyword(QStringLiteral(";Sig"));
    type(QStringLiteral(";si"));
    KeywordKeyEvent g = typed(QStringLiteral("G"));
    m_source.emitEvent(g);
    EXPECT_TRUE(m_matches.empty()); // not inside the key's own handling
    m_scheduler.advance(Duration::zero());
    ASSERT_EQ(m_matches, (std::vector<QString>{QStringLiteral("/s/sig.md")}));
    EXPECT_EQ(m_count, 4);
    ASSERT_TRUE(m_target.has_value());
    EXPECT_EQ(m_target->window.id, 42u);
    EXPECT_EQ(m_activity, 4);
}

TEST_F(SnippetKeywordListenerTest, ResetsAndIgnoredKeys)
{
    startWithKeyword(QStringLiteral(";sig"));
    auto expectMatch = [&](const std::function<void()>& between, bool matches, const char* what) {
        m_matches.clear();
        type(QStringLiteral(";s"));
        between();
        type(QStringLiteral("ig"));
        m_scheduler.advance(Duration::zero());
        EXPECT_EQ(!m_matches.empty(), matches) << what;
    };
    expectMatch([] {}, true, "plain");
    expectMatch([&] {
        KeywordKeyEvent own = typed(QStringLiteral("x"));
        own.isOwn = true;
        m_source.emitEvent(own);
    }, true, "our own key");
    expectMatch([&] {
        KeywordKeyEvent shift;
        shift.kind = KeywordKeyEvent::Kind::modifierChange;
        m_source.emitEvent(shift);
    }, true, "Shift alone");
    expectMatch([&] {
        KeywordKeyEvent ctrl = typed(QStringLiteral("c"));
        ctrl.commandOrControl = true;
        m_source.emitEvent(ctrl);
    }, false, "Ctrl+C");
    expectMatch([&] {
        KeywordKeyEvent left;
        left.macKeyCode = 123;
        m_source.emitEvent(left);
    }, false, "Left arrow");
    expectMatch([&] {
        KeywordKeyEvent click;
        click.kind = KeywordKeyEvent::Kind::mouseDown;
        m_source.emitEvent(click);
    }, false, "a click");
    expectMatch([&] {
        KeywordKeyEvent held;
        held.kind = KeywordKeyEvent::Kind::held;
        m_source.emitEvent(held);
    }, false, "a held key");
    expectMatch([&] {
        KeywordKeyEvent dead;
        dead.composing = true;
        m_source.emitEvent(dead);
    }, true, "a dead key, whose character comes with the next key");
    expectMatch([&] { m_source.emitEvent(KeywordKeyEvent{}); }, false, "a key that types nothing");
    expectMatch([&] { m_source.onActiveWindowChanged(); }, false, "another window");
    expectMatch([&] { m_listener.setPromptingForArguments(false); }, false, "the argument prompt");
    expectMatch([&] {
        KeywordKeyEvent x = typed(QStringLiteral("x"));
        m_source.emitEvent(x);
        KeywordKeyEvent back;
        back.macKeyCode = 51;
        m_source.emitEvent(back);
    }, true, "a typo taken back");
    m_source.secureInput = true;
    expectMatch([] {}, false, "a password field");
    m_source.secureInput = false;

    // A key after the match but before it is delivered cancels it.
    m_matches.clear();
    type(QStringLiteral(";sig"));
    type(QStringLiteral("x"));
    m_scheduler.advance(Duration::zero());
    EXPECT_TRUE(m_matches.empty());
}

// A password field with the keyboard pauses keywords, and says so with since when, once for
// the whole time it lasts; the pause ends with the field and keywords expand again.
TEST_F(SnippetKeywordListenerTest, APasswordFieldPausesKeywordsAndSaysSinceWhen)
{
    startWithKeyword(QStringLiteral(";sig"));
    EXPECT_FALSE(m_listener.pause->has_value());
    m_source.secureInput = true;
    const WallTime since = m_clock.now();
    type(QStringLiteral(";s"));
    m_clock.advanceBy(std::chrono::minutes(1));
    type(QStringLiteral("ig"));
    m_scheduler.advance(Duration::zero());
    EXPECT_TRUE(m_matches.empty());
    ASSERT_TRUE(m_listener.pause->has_value());
    EXPECT_EQ(**m_listener.pause, (SnippetKeywordPause{KeywordPause::passwordField, since}));
    m_source.secureInput = false;
    m_listener.checkHealth();
    EXPECT_FALSE(m_listener.pause->has_value());
    type(QStringLiteral(";sig"));
    m_scheduler.advance(Duration::zero());
    EXPECT_EQ(m_matches.size(), 1u);
}

// The per-key check answers from what the source last learnt; an expansion waits, with the
// user's keys held, for a fresh answer, and none goes into a password field that has just
// taken the focus.
TEST_F(SnippetKeywordListenerTest, AnExpansionWaitsForAFreshAnswerAboutAPasswordField)
{
    m_source.answersPauseLater = true;
    std::vector<QString> reached;
    m_source.onTyped = [&](const QString& text) { reached.push_back(text); };
    startWithKeyword(QStringLiteral(";sig"));
    const struct {
        const char* name;
        std::optional<KeywordPause> answer;
        bool expands;
    } cases[] = {
        {"a password field took the focus", KeywordPause::passwordField, false},
        {"the screen was locked", KeywordPause::screenLocked, false},
        {"nothing pauses", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_matches.clear();
        m_source.pauseQuestions.clear();
        type(QStringLiteral(";sig"));
        m_scheduler.advance(Duration::zero());
        ASSERT_EQ(m_source.pauseQuestions.size(), 1u);
        EXPECT_TRUE(m_matches.empty()) << "expanded before the answer";
        EXPECT_TRUE(m_source.isHolding()) << "the user's keys wait for the answer";
        auto answer = std::move(m_source.pauseQuestions.front());
        answer(c.answer);
        m_scheduler.advance(Duration::zero());
        EXPECT_EQ(!m_matches.empty(), c.expands);
        EXPECT_EQ(m_listener.pause->has_value(), !c.expands);
        if (!c.expands) {
            EXPECT_FALSE(m_source.isHolding());
        }
        m_source.secureInput = false;
        m_listener.checkHealth();
    }

    // A key typed while the answer is on its way cancels the expansion, as it cancels a match.
    m_matches.clear();
    m_source.pauseQuestions.clear();
    type(QStringLiteral(";sig"));
    ASSERT_EQ(m_source.pauseQuestions.size(), 1u);
    m_source.emitEvent(typed(QStringLiteral("x")));
    m_source.pauseQuestions.front()(std::nullopt);
    m_scheduler.advance(Duration::zero());
    EXPECT_TRUE(m_matches.empty());
}

} // namespace
} // namespace kv

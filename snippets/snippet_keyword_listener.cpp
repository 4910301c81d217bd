#include "snippets/snippet_keyword_listener.h"

#include "snippets/snippet_template_engine.h"

#include <QLoggingCategory>

#include <set>

namespace kv {

Q_LOGGING_CATEGORY(lcSnippetKeywords, "com.kestrova.snippets")

namespace {

bool isResetKey(int macKeyCode)
{
    static const std::set<int> keys{36, 76, 53, 48, 123, 124, 126, 125, 115, 119, 116, 121, 117};
    return keys.contains(macKeyCode);
}

} // namespace

SnippetKeywordListener::SnippetKeywordListener(KeywordKeySource& source, const Clock& clock, Scheduler& scheduler,
                                               std::function<std::optional<InjectionTarget>()> currentTarget)
    : m_source(source), m_clock(clock), m_currentTarget(std::move(currentTarget)), m_matchTask(scheduler)
{
    m_source.onEvent = [this](const KeywordKeyEvent& event) { handleEvent(event); };
    m_source.onActiveWindowChanged = [this] { m_policy.reset(); };
    m_source.onSessionActivityChanged = [this] {
        sessionActive.set(m_source.isSessionActive());
        m_policy.reset();
        refresh();
    };
}

SnippetKeywordListener::~SnippetKeywordListener()
{
    stop();
    m_source.onEvent = nullptr;
    m_source.onActiveWindowChanged = nullptr;
    m_source.onSessionActivityChanged = nullptr;
}

void SnippetKeywordListener::start(std::function<void()> onUserActivity, MatchHandler onMatch)
{
    m_onUserActivity = std::move(onUserActivity);
    m_onMatch = std::move(onMatch);
    // A source that cannot observe typed keys (a Wayland session, an X server without XInput
    // 2.1) stays so while the program runs: no check could bring it back, and joining the
    // one-second ticker would only wake the program every second for nothing.
    if (m_ticker && !m_source.unavailableReason())
        m_ticker->subscribe(*this);
    refresh();
}

void SnippetKeywordListener::stop()
{
    ++m_matchGeneration;
    m_matchTask.cancel();
    m_matchHold.reset();
    m_onUserActivity = nullptr;
    m_onMatch = nullptr;
    if (m_ticker)
        m_ticker->unsubscribe(*this);
    m_policy.reset();
    m_source.stop();
    sessionActive.set(true);
    pause.set(std::nullopt);
    status.set(SnippetKeywordListenerStatus::off);
}

void SnippetKeywordListener::updateKeywords(const std::vector<StoredSnippet>& snippets)
{
    std::vector<SnippetKeywordPolicy::Keyword> keywords;
    for (const StoredSnippet& record : snippets) {
        if (!record.snippet.isEnabled || !record.snippet.keyword)
            continue;
        const QString trimmed = record.snippet.keyword->trimmed();
        keywords.push_back({record.id(), trimmed.toLower(), SnippetTemplateEngine::characterCount(trimmed)});
    }
    m_policy.setKeywords(std::move(keywords));
    refresh();
}

void SnippetKeywordListener::setPromptingForArguments(bool prompting)
{
    m_prompting = prompting;
    m_policy.reset();
}

bool SnippetKeywordListener::updatePause()
{
    return showPause(m_source.isListening() ? m_source.pauseReason() : std::nullopt);
}

bool SnippetKeywordListener::showPause(std::optional<KeywordPause> reason)
{
    if (!reason) {
        pause.set(std::nullopt);
        return false;
    }
    if (!*pause || (*pause)->reason != *reason)
        pause.set(SnippetKeywordPause{*reason, m_clock.now()});
    return true;
}

void SnippetKeywordListener::checkHealth()
{
    if (updatePause())
        m_policy.reset();
    sessionActive.set(m_source.isSessionActive());
    refresh();
}

void SnippetKeywordListener::refresh()
{
    SnippetKeywordListenerStatus next = SnippetKeywordListenerStatus::active;
    bool observe = false;
    if (!m_onMatch)
        next = SnippetKeywordListenerStatus::off;
    else if (!*sessionActive || m_source.unavailableReason())
        next = SnippetKeywordListenerStatus::needsAccessibility;
    else
        observe = !m_policy.keywords().empty();
    if (observe && !m_source.isListening()) {
        if (m_source.start()) {
            loggedTapFailure.set(false);
        } else {
            if (!*loggedTapFailure)
                qCWarning(lcSnippetKeywords) << "Kestrova: Failed to create snippet keyword event tap";
            loggedTapFailure.set(true);
            next = SnippetKeywordListenerStatus::needsAccessibility;
        }
    } else if (!observe && m_source.isListening()) {
        m_policy.reset();
        m_source.stop();
        pause.set(std::nullopt);
    }
    status.set(next);
}

void SnippetKeywordListener::reportUserActivity()
{
    if (m_prompting)
        return;
    ++m_matchGeneration;
    m_matchTask.cancel();
    m_matchHold.reset();
    if (m_onUserActivity)
        m_onUserActivity();
}

void SnippetKeywordListener::handleEvent(const KeywordKeyEvent& event)
{
    if (!m_onMatch || *status != SnippetKeywordListenerStatus::active || m_prompting)
        return;
    using Policy = SnippetKeywordPolicy;
    Policy::Input input = Policy::Ignore{};
    bool activity = true;
    if (event.kind == KeywordKeyEvent::Kind::mouseDown || event.kind == KeywordKeyEvent::Kind::held) {
        input = Policy::Reset{};
    } else if (event.isOwn) {
        activity = false;
    } else if (event.commandOrControl || updatePause() || (event.macKeyCode && isResetKey(*event.macKeyCode))) {
        input = Policy::Reset{};
    } else if (event.kind != KeywordKeyEvent::Kind::keyDown) {
        activity = false;
    } else if (event.macKeyCode == 51) {
        input = Policy::DeleteBackward{};
    } else if (!event.characters.isEmpty()) {
        input = Policy::TypedText{event.characters};
    } else if (event.composing) {
        input = Policy::Ignore{};
    } else {
        input = Policy::Reset{};
    }
    if (activity)
        reportUserActivity();
    const auto match = m_policy.handle(input, m_clock.now());
    if (!match)
        return;
    // The completing key reaches the window first; the keyword is deleted afterwards. What the
    // user types on from here is held back until the text is in, so it lands after it.
    const std::optional<InjectionTarget> target = m_currentTarget ? m_currentTarget() : std::nullopt;
    m_matchHold = m_source.holdTypedKeys();
    // The per-key check answers from what the source last learnt, which may lag behind a
    // password field that has just taken the focus: the expansion waits for a fresh answer,
    // with the user's keys held meanwhile, and none comes into a password field.
    const std::uint64_t generation = ++m_matchGeneration;
    m_source.readPauseReason([this, alive = std::weak_ptr<bool>(m_alive), generation, match = *match,
                              target](std::optional<KeywordPause> reason) {
        if (alive.expired() || generation != m_matchGeneration)
            return;
        if (reason && m_source.isListening()) {
            showPause(reason);
            m_policy.reset();
            m_matchHold.reset();
            return;
        }
        m_matchTask.arm(Duration::zero(), [this, match, target] {
            std::shared_ptr<TypedKeyHold> hold = std::exchange(m_matchHold, nullptr);
            if (m_onMatch)
                m_onMatch(match.snippetID, match.value, match.deletionCount, target, std::move(hold));
        });
    });
}

} // namespace kv

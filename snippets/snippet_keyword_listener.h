#pragma once
// Watches what the user types in any window and reports when a snippet keyword has just been
// typed. Keys are selected at the X server only while the listener is active and at least one
// enabled snippet has a keyword; otherwise nothing typed reaches the program at all. The only
// line it ever logs is the failure to start observing. Main thread only.

#include "core/health_ticker.h"
#include "platform/clock.h"
#include "platform/keyword_key_source.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "snippets/injection/injection_target.h"
#include "snippets/snippet.h"
#include "snippets/snippet_keyword_policy.h"

#include <functional>
#include <optional>

namespace kv {

enum class SnippetKeywordListenerStatus { off, needsAccessibility, active };

// Keywords held off for a while, and since when (for the settings to say).
struct SnippetKeywordPause {
    KeywordPause reason = KeywordPause::passwordField;
    WallTime since;
    friend bool operator==(const SnippetKeywordPause&, const SnippetKeywordPause&) = default;
};

class SnippetKeywordListener : public HealthCheckable {
public:
    // `heldKeys`: what the user types from the match on is kept from the windows while it lasts
    // (none where keys cannot be held).
    using MatchHandler = std::function<void(const QString& snippetID, const QString& keyword, int deletionCount,
                                            const std::optional<InjectionTarget>& target, std::shared_ptr<TypedKeyHold> heldKeys)>;

    SnippetKeywordListener(KeywordKeySource& source, const Clock& clock, Scheduler& scheduler,
                           std::function<std::optional<InjectionTarget>()> currentTarget);
    ~SnippetKeywordListener() override;

    Observable<SnippetKeywordListenerStatus> status{SnippetKeywordListenerStatus::off};
    Observable<bool> sessionActive{true};
    Observable<bool> loggedTapFailure{false};
    // While listening: why typed keywords do not expand right now, none when they do.
    Observable<std::optional<SnippetKeywordPause>> pause{std::nullopt};

    void setHealthTicker(HealthTicker* ticker) { m_ticker = ticker; }
    void start(std::function<void()> onUserActivity, MatchHandler onMatch);
    void stop();
    void updateKeywords(const std::vector<StoredSnippet>& snippets);
    // Every assignment empties the typed text.
    void setPromptingForArguments(bool prompting);
    bool isPromptingForArguments() const { return m_prompting; }
    void checkHealth() override;

    // Whether keys are being observed at the X server right now.
    bool isObserving() const { return m_source.isListening(); }
    // Why typed keys cannot be watched here at all; none when they can.
    std::optional<QString> sourceUnavailableReason() const { return m_source.unavailableReason(); }
    const SnippetKeywordPolicy& policy() const { return m_policy; }

private:
    void refresh();
    void handleEvent(const KeywordKeyEvent& event);
    void reportUserActivity();
    // Reads the source's reason anew; true while keywords are paused.
    bool updatePause();
    // Shows `reason` as the pause (none ends it); whether keywords are paused.
    bool showPause(std::optional<KeywordPause> reason);

    KeywordKeySource& m_source;
    const Clock& m_clock;
    std::function<std::optional<InjectionTarget>()> m_currentTarget;
    HealthTicker* m_ticker = nullptr;
    SnippetKeywordPolicy m_policy;
    std::function<void()> m_onUserActivity;
    MatchHandler m_onMatch;
    ScheduledTask m_matchTask;
    std::shared_ptr<TypedKeyHold> m_matchHold; // of the match that waits in m_matchTask
    // Counts the matches begun and cancelled: a pause answer for an older one is dropped.
    std::uint64_t m_matchGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_prompting = false;
};

} // namespace kv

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

class SnippetKeywordListener : public HealthCheckable {
public:
    using MatchHandler = std::function<void(const QString& snippetID, const QString& keyword, int deletionCount,
                                            const std::optional<InjectionTarget>& target)>;

    SnippetKeywordListener(KeywordKeySource& source, const Clock& clock, Scheduler& scheduler,
                           std::function<std::optional<InjectionTarget>()> currentTarget);
    ~SnippetKeywordListener() override;

    Observable<SnippetKeywordListenerStatus> status{SnippetKeywordListenerStatus::off};
    Observable<bool> sessionActive{true};
    Observable<bool> loggedTapFailure{false};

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

    KeywordKeySource& m_source;
    const Clock& m_clock;
    std::function<std::optional<InjectionTarget>()> m_currentTarget;
    HealthTicker* m_ticker = nullptr;
    SnippetKeywordPolicy m_policy;
    std::function<void()> m_onUserActivity;
    MatchHandler m_onMatch;
    ScheduledTask m_matchTask;
    bool m_prompting = false;
};

} // namespace kv

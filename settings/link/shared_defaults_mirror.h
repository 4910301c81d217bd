#pragma once
// Keeps the user-defaults domain equal in the main application and the settings process. The
// settings process sends its edits (values before and after, numbered from 1); the main
// application is the authority: it merges each edit into its own values, writes them and
// answers with its values for the touched keys and the number of the last edit it applied.
// Local changes are gathered for 50 ms and go out as one message. Main thread only.

#include "core/process_role.h"
#include "platform/scheduler.h"
#include "platform/user_defaults.h"
#include "settings/link/shared_change.h"

#include <functional>
#include <memory>
#include <set>

namespace kv {

inline constexpr std::chrono::milliseconds kSharedDefaultsFlushDelay{50};

// The merge of one key: `before`/`after` from the peer's edit, `current` the local value.
// An edit wins over a differing local value, except that dictionaries merge entry by entry,
// so concurrent changes to different entries of one dictionary both survive.
std::optional<DefaultsValue> mergeSharedValue(const std::optional<DefaultsValue>& before,
                                              const std::optional<DefaultsValue>& after,
                                              const std::optional<DefaultsValue>& current);

class SharedDefaultsMirror {
public:
    using Send = std::function<void(const SharedChange&)>;

    SharedDefaultsMirror(ProcessRole role, UserDefaults& defaults, Scheduler& scheduler,
                         std::function<void()> reload, Send send);

    void start();
    // Sends at once what the pending flush would send; nothing when no flush is pending.
    void flush();
    void apply(const SharedDefaultsEdit& edit);       // main application only
    void applyState(const SharedDefaultsState& state); // settings process only

    quint64 editRevision() const { return m_editRevision; }
    bool hasPendingFlush() const { return m_pendingFlush.isArmed(); }
    std::size_t unacknowledgedCount() const { return m_unacknowledged.size(); }

private:
    struct Patch {
        std::set<QString> keys;
        DefaultsValue::Dictionary before, after;
    };

    void scheduleFlush();
    void writeValues(const DefaultsValue::Dictionary& values, const std::set<QString>& keys);

    ProcessRole m_role;
    UserDefaults& m_defaults;
    std::function<void()> m_reload;
    Send m_send;
    DefaultsValue::Dictionary m_snapshot;
    Subscription m_observer;
    ScheduledTask m_pendingFlush;
    bool m_flushDue = false; // the delay has passed and the flush is running
    quint64 m_editRevision = 0;
    std::vector<std::pair<quint64, Patch>> m_unacknowledged;
};

} // namespace kv

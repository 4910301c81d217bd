#pragma once
// Keeps the seven mirrored stores and the user-defaults domain equal in both processes. A store
// that changes here is announced to the peer by name once its change is on disk; the peer reads
// the store again. Main thread only.
//
// Echoes: a store's notifications during a reload made for the peer are not announced back
// (store notifications are synchronous, so they arrive while the reload runs). A local change is never dropped: once a change has been
// noticed it is announced, even when a reload for the peer happens before its turn comes.

#include "settings/link/shared_defaults_mirror.h"

#include <map>
#include <memory>

namespace kv {

struct SharedStateDomain {
    // Subscribes to the store's change notification.
    std::function<Subscription(std::function<void()> onChange)> observe;
    // Makes the store read its file, database or system state again.
    std::function<void()> reload;
    // Calls `done` once the store's latest change is on disk (at once when nothing is pending).
    std::function<void(std::function<void()> done)> settle;
};

class SharedStateMirror {
public:
    SharedStateMirror(ProcessRole role, UserDefaults& defaults, Scheduler& scheduler,
                      std::function<void()> reloadDefaults, SharedDefaultsMirror::Send send,
                      std::map<SharedDomain, SharedStateDomain> domains);
    ~SharedStateMirror();

    void start();
    void receive(const SharedChange& change);

    SharedDefaultsMirror& defaultsMirror() { return m_defaults; }
    // How many peer changes of the domain this process has applied.
    int generation(SharedDomain domain) const;

private:
    void arm(SharedDomain domain);
    void domainChanged(SharedDomain domain);

    Scheduler& m_scheduler;
    SharedDefaultsMirror::Send m_send;
    SharedDefaultsMirror m_defaults;
    std::map<SharedDomain, SharedStateDomain> m_domains;
    std::map<SharedDomain, int> m_generations;
    struct Watch {
        Subscription subscription;
        bool fired = false; // noticed a change whose task has not run yet
    };
    std::map<SharedDomain, Watch> m_watches;
    std::optional<SharedDomain> m_reloading;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv

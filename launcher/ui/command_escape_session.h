#pragma once
// One run of the Command-Escape chord watcher. The watcher's thread asks handleChord for every
// Escape key-down; a taken chord runs the owner's action later on the main thread, and only
// if the session is still active then. The queued task holds the session weakly, so a session
// released in the meantime is never touched.

#include <functional>
#include <memory>
#include <mutex>

namespace kv {

class CommandEscapeSession : public std::enable_shared_from_this<CommandEscapeSession> {
public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` runs a task on the main thread; the default queues it on the application object.
    static std::shared_ptr<CommandEscapeSession> start(std::function<void()> onChord, Post post = {});

    // Any thread. True when the key press is the chord and was taken.
    bool handleChord(int keyCode, unsigned long long eventFlags);
    void stop();
    bool isActive() const;

private:
    CommandEscapeSession(std::function<void()> onChord, Post post);

    mutable std::mutex m_mutex;
    bool m_active = true;
    std::function<void()> m_onChord;
    Post m_post;
};

} // namespace kv
